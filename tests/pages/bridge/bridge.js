// A stand-in for the editor page that records everything the native side
// does to it. Every page function the native side may call is defined and
// appends {fn, args} to window.__calls. Requests get integer ids and a
// promise that oq.resolve settles; flush answers as the test sets it.
(function () {
  'use strict';
  const calls = [];
  const pending = new Map();
  let nextId = 1;
  window.__calls = calls;
  window.__loads = (Number(sessionStorage.getItem('loads')) || 0) + 1;
  sessionStorage.setItem('loads', String(window.__loads));

  function recorder(name) {
    return function () {
      calls.push({ fn: name, args: Array.from(arguments) });
    };
  }

  const oq = {
    // How flush answers: {mode: 'answer' | 'delay' | 'never' | 'throw', value, ms}.
    flushBehaviour: { mode: 'answer', value: true, ms: 0 },

    resolve(id, value) {
      calls.push({ fn: 'resolve', args: [id, value] });
      const settle = pending.get(id);
      if (settle) {
        pending.delete(id);
        settle(value);
      }
    },

    // Posts msg with a fresh integer id (unless it has an "id" member already)
    // and waits for its answer.
    request(msg) {
      const m = Object.assign({}, msg);
      if (!('id' in m)) m.id = nextId++;
      return new Promise((resolve) => {
        pending.set(m.id, resolve);
        window.webkit.messageHandlers.app.postMessage(m);
      });
    },

    // Posts any value as it is; nothing waits.
    post(body) {
      window.webkit.messageHandlers.app.postMessage(body);
    },

    flush() {
      calls.push({ fn: 'flush', args: Array.from(arguments) });
      const b = oq.flushBehaviour;
      if (b.mode === 'never') return new Promise(() => {});
      if (b.mode === 'throw') throw new Error('flush failed');
      if (b.mode === 'delay') return new Promise((r) => setTimeout(() => r(b.value), b.ms));
      return b.value;
    },

    // Runs a command of the writer's at once; the test sees the count.
    afterKeys(pressed, run) {
      calls.push({ fn: 'afterKeys', args: [pressed] });
      return run();
    },

    // Waits for the keys still on the way; answers as the test sets it.
    keysIn() {
      calls.push({ fn: 'keysIn', args: Array.from(arguments) });
      return oq.keysAnswer;
    },
    keysAnswer: true,

    copyOut(cut) {
      calls.push({ fn: 'copyOut', args: [cut] });
      return { text: 'copied', own: true };
    },

    guard: { toggleDoor: recorder('guard.toggleDoor') },
  };

  for (const name of ['setFull', 'pathGone', 'listsChanged', 'setFolder', 'pathMoved', 'selectRange',
    'openPath', 'setLook', 'setTabbed', 'downloaded', 'external', 'goneElsewhere', 'listChanged',
    'conflict', 'linked', 'menu', 'pastePlain', 'exportDocx', 'exportHTML', 'preparePrint']) {
    oq[name] = recorder(name);
  }

  window.oq = oq;
  window.__loaded = true;
})();
