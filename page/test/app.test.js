import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startPage, until } from './support/page_dom.js';

const docs = { '/w/a.md': 'alpha', '/w/b.md': 'beta', '/w/c.md': 'gamma' };
let writeReply = null;
let menuPick = null;
const native = {
  init: () => ({ open: '/w/a.md', folder: '/w', tree: [{ name: 'b.md', path: '/w/b.md' }], lang: 'en' }),
  menu: () => menuPick,
  read: (m) => ({ text: docs[m.path], stamp: { m: 1, s: 5 }, eol: '\n' }),
  write: () => writeReply,
  newFile: () => ({ path: '/w/Untitled.md' }),
};

let page;

test('a document whose text could not be saved anywhere is not replaced by another', async () => {
  page = await startPage(native);
  assert.equal(page.text(), 'alpha');

  // Saving fails and leaves no rescue copy: opening another document, a new
  // draft or a new file keeps the text, and the page says why.
  writeReply = { error: 'Permission denied', perm: true, copy: null };
  page.type(' and more');
  for (const leave of [() => globalThis.oq.openPath('/w/b.md', []), () => globalThis.oq.menu('new')]) {
    const writes = page.sent('write').length;
    leave();
    await until(() => page.sent('write').length > writes && page.notices().some((n) => n.includes('stays open')));
    assert.equal(page.text(), 'alpha and more');
    assert.ok(page.notices().some((n) => n.includes('permission denied')), page.notices().join(' | '));
  }
  assert.equal(page.sent('newFile').length, 0);
  assert.equal(page.sent('read').length, 1);

  // With a rescue copy the text is safe: the other document opens, and the
  // notice that names the copy stays.
  writeReply = { error: 'Permission denied', perm: true, copy: '/s/unsaved/a.md' };
  globalThis.oq.openPath('/w/c.md', []);
  await until(() => page.text() === 'gamma');
  assert.ok(page.notices().some((n) => n.includes('/s/unsaved/a.md')), page.notices().join(' | '));
});

test('the file menu opens a document in a new tab or a new window', async () => {
  const row = () => document.querySelector('#sidebar .row.file[data-path="/w/b.md"]');
  await until(() => row());
  for (const [pick, keys] of [['openWindow', { window: true }], ['openTab', { tab: true }]]) {
    menuPick = pick;
    const before = page.sent('open').length;
    row().dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 10, clientY: 20 }));
    await until(() => page.sent('open').length > before);
    assert.deepEqual(page.sent('open').at(-1), { cmd: 'open', path: '/w/b.md', ...keys });
  }
});
