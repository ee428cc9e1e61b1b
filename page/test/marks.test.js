import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EditorState, EditorSelection } from '@codemirror/state';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { ensureSyntaxTree } from '@codemirror/language';
import { markup } from '../src/edit/marks.js';
import { toggleTask } from '../src/edit/format.js';
import { state as caretState } from './support/marked.js';

const state = (marked) => caretState(marked.includes('|') ? marked : marked + '|', markdown({ base: markdownLanguage }));

// Markup with the whole text parsed (a fresh state parses only as far as
// its time budget allows).
const marks = (st, from = 0, to = st.doc.length) => markup(st, from, to, ensureSyntaxTree(st, st.doc.length, 5000));

// The text as drawn: hidden ranges left out, bullets drawn as bullets.
function drawn(st) {
  const { hide, bullets } = marks(st);
  const drawnAs = [...hide.map(([a, b]) => [a, b, '']), ...bullets.map(([a, b]) => [a, b, '•'])].sort((x, y) => x[0] - y[0]);
  let out = '';
  let pos = 0;
  for (const [a, b, text] of drawnAs) { out += st.sliceDoc(pos, a) + text; pos = b; }
  return out + st.sliceDoc(pos);
}

test('marks are hidden everywhere but on the caret line', () => {
  const cases = [
    // [text with caret, what is drawn]
    ['# Title\n\nSome **bold** and *it* text.\n|', 'Title\n\nSome bold and it text.\n'],
    ['# Ti|tle\n\nSome **bold** text.', '# Title\n\nSome bold text.'],
    ['# Title\n\nSome **bo|ld** text.', 'Title\n\nSome **bold** text.'],
    ['A [link](https://x.org "t") and `code` and ~~gone~~.\n|', 'A link and code and gone.\n'],
    ['A [ref][r] and <https://x.org>.\n\n[r]: https://y.org\n|', 'A ref and https://x.org.\n\n[r]: https://y.org\n'],
    ['Some ==marked== words.\n|', 'Some marked words.\n'],
    // Brackets that are not a link keep their text.
    ['He said [sic] here.[^1]\n\n[TOC]\n\n[^1]: Note.\n|', 'He said [sic] here.[^1]\n\n[TOC]\n\n[^1]: Note.\n'],
    ['## Closed ##\n|', 'Closed\n'],
    // Code keeps every character but its fences; a picture keeps its source.
    ['```js\n**not bold** ==x==\n```\n|', 'js\n**not bold** ==x==\n\n'],
    ['~~~\nx\n~~~\n\n    indented **x**\n|', '\nx\n\n\n    indented **x**\n'],
    ['![alt **x**](pic.png)\n|', '![alt **x**](pic.png)\n'],
    // Quote marks go (the quote's bar shows it); bullets are bullets, and
    // numbers stay.
    ['> quoted\n> > deeper\n\n- one\n  * two\n1. first\n|', 'quoted\ndeeper\n\n• one\n  • two\n1. first\n'],
    // On the lines being edited, every symbol is there to edit.
    ['> quo|ted', '> quoted'],
    ['- on|e', '- one'],
    ['```|js\ncode\n```', '```js\ncode\n'],
  ];
  for (const [marked, want] of cases) assert.equal(drawn(state(marked)), want, marked);
});

test('a selection over several lines shows the marks on all of them, faded', () => {
  const doc = '**a**\n\n**b**\n\n**c**';
  const st = EditorState.create({
    doc, selection: EditorSelection.single(0, doc.indexOf('b')), extensions: markdown({ base: markdownLanguage }),
  });
  const m = marks(st);
  assert.deepEqual(m.hide, [[doc.length - 5, doc.length - 3], [doc.length - 2, doc.length]]);
  assert.deepEqual(m.faded.map(([a, b]) => doc.slice(a, b)), ['**', '**', '**', '**']);
});

test('a hidden range never holds a line break', () => {
  const st = state('A [long\nlink](u) end\n|');
  for (const [a, b] of marks(st).hide) assert.ok(!st.sliceDoc(a, b).includes('\n'));
  assert.equal(drawn(st), 'A long\nlink end\n');
});

test('only the part asked for is looked at', () => {
  const st = state('**a**\n\n**b**\n|');
  const m = marks(st, st.doc.line(3).from, st.doc.line(3).to);
  assert.deepEqual(m.hide.map(([a]) => st.doc.lineAt(a).number), [3, 3]);
});

test('task markers become boxes off the caret line', () => {
  const st = state('- [ ] one\n- [x] two\n- [ ] th|ree');
  const m = marks(st);
  assert.deepEqual(m.tasks.map((t) => [st.sliceDoc(t.from, t.to), t.checked]), [['[ ]', false], ['[x]', true]]);
  assert.deepEqual(m.faded.map(([a, b]) => st.sliceDoc(a, b)), ['[ ]']);
  // The box stands in for the bullet; a numbered item keeps its number.
  assert.equal(drawn(st), '[ ] one\n[x] two\n- [ ] three');
  assert.equal(drawn(state('1. [ ] first\n|')), '1. [ ] first\n');
});

test('callouts: the kind is a title and the quote marks go, except while editing', () => {
  const text = 'Before.\n\n> [!NOTE]\n> What you see.\n> Second.\n\n> plain quote\n';
  const away = state(text + '|');
  const m = marks(away);
  assert.deepEqual(m.callouts.map((c) => [c.first, c.last, c.kind]), [[3, 5, 'note']]);
  assert.equal(away.sliceDoc(...m.callouts[0].label), '[!NOTE]');
  assert.equal(drawn(away), 'Before.\n\n[!NOTE]\nWhat you see.\nSecond.\n\nplain quote\n');

  const editing = state(text.replace('What', 'Wh|at'));
  const e = marks(editing);
  assert.notEqual(e.callouts[0].label, null);
  assert.equal(drawn(editing), 'Before.\n\n[!NOTE]\n> What you see.\nSecond.\n\nplain quote\n');
  const onTitle = state(text.replace('[!NOTE]', '[!NO|TE]'));
  assert.equal(marks(onTitle).callouts[0].label, null);
  assert.equal(marks(state('> [!NOTES]\n> x\n|')).callouts.length, 0);
});

test('a click on a task box ticks and unticks the text', () => {
  const cases = [
    ['- [ ] one', 2, '- [x] one'],
    ['- [x] one', 3, '- [ ] one'],
    ['  * [X] nested', 5, '  * [ ] nested'],
    ['> - [ ] quoted', 4, '> - [x] quoted'],
    ['1. [ ] numbered', 3, '1. [x] numbered'],
  ];
  for (const [doc, pos, want] of cases) {
    const st = EditorState.create({ doc });
    const spec = toggleTask(st, pos);
    assert.ok(spec, doc);
    assert.equal(st.update(spec).state.doc.toString(), want);
  }
  // Not on a marker, or not a task item: nothing happens.
  for (const [doc, pos] of [['- [ ] one', 8], ['[ ] not a list', 1], ['- plain', 2]])
    assert.equal(toggleTask(EditorState.create({ doc }), pos), null, doc);
});
