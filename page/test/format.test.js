import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EditorState } from '@codemirror/state';
import * as F from '../src/edit/format.js';
import { state, show } from './support/marked.js';
import { tableCommand, findTable, tableTab } from '../src/edit/table.js';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { ensureSyntaxTree } from '@codemirror/language';

function apply(st, spec) {
  return spec ? st.update(spec).state : st;
}

test('inline marks wrap the selection and toggle off again', () => {
  const cases = [
    ['bold', 'a «word» b', 'a **«word»** b'],
    ['bold', 'a **«word»** b', 'a «word» b'],
    ['bold', 'a «**word**» b', 'a «word» b'],
    ['italic', 'x «y» z', 'x *«y»* z'],
    ['italic', '**«b»**', '***«b»***'],
    ['code', 'run «ls»', 'run `«ls»`'],
    ['strike', '«old»', '~~«old»~~'],
    ['highlight', '«key»', '==«key»=='],
    ['underline', '«u»', '<u>«u»</u>'],
    ['bold', 'a | b', 'a **|** b'],
    // A line break at the end of the selection stays outside the marks.
    ['italic', 'x\n«one\ntwo\n\n»y', 'x\n*«one\ntwo»*\n\ny'],
    ['bold', '«**word**\n»', '«word»\n'],
  ];
  for (const [kind, before, after] of cases) {
    assert.equal(show(apply(state(before), F.toggleInline(state(before), kind))), after, `${kind}: ${before}`);
  }
});

test('a line picked with Select Line is made bold without its line break', () => {
  const picked = apply(state('alpha be|ta gamma\nnext'), F.selectLine(state('alpha be|ta gamma\nnext')));
  assert.equal(show(picked), '«alpha beta gamma\n»next');
  assert.equal(show(apply(picked, F.toggleInline(picked, 'bold'))), '**«alpha beta gamma»**\nnext');
});

// A word is made bold with its selection left inside the marks, which the
// editor hides there: clearing must take the marks around it.
test('Clear Format removes the marks in the selection and those enclosing just it', () => {
  const cases = [
    ['a **«alpha»** b', 'a «alpha» b'],
    ['***«alpha»***', '«alpha»'],
    ['`«ls»` and ~~x~~', '«ls» and ~~x~~'],
    ['~~«old»~~', '«old»'],
    ['x ==«hi»== <u>y</u>', 'x «hi» <u>y</u>'],
    ['«**bold** and *it*»', '«bold and it»'],
    // Marks that only border the selection belong to their neighbours.
    ['*a*« b »*c*', '*a*« b »*c*'],
    ['**a «b» c**', '**a «b» c**'],
    ['==a== «b» ==c==', '==a== «b» ==c=='],
  ];
  for (const [before, after] of cases) {
    const st = state(before, [markdown({ base: markdownLanguage })]);
    ensureSyntaxTree(st, st.doc.length, 1e9);
    assert.equal(show(apply(st, F.clearInline(st))), after, before);
  }
});

test('headings, paragraphs and heading levels', () => {
  const cases = [
    [(s) => F.setHeading(s, 2), 'Tit|le', '## Tit|le'],
    [(s) => F.setHeading(s, 1), '### Tit|le', '# Tit|le'],
    [(s) => F.setHeading(s, 0), '## Tit|le', 'Tit|le'],
    [(s) => F.shiftHeading(s, true), '### T|', '## T|'],
    [(s) => F.shiftHeading(s, true), '# T|', '# T|'],
    [(s) => F.shiftHeading(s, true), 'T|', '###### T|'],
    [(s) => F.shiftHeading(s, false), '###### T|', 'T|'],
    [(s) => F.shiftHeading(s, false), '## T|', '### T|'],
  ];
  for (const [fn, before, after] of cases) {
    const st = state(before);
    const next = apply(st, fn(st));
    assert.equal(next.doc.toString(), after.replace('|', ''), before);
  }
});

test('list and quote prefixes toggle over every selected line', () => {
  const cases = [
    ['ul', '«a\nb»', '- a\n- b'],
    ['ul', '«- a\n- b»', 'a\nb'],
    ['ol', '«a\nb\nc»', '1. a\n2. b\n3. c'],
    ['ol', '«- a\n- b»', '1. a\n2. b'],
    ['todo', '«- a»', '- [ ] a'],
    ['todo', '«- [x] a»', 'a'],
    ['quote', '«a\nb»', '> a\n> b'],
    ['quote', '«> a\n> b»', 'a\nb'],
    ['ul', '  nested|', '  - nested'],
  ];
  for (const [kind, before, after] of cases) {
    const st = state(before);
    assert.equal(apply(st, F.toggleBlock(st, kind)).doc.toString(), after, `${kind}: ${before}`);
  }
});

test('blocks are put on lines of their own', () => {
  let st = state('para|');
  st = apply(st, F.codeBlock(st));
  assert.equal(st.doc.toString(), 'para\n```\n\n```');
  st = state('«x = 1»');
  st = apply(st, F.mathBlock(st));
  assert.equal(show(st), '$$\n«x = 1»\n$$');
  st = state('text|');
  st = apply(st, F.horizontalRule(st));
  assert.equal(st.doc.toString(), 'text\n\n---\n');
  st = state('a|\n\nb');
  st = apply(st, F.insertFootnote(st));
  assert.equal(st.doc.toString(), 'a[^1]\n\nb\n\n[^1]: ');
  assert.equal(st.selection.main.head, st.doc.length);
});

test('links and pictures', () => {
  let st = state('see «docs»');
  st = apply(st, F.insertLink(st));
  assert.equal(show(st), 'see [docs](|)');
  st = state('«https://example.com»');
  st = apply(st, F.insertLink(st));
  assert.equal(show(st), '[|](https://example.com)');
  st = state('|');
  st = apply(st, F.insertImage(st, 'assets/my pic.png'));
  assert.equal(st.doc.toString(), '![](<assets/my pic.png>)');
});

test('table commands change the table at the caret and keep it aligned', () => {
  const doc = '| a | b |\n| --- | --- |\n| 1 | 2| \n';
  const st = EditorState.create({ doc, selection: { anchor: doc.indexOf('2') } });
  assert.ok(findTable(st.doc, st.selection.main.head));
  const run = (cmd, s = st) => apply(s, tableCommand(s, cmd)).doc.toString();
  assert.equal(run('table:rowBelow'), '| a   | b   |\n| --- | --- |\n| 1   | 2   |\n|     |     |\n');
  assert.equal(run('table:colRight'), '| a   | b   |     |\n| --- | --- | --- |\n| 1   | 2   |     |\n');
  assert.equal(run('table:colDelete'), '| a   |\n| --- |\n| 1   |\n');
  assert.equal(run('table:align:right'), '| a   |   b |\n| --- | --: |\n| 1   |   2 |\n');
  assert.equal(run('table:align:center'), '| a   |  b  |\n| --- | :-: |\n| 1   |  2  |\n');
  assert.equal(run('table:rowAbove'), '| a   | b   |\n| --- | --- |\n|     |     |\n| 1   | 2   |\n');
  // The header row is never deleted; outside a table nothing happens.
  const head = EditorState.create({ doc, selection: { anchor: 2 } });
  assert.equal(tableCommand(head, 'table:rowDelete'), null);
  assert.equal(tableCommand(EditorState.create({ doc: 'no table' }), 'table:rowBelow'), null);
});

test('Tab and Shift+Tab walk the cells of a table, selecting their text', () => {
  const doc = '| Name | Age |\n| ---- | --- |\n| Ann  |     |\nafter';
  const at = (before) => EditorState.create({ doc, selection: { anchor: before.length } });
  // Where the caret is (the text before it), Tab (1) or Shift+Tab (-1), and
  // what ends up selected (the text before the selection, and the selection).
  const cases = [
    ['| Na', 1, ['| Name | ', 'Age']],
    ['| Name | Age |\n| -', 1, ['| Name | Age |\n| ---- | --- |\n| ', 'Ann']],
    ['| Name | Age |\n| ---- | --- |\n| A', 1, ['| Name | Age |\n| ---- | --- |\n| Ann  | ', '']],
    ['| Name | Age |\n| ---- | --- |\n| A', -1, ['| Name | ', 'Age']],
    ['| Name | Age |\n| -', -1, ['| Name | ', 'Age']],
    ['| Name | Age |\n| ---- | --- |\n| Ann  |  ', -1, ['| Name | Age |\n| ---- | --- |\n| ', 'Ann']],
    // Shift+Tab in the first cell stays there.
    ['| N', -1, ['| ', 'Name']],
  ];
  for (const [before, dir, [lead, picked]] of cases) {
    const spec = tableTab(at(before), dir);
    assert.ok(spec && !spec.changes, before);
    assert.deepEqual([spec.selection.anchor, spec.selection.head ?? spec.selection.anchor],
      [lead.length, lead.length + picked.length], `${dir > 0 ? 'Tab' : 'Shift+Tab'} after ${JSON.stringify(before)}`);
  }
  // Tab in the last cell adds a row and goes to its first cell.
  const last = at('| Name | Age |\n| ---- | --- |\n| Ann  |  ');
  const grown = apply(last, tableTab(last, 1));
  assert.equal(grown.doc.toString(), '| Name | Age |\n| ---- | --- |\n| Ann  |     |\n|   |   |\nafter');
  assert.equal(grown.selection.main.head, doc.indexOf('\nafter') + 3);
  assert.equal(tableTab(EditorState.create({ doc: 'no table' }), 1), null);
});

test('pictures the web view cannot draw are named for a placeholder', async () => {
  const { pictureFormat } = await import('../src/edit/live.js');
  const cases = [
    ['oq-img://local/w/assets/shot.HEIC', 'heic'],
    ['oq-img://local/w/My%20Scan.tiff', 'tiff'],
    ['oq-img://local/w/a.png', null],
    ['oq-img://local/w/a.JPG', null],
    ['oq-img://local/w/a.svg', null],
    ['oq-img://local/w/no-extension', null],
    ['data:image/png;base64,AAAA', null],
  ];
  for (const [src, format] of cases) assert.equal(pictureFormat(src), format, src);
});
