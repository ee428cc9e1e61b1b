import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startPage, until } from './support/page_dom.js';

const native = {
  init: () => ({ open: '/w/a.md', folder: '/w', tree: [], lang: 'en' }),
  read: () => ({ text: 'alpha', stamp: { m: 1, s: 5 }, eol: '\n' }),
  write: () => ({ mtime: 2, stamp: { m: 2, s: 9 }, changed: false }),
  newFile: () => ({ path: '/w/Untitled.md' }),
};

test('a new draft leaves the notices of the document before it behind', async () => {
  const page = await startPage(native);
  assert.equal(page.text(), 'alpha');
  const changedElsewhere = () => page.notices().some((n) => n.includes('changed elsewhere'));

  // Changed on disk while the writer had unsaved text: the page asks which
  // to keep.
  page.type(' and more');
  globalThis.oq.external('/w/a.md');
  await until(changedElsewhere);

  globalThis.oq.menu('new');
  await until(() => page.text() === '');
  assert.ok(!changedElsewhere(), page.notices().join(' | '));
});
