import { test } from 'node:test';
import assert from 'node:assert/strict';

test('window.oq exists at once; calls before set-up wait and run in order', async () => {
  const posted = [];
  globalThis.webkit = { messageHandlers: { app: { postMessage: (m) => posted.push(m) } } };
  const { oq, attach, bridge } = await import('../src/oq.js');
  assert.equal(globalThis.oq, oq);
  // Before the editor is set up: copy has nothing to give, flush nothing to save.
  assert.equal(oq.copyOut(false), null);
  assert.equal(await oq.flush(true), true);
  oq.selectRange(3, 5);
  oq.menu('bold');
  oq.guard.toggleDoor();
  const seen = [];
  attach({
    selectRange: (a, b) => seen.push(['selectRange', a, b]),
    menu: (c) => seen.push(['menu', c]),
    toggleDoor: () => seen.push(['door']),
    copyOut: (cut) => ({ text: cut ? 'cut' : 'copy' }),
    flush: async (closing) => closing === true,
  });
  assert.deepEqual(seen, [['selectRange', 3, 5], ['menu', 'bold'], ['door']]);
  // Afterwards calls go straight through, copy answers synchronously.
  assert.deepEqual(oq.copyOut(true), { text: 'cut' });
  assert.equal(await oq.flush(true), true);
  assert.equal(await oq.flush(), false);
  // Replies reach the bridge whatever state the page is in.
  const p = bridge.request('lists');
  oq.resolve(posted.at(-1).id, { pins: [] });
  assert.deepEqual(await p, { pins: [] });
  await assert.rejects(oq.exportHTML({}), /not available/);
  await assert.rejects(oq.preparePrint({}), /not available/);
});
