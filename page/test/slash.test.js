import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EditorState, EditorSelection } from '@codemirror/state';
import { slashAt, slashEntries, slashInsert, SLASH } from '../src/edit/slash.js';
import { TEXTS } from '../src/i18n.js';
import { search, setSearchQuery, SearchQuery, findNext } from '@codemirror/search';
import { formatBar } from '../src/edit/popups.js';
import { state, show } from './support/marked.js';
import { editorView } from './support/view_dom.js';

test('the menu opens only for a "/" that starts the line', () => {
  const cases = [
    ['/|', ''], ['a\n/he|', 'he'], ['/表|', '表'],
    ['a /|', null], ['  /|', null], ['/a b|', null], ['/usr/bin|', null], ['/|x', ''],
  ];
  for (const [marked, query] of cases) assert.equal(slashAt(state(marked))?.query ?? null, query, marked);
  const sel = EditorState.create({ doc: '/ab', selection: EditorSelection.single(0, 3) });
  assert.equal(slashAt(sel), null);
});

test('typing filters the entries in either language', () => {
  const ids = (q) => slashEntries(q).map((e) => e.id);
  assert.equal(ids('').length, SLASH.length);
  assert.deepEqual(ids('head'), ['h1', 'h2', 'h3']);
  assert.deepEqual(ids('h2'), ['h2']);
  assert.equal(ids('表')[0], 'table');
  assert.deepEqual(ids('提示'), ['callout']);
  assert.equal(ids('list')[0], 'ul');
  assert.ok(ids('list').includes('todo'));
  assert.deepEqual(ids('zzz'), []);
  for (const e of SLASH) assert.ok(TEXTS.en[e.key] && TEXTS.zh[e.key], e.key);
});

test('a chosen entry replaces the slash and what was typed after it', () => {
  const cases = [
    ['Intro\n/|', 'h1', 'Intro\n# |'],
    ['Intro\n/hea|', 'h2', 'Intro\n## |'],
    ['/|', 'ul', '- |'],
    ['/|', 'ol', '1. |'],
    ['/task|', 'todo', '- [ ] |'],
    ['/|', 'quote', '> |'],
    ['/call|\nnext', 'callout', '> [!NOTE]\n> |\nnext'],
    ['/|', 'hr', '---\n|'],
    ['a\n\n/code|\n\nb', 'codeblock', 'a\n\n```\n|\n```\n\nb'],
    ['/|', 'math', '$$\n|\n$$'],
    ['/|', 'table', '| «Column 1» | Column 2 | Column 3 |\n| --- | --- | --- |\n|   |   |   |\n|   |   |   |\n'],
  ];
  for (const [marked, id, want] of cases) {
    const st = state(marked);
    const at = slashAt(st);
    const spec = slashInsert(st, at.from, at.to, id);
    assert.equal(show(st.update(spec).state), want, `${marked} ${id}`);
  }
});

test('an insertion is one undoable change', () => {
  const st = state('x\n/h|');
  const at = slashAt(st);
  const tr = st.update(slashInsert(st, at.from, at.to, 'callout'));
  const back = tr.changes.invert(st.doc).apply(tr.state.doc);
  assert.equal(back.toString(), 'x\n/h');
});

test('the formatting bar shows over a selection, but not over a match Find selected', () => {
  const view = editorView('one two one two\n', [search(), formatBar((k) => k, () => {})]);
  const bar = () => view.dom.querySelector('.oq-formatbar') !== null;
  view.dispatch({ selection: { anchor: 0, head: 3 } });
  assert.ok(bar(), 'a selection gets the bar');
  view.dispatch({ effects: setSearchQuery.of(new SearchQuery({ search: 'two' })) });
  findNext(view);
  assert.equal(view.state.sliceDoc(view.state.selection.main.from, view.state.selection.main.to), 'two');
  assert.ok(!bar(), 'the found match has no bar over it');
  view.destroy();
});
