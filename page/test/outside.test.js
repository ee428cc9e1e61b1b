import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startPage, until } from './support/page_dom.js';

// The document as the disk holds it; the tests change it as another program
// would.
const disk = { '/w/a.md': 'A first paragraph.\n\nSecond one.\n' };
let stamp = 1;
const native = {
  init: () => ({ open: '/w/a.md', folder: '/w', tree: [], lang: 'en' }),
  read: (m) => ({ text: disk[m.path], stamp: { m: stamp, s: disk[m.path].length }, eol: '\n' }),
};

let page;

test('a clean page reloaded after an outside change keeps its caret and selection on their text', async () => {
  page = await startPage(native);
  assert.equal(page.text(), disk['/w/a.md']);
  const { view } = page;
  // The caret inside "paragraph", after "paragr"; then a selection of "one".
  view.dispatch({ selection: { anchor: 14 } });
  disk['/w/a.md'] = 'A new first paragraph.\n\nSecond one.\n';
  stamp = 2;
  globalThis.oq.external('/w/a.md');
  await until(() => page.text() === disk['/w/a.md']);
  assert.equal(view.state.selection.main.head, 18);
  assert.equal(page.text().slice(12, 18), 'paragr');

  const one = page.text().indexOf('one');
  view.dispatch({ selection: { anchor: one, head: one + 3 } });
  disk['/w/a.md'] = 'Heading\n\nA new first paragraph.\n\nSecond one.\nThird.\n';
  stamp = 3;
  globalThis.oq.external('/w/a.md');
  await until(() => page.text() === disk['/w/a.md']);
  const { from, to } = view.state.selection.main;
  assert.equal(page.text().slice(from, to), 'one');
});

test('a link put in the document\'s place is told', async () => {
  globalThis.oq.linked('/w/other.md', '/elsewhere/x.md');
  globalThis.oq.linked('/w/a.md', '/elsewhere/a.md');
  await until(() => page.notices().some((n) => n.includes('/elsewhere/a.md')));
  assert.ok(!page.notices().some((n) => n.includes('/elsewhere/x.md')), page.notices().join(' | '));
});
