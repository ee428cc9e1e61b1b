import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startPage, until } from './support/page_dom.js';

// The clipboard holds the pictures the test says.
let pictures = null;
const native = {
  init: () => ({ open: '/w/a.md', folder: '/w', tree: [], lang: 'en' }),
  read: () => ({ text: 'Draft.\n', stamp: { m: 1, s: 7 }, eol: '\n' }),
  write: () => ({ mtime: 2, stamp: { m: 2, s: 9 }, changed: false }),
  sideGet: (m) => (m.kind === '' ? {} : null),
  sideSet: () => true,
  ownWords: () => false,
  takePictures: () => pictures,
};

// A paste as the web view delivers it: the clipboard's types and text.
function paste(page, types, text) {
  const event = new window.Event('paste', { bubbles: true, cancelable: true });
  event.clipboardData = { types, files: [], getData: (t) => (t === 'text/plain' ? text : '') };
  page.view.contentDOM.dispatchEvent(event);
}

// The web view hands the page no picture and no file list: the native side
// reads them, and the text is pasted when there are none.
test('a paste that may hold pictures asks the native side, and falls back to the text', async () => {
  const page = await startPage(native);
  page.view.dispatch({ selection: { anchor: page.view.state.doc.length } });

  pictures = { pictures: [{ ref: 'assets/lamp.png', name: 'lamp.png' }, { ref: 'assets/a b.png', name: 'a [b].jpg' }], failed: 0 };
  paste(page, [], '');
  await until(() => page.text().includes('![a \\[b\\]](<assets/a b.png>)'));
  assert.equal(page.text(), 'Draft.\n![lamp](assets/lamp.png)![a \\[b\\]](<assets/a b.png>)');
  assert.equal(page.sent('takePictures').at(-1).from, 'clipboard');

  // Files that are no pictures: the text the clipboard also holds.
  pictures = null;
  paste(page, ['text/uri-list', 'text/plain'], '/home/me/notes.txt');
  await until(() => page.text().includes('/home/me/notes.txt'));
  // Text alone never waits for the native side.
  const asked = page.sent('takePictures').length;
  paste(page, ['text/plain'], ' Plain words.');
  await until(() => page.text().includes('Plain words.'));
  assert.equal(page.sent('takePictures').length, asked);

  // A picture that could not be stored is said so.
  pictures = { pictures: [], failed: 1 };
  paste(page, [], '');
  await until(() => page.notices().length > 0);
  assert.match(page.notices().join(' '), /picture/i);
});
