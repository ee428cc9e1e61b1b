import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startPage, until } from './support/page_dom.js';

// The folder searches read the files: the open document's words typed just
// before a search are on disk before it asks.
let disk = 'alpha';
const native = {
  init: () => ({ open: '/w/a.md', folder: '/w', tree: [{ name: 'a.md', path: '/w/a.md' }], lang: 'en' }),
  read: () => ({ text: disk, stamp: { m: 1, s: 5 }, eol: '\n' }),
  write: (m) => {
    disk = m.text ?? disk;
    return { stamp: { m: 2, s: disk.length } };
  },
  gsearch: (m) => ({ tok: m.tok, groups: [], matches: 0, files: 0, ms: 0 }),
  search: () => [],
};

test('Find in Files and Quick Open search after the newest words are saved', async () => {
  const page = await startPage(native);
  const searches = [
    ['gsearch', () => globalThis.oq.menu('gsearch'), '.gs-input'],
    ['search', () => globalThis.oq.menu('quickopen'), '.quick-input'],
  ];
  for (const [cmd, open, field] of searches) {
    page.type(` ${cmd}word`);
    open();
    await until(() => document.querySelector(field));
    const input = document.querySelector(field);
    input.value = 'word';
    input.dispatchEvent(new window.Event('input'));
    await until(() => page.sent(cmd).length === 1);
    assert.ok(disk.endsWith(` ${cmd}word`), `${cmd} asked before the text was saved: ${disk}`);
  }
});
