import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startPage, until } from './support/page_dom.js';

// A document whose rescue copy holds newer text than its file: the read
// answer names the copy, and the copy reads like any file.
const files = {
  '/w/a.md': { text: 'alpha\n', rescue: { copy: '/s/unsaved/a 1234abcd.md' } },
  '/s/unsaved/a 1234abcd.md': { text: 'alpha\nand the words only the copy holds\n' },
  '/w/b.md': { text: 'beta\n', rescue: { copy: '/s/unsaved/b 5678abcd.md' }, readonly: 'permission' },
  '/s/unsaved/b 5678abcd.md': { text: 'beta, newer\n' },
};
let hsnap = true;
const native = {
  init: () => ({ open: '/w/a.md', folder: '/w', tree: [], lang: 'en' }),
  read: (m) => ({ ...files[m.path], stamp: { m: 1, s: 5 }, eol: '\n' }),
  hsnap: () => hsnap,
  write: () => ({ mtime: 2, stamp: { m: 2, s: 9 }, changed: false }),
};

let page;
const offer = () => [...document.querySelectorAll('#notices .notice')].find((n) => n.textContent.includes('A rescue copy holds')) ?? null;
const button = (label) => [...(offer()?.querySelectorAll('.notice-action') ?? [])].find((b) => b.textContent === label);

test('the page says at once that a rescue copy holds newer text, and takes it only when asked', async () => {
  page = await startPage(native);
  await until(() => offer());
  assert.match(offer().textContent, /“a\.md”.*\/s\/unsaved\/a 1234abcd\.md/);
  // Shown, not taken.
  assert.equal(page.text(), 'alpha\n');
  assert.equal(page.sent('write').length, 0);

  // Compared first: the panel shows the copy's lines beside the text.
  button('Compare').click();
  await until(() => document.querySelector('#panel .diff'));
  assert.ok([...document.querySelectorAll('#panel .dl.add')].some((d) => d.textContent === 'and the words only the copy holds'));
  assert.ok(offer(), 'the offer stays while comparing');

  // Taken: the text it replaces goes to the history first, then the copy's
  // text is saved as the writer's edit.
  button('Use the Copy’s Text').click();
  await until(() => page.sent('write').length > 0);
  assert.deepEqual(page.sent('hsnap').at(-1).text, 'alpha\n');
  assert.equal(page.text(), 'alpha\nand the words only the copy holds\n');
  const write = page.sent('write').at(-1);
  assert.equal(write.path, '/w/a.md');
  assert.equal(write.text ?? null, 'alpha\nand the words only the copy holds\n');
  assert.equal(offer(), null);
});

test('a copy of a document the writer may not change is named without the means to take it', async () => {
  globalThis.oq.openPath('/w/b.md', []);
  await until(() => offer()?.textContent.includes('b 5678abcd.md'));
  assert.equal(button('Use the Copy’s Text'), undefined);
  assert.equal(page.text(), 'beta\n');
});
