import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installDOM } from './support/view_dom.js';

installDOM();
const { createEditor } = await import('../src/edit/editor.js');

// The editor as the page makes it, with a key pressed in its text.
function press(editor, key, shiftKey = false) {
  const event = new KeyboardEvent('keydown', { key, code: key, shiftKey, bubbles: true, cancelable: true });
  editor.view.contentDOM.dispatchEvent(event);
  return event.defaultPrevented;
}

test('Tab in a table moves between cells; outside one it indents', () => {
  const parent = document.createElement('div');
  document.body.append(parent);
  const editor = createEditor({ parent, snippets: () => [], docPath: () => '' });
  const doc = '| a | b |\n| - | - |\n| 1 | 2 |\n\nplain';
  editor.load(doc, [2, 2]);
  const selected = () => editor.view.state.sliceDoc(editor.view.state.selection.main.from, editor.view.state.selection.main.to);

  assert.ok(press(editor, 'Tab'));
  assert.equal(selected(), 'b');
  assert.ok(press(editor, 'Tab'));
  assert.equal(selected(), '1');
  assert.ok(press(editor, 'Tab', true));
  assert.equal(selected(), 'b');
  assert.equal(editor.text(), doc, 'the table is left as it was');

  editor.load(doc, [doc.length, doc.length]);
  press(editor, 'Tab');
  assert.match(editor.text(), /\n\s+plain$/);
  editor.view.destroy();
});
