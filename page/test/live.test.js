import { test } from 'node:test';
import assert from 'node:assert/strict';
import { liveStyling } from '../src/edit/live.js';
import { editorView } from './support/view_dom.js';

const live = () => liveStyling(() => '/w/doc.md');

test('code keeps dollars and equals signs as text, and prose typesets its math', () => {
  const cases = [
    // [text, formulas typeset, highlights drawn]
    ['```sh\necho $HOME and $PATH$\n```\n\nafter\n', 0, 0],
    ['    indented $a$ and ==b==\n\nafter\n', 0, 0],
    ['Run `echo $HOME and $PATH$` and `==x==` now.\n\nafter\n', 0, 0],
    ['```\n$$\nx^2\n$$\n```\n\nafter\n', 0, 0],
    ['Prose $x^2$ and ==marked== words.\n\nafter\n', 1, 1],
  ];
  for (const [doc, math, marks] of cases) {
    const view = editorView(doc, live());
    assert.equal(view.dom.querySelectorAll('.cm-math').length, math, doc);
    assert.equal(view.dom.querySelectorAll('.cm-hl').length, marks, doc);
    view.destroy();
  }
});

test('inline code keeps the code face once its backticks are hidden', () => {
  const view = editorView('Call `render()` here.\n\nafter\n', live());
  const code = [...view.dom.querySelectorAll('.cm-code')];
  assert.equal(code.map((c) => c.textContent).join(''), 'render()');
  assert.ok(!view.dom.querySelector('.cm-content').textContent.includes('`'), 'the backticks are hidden');
  view.destroy();
});
