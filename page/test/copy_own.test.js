import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startPage, until } from './support/page_dom.js';

const native = {
  init: () => ({ open: '/w/a.md', folder: '/w', tree: [], lang: 'en' }),
  read: () => ({ text: 'Today the river.\n', stamp: { m: 1, s: 7 }, eol: '\n' }),
  write: () => ({ mtime: 2, stamp: { m: 2, s: 9 }, changed: false }),
  sideGet: (m) => (m.kind === '' ? {} : null),
  sideSet: () => true,
  hlist: () => [{ id: 1700000000000, size: 40 }],
  hread: () => ({ text: 'Yesterday the sea was calm.\n' }),
};

// Selects the text of an element, as the writer's pointer does.
function selectText(el) {
  const range = document.createRange();
  range.selectNodeContents(el);
  const sel = window.getSelection();
  sel.removeAllRanges();
  sel.addRange(range);
}

test('text copied from a version of the document is the writer\'s own, from the keys and from the menu', async () => {
  const page = await startPage(native);
  // Something is selected in the text as well: the copy is of what the
  // writer selected last, in the version.
  page.view.dispatch({ selection: { anchor: 0, head: 5 } });
  globalThis.oq.menu('versions');
  await until(() => document.querySelector('.version'));
  document.querySelector('.version').dispatchEvent(new MouseEvent('click', { bubbles: true }));
  await until(() => [...document.querySelectorAll('.diff .dl')].some((l) => l.textContent.includes('sea was calm')));
  const line = [...document.querySelectorAll('.diff .dl')].find((l) => l.textContent.includes('sea was calm'));
  selectText(line);

  // Ctrl+C: the web view's copy event, filled by the page and marked.
  const put = {};
  const copy = new window.Event('copy', { bubbles: true, cancelable: true });
  copy.clipboardData = { setData: (type, value) => { put[type] = value; } };
  line.dispatchEvent(copy);
  assert.ok(copy.defaultPrevented);
  assert.equal(put['text/plain'], 'Yesterday the sea was calm.');
  const sent = page.sent('clipWrite').at(-1);
  assert.equal(sent?.text, 'Yesterday the sea was calm.');
  assert.equal(sent?.own, true);

  // The context menu's Copy asks the page.
  assert.deepEqual(globalThis.oq.copyOut(false), { text: 'Yesterday the sea was calm.', own: true });

  // A selection in the document's text is still copied as before, and one
  // elsewhere on the page is left to the web view.
  window.getSelection().removeAllRanges();
  assert.equal((await globalThis.oq.copyOut(false))?.text, 'Today');
  selectText(document.querySelector('.panel-title'));
  const other = new window.Event('copy', { bubbles: true, cancelable: true });
  other.clipboardData = { setData() {} };
  document.querySelector('.panel-title').dispatchEvent(other);
  assert.equal(other.defaultPrevented, false);
});
