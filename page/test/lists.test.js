import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EditorState, EditorSelection } from '@codemirror/state';
import { ensureSyntaxTree, syntaxTree } from '@codemirror/language';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { insertNewlineInList } from '../src/edit/lists.js';

// "|" marks the caret, before and after.
function enter(marked) {
  const c = marked.indexOf('|');
  const doc = marked.slice(0, c) + marked.slice(c + 1);
  const created = EditorState.create({
    doc, selection: EditorSelection.cursor(c), extensions: [markdown({ base: markdownLanguage })],
  });
  // A state keeps the tree it was made with; on a busy machine that can be
  // cut short of the caret. Parse it all, then take a state that holds the
  // whole tree.
  ensureSyntaxTree(created, created.doc.length, 5000);
  const state = created.update({}).state;
  assert.equal(syntaxTree(state).length, state.doc.length, 'the fixture is parsed');
  let out = null;
  const handled = insertNewlineInList({ state, dispatch: (tr) => { out = tr.state; } });
  if (!handled) return null;
  const d = out.doc.toString();
  const p = out.selection.main.head;
  return d.slice(0, p) + '|' + d.slice(p);
}

test('Enter continues a list item with its marker and the space after it', () => {
  const cases = [
    ['- alpha|', '- alpha\n- |'],
    ['* alpha|', '* alpha\n* |'],
    ['1. one|', '1. one\n2. |'],
    ['1. one|\n2. two', '1. one\n2. |\n3. two'],
    ['9) nine|', '9) nine\n10) |'],
    ['- [ ] task|', '- [ ] task\n- [ ] |'],
    ['- [x] done|', '- [x] done\n- [ ] |'],
    ['- a\n  - b|', '- a\n  - b\n  - |'],
    ['> - q|', '> - q\n> - |'],
    ['> quote|', '> quote\n> |'],
  ];
  for (const [before, after] of cases) assert.equal(enter(before), after, before);
});

test('Enter on an empty item ends the list with a blank line and keeps what follows', () => {
  const cases = [
    ['- alpha\n- |', '- alpha\n\n|'],
    ['- alpha\n- |\n\n| a | b |\n|---|---|', '- alpha\n\n|\n\n| a | b |\n|---|---|'],
    ['1. a\n2. |\n\ntext', '1. a\n\n|\n\ntext'],
    ['- [ ] a\n- [ ] |', '- [ ] a\n\n|'],
    ['> - a\n> - |', '> - a\n>\n> |'],
    ['- a\n\n- b\n- |', '- a\n\n- b\n\n|'],
  ];
  for (const [before, after] of cases) assert.equal(enter(before), after, before);
});

test('Enter on an empty quote line leaves the quote, the innermost one first', () => {
  const cases = [
    ['> quote\n> |', '> quote\n\n|'],
    ['> [!NOTE]\n> hi\n> |', '> [!NOTE]\n> hi\n\n|'],
    ['> a\n> > b\n> > |', '> a\n> > b\n>\n> |'],
  ];
  for (const [before, after] of cases) assert.equal(enter(before), after, before);
});

test('Enter on an empty nested item moves it one level out', () => {
  assert.equal(enter('- a\n  - |'), '- a\n- |');
  assert.equal(enter('- a\n  1. b\n  2. |'), '- a\n  1. b\n- |');
});

test('Enter outside lists and quotes is left to the plain newline', () => {
  // A ">" in code is text.
  for (const doc of ['plain|', '# Heading|', '', '```\n> |\n```']) assert.equal(enter(doc.includes('|') ? doc : '|'), null, doc);
});
