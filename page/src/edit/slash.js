// The slash menu: "/" typed at the start of a line offers blocks to insert
// (headings, lists, a table, a callout, …). Typing on filters the list; the
// chosen block replaces the "/" and what was typed after it. The insertions
// are the formatting commands' own, applied to the emptied line.

import { ChangeSet, EditorSelection } from '@codemirror/state';
import * as F from './format.js';
import { TEXTS } from '../i18n.js';

// The blocks, in menu order: the command, the key of its title in the
// page's texts, what its Markdown starts with, and extra words the filter
// knows.
export const SLASH = [
  { id: 'h1', mark: '#', words: 'h1 title' },
  { id: 'h2', mark: '##', words: 'h2 title' },
  { id: 'h3', mark: '###', words: 'h3 title' },
  { id: 'ul', mark: '-', words: 'bullet list ul' },
  { id: 'ol', mark: '1.', words: 'number list ol' },
  { id: 'todo', mark: '- [ ]', words: 'todo check task list' },
  { id: 'table', mark: '|', words: 'table grid' },
  { id: 'callout', mark: '> [!NOTE]', words: 'note callout' },
  { id: 'quote', mark: '>', words: 'quote blockquote' },
  { id: 'codeblock', mark: '```', words: 'code fence' },
  { id: 'math', mark: '$$', words: 'math tex formula' },
  { id: 'hr', mark: '---', words: 'divider rule hr line' },
].map((e) => ({ ...e, key: `slash_${e.id}` }));

// The "/…" being typed when the caret ends it at the start of a line:
// {from, to, query} (from is the "/"), else null.
export function slashAt(state) {
  const sel = state.selection.main;
  if (!sel.empty || state.selection.ranges.length > 1) return null;
  const line = state.doc.lineAt(sel.head);
  const before = state.sliceDoc(line.from, sel.head);
  const m = /^\/([^\s/]{0,24})$/u.exec(before);
  return m ? { from: line.from, to: sel.head, query: m[1] } : null;
}

// The entries matching a query, in menu order: entries with a title (in
// either language) or an extra word that starts with it come first, then
// those whose words contain it.
export function slashEntries(query) {
  const q = query.toLowerCase();
  if (!q) return SLASH;
  const text = (e) => `${TEXTS.en[e.key]} ${TEXTS.zh[e.key]} ${e.words}`.toLowerCase();
  const starts = SLASH.filter((e) => text(e).split(/\s+/).some((w) => w.startsWith(q)) ||
    TEXTS.en[e.key].toLowerCase().startsWith(q) || TEXTS.zh[e.key].startsWith(q));
  const contains = SLASH.filter((e) => !starts.includes(e) && text(e).includes(q));
  return [...starts, ...contains];
}

const CALLOUT = '> [!NOTE]\n> ';

function insertCallout(state) {
  const line = state.doc.lineAt(state.selection.main.head);
  const rest = line.text;
  const insert = CALLOUT + rest;
  return { changes: { from: line.from, to: line.to, insert }, selection: { anchor: line.from + insert.length } };
}

function command(state, id) {
  if (/^h[1-6]$/.test(id)) return F.setHeading(state, Number(id[1]));
  if (id === 'ul' || id === 'ol' || id === 'todo' || id === 'quote') return F.toggleBlock(state, id);
  if (id === 'table') return F.insertTable(state);
  if (id === 'callout') return insertCallout(state);
  if (id === 'codeblock') return F.codeBlock(state);
  if (id === 'math') return F.mathBlock(state);
  if (id === 'hr') return F.horizontalRule(state);
  return null;
}

// The transaction spec that replaces "/query" (from..to) with the block:
// one change, so one undo step takes it all back. Where the block leaves no
// selection of its own, the caret goes to the end of its line.
export function slashInsert(state, from, to, id) {
  const cleared = state.update({ changes: { from, to }, selection: { anchor: from } });
  const spec = command(cleared.state, id);
  if (!spec) return null;
  const second = cleared.state.update(spec);
  let selection = second.selection;
  if (!spec.selection) {
    const head = second.changes.mapPos(from, 1);
    selection = EditorSelection.cursor(second.state.doc.lineAt(head).to);
  }
  const changes = ChangeSet.of([], state.doc.length).compose(cleared.changes).compose(second.changes);
  return { changes, selection };
}
