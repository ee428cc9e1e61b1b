// A page the program tests run in place of the editor: it speaks the bridge
// like the editor does and logs what the native side asks of it as "JS:" lines
// on the program's standard output. Its behaviour follows the document name:
//   "...@<sel>,<scroll>.md"  reports that caret and scroll (unless restored);
//   "...hang..."             never answers a flush;
//   "...held..."             stops after "init": it never reports its document
//                            nor "ready", like a page that is slow to load;
//   "...late..."             goes on only once its document reads "ready"
//                            (asked again every 100 ms);
//   "...looker..."           asks for the dark theme once it is ready.
// Every setLook is answered with a "look" command, as a chatty page might.
// Menu commands are logged; "sidebar" and "read" flip a flag of the page's
// "state" report, the way the editor's panels do, and "useDefaultFolder"
// posts that command, as the sidebar's button for a missing folder does.
// A new folder or a changed listing is fetched and logged as
// "list <folder> missing=<bool>".
(() => {
  const post = (m) => webkit.messageHandlers.app.postMessage(m);
  const log = (msg) => post({ cmd: 'log', msg });
  let nextId = 1;
  const waiting = new Map();
  const request = (cmd, extra = {}) =>
    new Promise((res) => {
      const id = nextId++;
      waiting.set(id, res);
      post({ cmd, id, ...extra });
    });

  let path = null;
  let sel = 0;
  let scroll = 0;
  // Takes the caret and scroll a test document names for itself.
  const fromName = (p) => {
    const m = p && /@(\d+),(\d+(?:\.\d+)?)\.md$/.exec(p);
    if (m) {
      sel = Number(m[1]);
      scroll = Number(m[2]);
    }
  };
  const report = () =>
    post({ cmd: 'doc', path: path || '', sel, scroll, title: path ? path.split('/').pop() : '' });

  const quiet = () => {};
  const listed = async () => {
    const r = (await request('list')) || {};
    log('list ' + r.folder + ' missing=' + (r.missing === true));
  };
  const flags = { sidebar: true, read: false };
  window.oq = {
    resolve(id, v) {
      const r = waiting.get(id);
      if (r) {
        waiting.delete(id);
        r(v);
      }
    },
    flush(closing) {
      log('flush ' + (path || '-') + ' ' + (closing === true));
      if (path && path.includes('hang')) return new Promise(quiet);
      return Promise.resolve(true);
    },
    afterKeys(pressed, run) {
      return run();
    },
    keysIn() {
      return Promise.resolve(true);
    },
    setTabbed(on, h) {
      log('setTabbed ' + on + ' ' + h);
    },
    setLook(look, snippets) {
      log('setLook ' + look.theme + ' ' + snippets.length + ' ' + look.fontSize);
      post({ cmd: 'look', k: 'focusDim', v: look.focusDim });
    },
    openPath(p, s) {
      path = p;
      fromName(p);
      log('openPath ' + p + ' ' + JSON.stringify(s));
      report();
    },
    selectRange(a, b) {
      log('selectRange ' + a + ' ' + b);
    },
    menu(c) {
      log('menu ' + c);
      if (c === 'useDefaultFolder') post({ cmd: c });
      if (c in flags) {
        flags[c] = !flags[c];
        post({ cmd: 'state', ...flags });
      }
    },
    pastePlain(text, own, ext) {
      log('pastePlain ' + JSON.stringify([text, own, ext]));
    },
    setFolder: listed, listChanged: listed, listsChanged: quiet, pathMoved: quiet,
    pathGone: quiet, setFull: quiet, external: quiet, goneElsewhere: quiet, conflict: quiet,
    downloaded: quiet, linked: quiet,
  };

  (async () => {
    const r = (await request('init')) || {};
    path = typeof r.open === 'string' ? r.open : null;
    if (path && path.includes('held')) {
      log('held ' + path);
      return;
    }
    if (path && path.includes('late')) {
      log('late ' + path);
      while (((await request('read', { path })) || {}).text !== 'ready')
        await new Promise((res) => setTimeout(res, 100));
    }
    if (r.restore) {
      sel = r.restore.sel;
      scroll = r.restore.scroll;
    } else {
      fromName(path);
    }
    report();
    // Ready first: the native side handles a page's messages in order, so
    // once a test reads the line below the program counts this page as
    // ready. The other way round, a quit sent on reading the line could
    // come before the program knew, and skip this page's flush.
    post({ cmd: 'ready' });
    log('ready ' + (path || '-') + ' sel=' + sel + ' scroll=' + scroll + ' restore=' + JSON.stringify(r.restore ?? null) +
        ' firstRun=' + (r.firstRun === true) + ' folder=' + r.folder);
    if (path && path.includes('looker')) post({ cmd: 'look', k: 'theme', v: 'dark' });
  })();
})();
