import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Text, EditorState } from '@codemirror/state';
import { Language } from '@codemirror/language';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { titleOfDoc } from '../src/title.js';
import { makeAnchor, foundAt } from '../src/anchor.js';
import { windowedMarkdown, windowStart, windowEnd, LARGE_DOC } from '../src/edit/window_parse.js';

// A document of about `chars` characters whose whole text may not be built:
// the page works on such a text per keystroke only where it looks.
function unflattenable(chars) {
  const para = 'Some words of a long manuscript, written one key at a time.';
  const lines = ['# The Title', ''];
  while (lines.length * (para.length + 1) < chars) lines.push(para, '');
  const doc = Text.of(lines);
  const whole = (from = 0, to = doc.length) => from === 0 && to >= doc.length;
  const sliceString = doc.sliceString.bind(doc);
  doc.toString = () => { throw new Error('the whole text was built'); };
  doc.sliceString = (from, to = doc.length, sep) => {
    if (whole(from, to)) throw new Error('the whole text was built');
    return sliceString(from, to, sep);
  };
  return doc;
}

test('titles and anchors of a large document read only where they look', () => {
  const doc = unflattenable(3_000_000);
  assert.equal(titleOfDoc(doc), 'The Title');
  const at = doc.length - 40;
  const a = makeAnchor(doc, at, at + 10);
  assert.equal(a.pos, at);
  assert.equal(a.text.length, 10);
  assert.deepEqual(foundAt(doc, a), { from: at, to: at + 10 });
  // Moved, or with other surroundings: not found in place.
  assert.equal(foundAt(doc, { ...a, pos: at - 1 }), null);
  assert.equal(foundAt(doc, { ...a, before: 'elsewhere' }), null);
  assert.equal(foundAt(doc, { ...a, pos: doc.length }), null);
});

test('the parse window of a large document starts at a paragraph and ends at a line end', () => {
  const text = 'alpha\n\nbeta gamma\ndelta\n\nepsilon';
  const input = { length: text.length, read: (a, b) => text.slice(a, b) };
  assert.equal(windowStart(input, text.indexOf('gamma')), text.indexOf('beta'));
  assert.equal(windowStart(input, 0), 0);
  assert.equal(windowEnd(input, text.indexOf('beta')), text.indexOf('\ndelta'));
  assert.equal(windowEnd(input, text.indexOf('epsilon')), text.length);
});

test('a large document is parsed only around what is on show, a small one whole', () => {
  const para = 'A paragraph with *emphasis* and `code`.\n\n';
  for (const [chars, whole] of [[50_000, true], [LARGE_DOC + 100_000, false]]) {
    const md = windowedMarkdown(markdown({ base: markdownLanguage, addKeymap: false }));
    // Opened at its start: CodeMirror parses what it shows first.
    const state = EditorState.create({ doc: para.repeat(Math.ceil(chars / para.length)), extensions: md.extension });
    const len = state.doc.length;
    const cx = state.field(Language.state).context;
    // Parsing "to the end" of the large one stops at the end of the part on
    // show: nothing is left to parse in the background all the way down.
    assert.ok(cx.work(60_000, len), 'parsed');
    assert.ok(cx.isDone(len), 'done');
    assert.equal(cx.tree.length, len);
    let last = 0;
    cx.tree.iterate({ enter: (n) => { if (n.name === 'Emphasis') last = n.to; } });
    if (whole) assert.ok(last > len - para.length, `styled to the end (${last})`);
    else assert.ok(last > 0 && last < 100_000, `styled near the top only (${last})`);
  }
});

// Paragraphs of differing lengths, each with one emphasis, so that a node
// put at the wrong place does not land on another emphasis by chance.
function numbered(chars) {
  const paras = [];
  let n = 0;
  for (let len = 0; len < chars; n++) {
    const p = `Paragraph ${n}${' and more'.repeat(n % 7)} with *stress ${n}* in it.\n\n`;
    paras.push(p);
    len += p.length;
  }
  return paras.join('');
}

test('a large document shown at its end is parsed there, and a key there parses again only a little', () => {
  const md = windowedMarkdown(markdown({ base: markdownLanguage, addKeymap: false }));
  let state = EditorState.create({ doc: numbered(LARGE_DOC + 200_000), extensions: md.extension });
  const len = state.doc.length;
  const cx = () => state.field(Language.state).context;
  cx().updateViewport({ from: len - 3000, to: len });
  // A key at the end makes the editor parse around what it shows.
  state = state.update({ changes: { from: len, insert: 'x' } }).state;
  assert.ok(cx().work(60_000, state.doc.length), 'parsed');
  const tree = cx().tree;
  const stresses = [];
  tree.iterate({ enter: (n) => { if (n.name === 'Emphasis') stresses.push(state.sliceDoc(n.from, n.to)); } });
  assert.ok(stresses.length > 10, `styled where it is shown (${stresses.length})`);
  for (const s of stresses) assert.match(s, /^\*stress \d+\*$/);
  const last = /\*stress (\d+)\*[^*]*$/.exec(state.doc.sliceString(len - 500))[1];
  assert.equal(stresses.at(-1), `*stress ${last}*`, 'down to the end');

  // The next key reuses what was parsed before it instead of parsing the
  // whole window again.
  const before = new Set();
  tree.iterate({ enter: (n) => { if (n.name === 'Paragraph' && n.node.tree) before.add(n.node.tree); } });
  state = state.update({ changes: { from: state.doc.length, insert: 'y' } }).state;
  assert.ok(cx().work(60_000, state.doc.length), 'parsed again');
  let kept = 0;
  let all = 0;
  cx().tree.iterate({ enter: (n) => { if (n.name === 'Paragraph' && n.node.tree) { all++; if (before.has(n.node.tree)) kept++; } } });
  assert.ok(all > 10 && kept >= all - 3, `paragraphs kept from the parse before the key: ${kept} of ${all}`);
});
