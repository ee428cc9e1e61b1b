import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startPage, until } from './support/page_dom.js';

// The document's text comes with "init": the page shows it without a "read"
// of its own, with the file's details taken from the same answer.
const native = {
  init: () => ({
    open: '/w/a.md', folder: '/w', tree: [], lang: 'en',
    doc: { text: '# Alpha\n\nfirst words', stamp: { m: 3, s: 20 }, eol: '\r\n', bom: true, enc: 'UTF-8' },
  }),
  read: () => ({ text: 'read instead', stamp: { m: 9, s: 9 }, eol: '\n' }),
  write: (m) => ({ ok: true, stamp: { m: 4, s: m.text.length } }),
};

test('the text handed over with init is shown without a read, and saves keep its details', async () => {
  const page = await startPage(native);
  assert.equal(page.text(), '# Alpha\n\nfirst words');
  assert.equal(page.sent('read').length, 0);
  assert.deepEqual(page.sent('watch').at(-1), { cmd: 'watch', path: '/w/a.md' });

  page.type(' more');
  globalThis.oq.menu('save');
  await until(() => page.sent('write').length > 0);
  const w = page.sent('write')[0];
  assert.equal(w.path, '/w/a.md');
  assert.equal(w.text, '# Alpha\n\nfirst words more');
  assert.deepEqual(w.base, { m: 3, s: 20 });
  assert.equal(w.eol, '\r\n');
  assert.equal(w.bom, true);
});
