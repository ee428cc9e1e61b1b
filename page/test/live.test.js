import { test } from 'node:test';
import assert from 'node:assert/strict';
import { liveStyling } from '../src/edit/live.js';
import { renderedBlocks } from '../src/edit/blocks.js';
import { editorView } from './support/view_dom.js';
import { until } from './support/page_dom.js';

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

test('tables and display math are drawn whole while the selection is elsewhere', async () => {
  const doc = 'Intro.\n\n| Name | Age |\n| ---- | --: |\n| Ann  | 31  |\n\nText\n$$\nx^2 + y^2\n$$\n\nEnd.\n';
  const view = editorView(doc, [live(), renderedBlocks(() => '/w/doc.md')]);
  const content = () => view.dom.querySelector('.cm-content');
  await until(() => content().querySelector('.cm-table-block table'));
  const cells = [...content().querySelectorAll('.cm-table-block td, .cm-table-block th')].map((c) => c.textContent);
  assert.deepEqual(cells, ['Name', 'Age', 'Ann', '31']);
  assert.equal(content().querySelectorAll('.cm-math-block').length, 1);
  const text = [...content().querySelectorAll('.cm-line')].map((l) => l.textContent).join('\n');
  assert.ok(!/[|$]/.test(text), text);

  // The caret in the table, or on the math, shows their Markdown.
  view.dispatch({ selection: { anchor: doc.indexOf('Ann') } });
  assert.equal(content().querySelector('.cm-table-block'), null);
  assert.ok(content().textContent.includes('| Ann  | 31  |'));
  view.dispatch({ selection: { anchor: doc.indexOf('x^2') } });
  assert.ok(content().querySelector('.cm-table-block'));
  assert.equal(content().querySelectorAll('.cm-math-block').length, 0);
  assert.ok(content().textContent.includes('x^2 + y^2'));
  view.destroy();
});
