// Markdown formatting commands as plain functions of an editor state: each
// returns a transaction spec (or null when it does not apply), so they can be
// tested without a view and undone as one step.

import { EditorSelection } from '@codemirror/state';
import { syntaxTree } from '@codemirror/language';

const INLINE = {
  bold: ['**', '**'],
  italic: ['*', '*'],
  underline: ['<u>', '</u>'],
  code: ['`', '`'],
  strike: ['~~', '~~'],
  highlight: ['==', '=='],
};

// Wraps every selection range in the marks, or removes them when the range is
// already wrapped (marks just inside or just outside the range). Line breaks
// at the end of a range stay outside the marks: a whole selected line ends
// with one, and a mark before it would not close the emphasis.
export function toggleInline(state, kind) {
  const [open, close] = INLINE[kind];
  return state.changeByRange((range) => {
    const from = range.from;
    let to = range.to;
    while (to > from && state.sliceDoc(to - 1, to) === '\n') to--;
    const text = state.sliceDoc(from, to);
    if (text.length >= open.length + close.length && text.startsWith(open) &&
        text.endsWith(close) && !(kind === 'italic' && text.startsWith('**') && !text.startsWith('***'))) {
      const inner = text.slice(open.length, text.length - close.length);
      return { changes: { from, to, insert: inner },
        range: EditorSelection.range(from, from + inner.length) };
    }
    const before = state.sliceDoc(Math.max(0, from - open.length), from);
    const after = state.sliceDoc(to, to + close.length);
    const boldAround = kind === 'italic' && state.sliceDoc(from - 2, from) === '**' &&
      state.sliceDoc(from - 3, from) !== '***';
    if (before === open && after === close && !boldAround) {
      return { changes: [{ from: from - open.length, to: from }, { from: to, to: to + close.length }],
        range: EditorSelection.range(from - open.length, to - open.length) };
    }
    return { changes: [{ from, insert: open }, { from: to, insert: close }],
      range: EditorSelection.range(from + open.length, to + open.length) };
  });
}

// Marks the parser knows, each closing the node its twin opened.
const PARSED_MARKS = new Set(['EmphasisMark', 'StrikethroughMark', 'CodeMark']);
// Marks it does not: highlights, and the tags that clearing removes.
const TEXT_MARKS = [['==', '=='], ...['u', 'mark', 'b', 'i', 'em', 'strong', 's', 'del'].map((t) => [`<${t}>`, `</${t}>`])];

// The range grown over the marks that enclose exactly it: a word made bold
// keeps its selection inside the marks, which the editor hides there.
function withEnclosingMarks(state, from, to) {
  const tree = syntaxTree(state);
  for (;;) {
    const mark = tree.resolveInner(from, -1);
    const node = mark.parent;
    const close = node?.lastChild;
    if (PARSED_MARKS.has(mark.name) && mark.to === from && node.firstChild?.from === mark.from &&
        close && close !== mark && close.name === mark.name && close.from === to) {
      from = node.from;
      to = node.to;
      continue;
    }
    // Text between marks the parser does not know must start and end with
    // a letter, not a space, or the marks could belong to their neighbours.
    const inner = state.sliceDoc(from, to);
    const pair = /^\S(?:.*\S)?$/s.test(inner) &&
      TEXT_MARKS.find(([open, close]) => state.sliceDoc(from - open.length, from) === open &&
        state.sliceDoc(to, to + close.length) === close);
    if (!pair) return { from, to };
    from -= pair[0].length;
    to += pair[1].length;
  }
}

// Removes inline marks from the selected text, and from around it when they
// enclose just the selection.
export function clearInline(state) {
  return state.changeByRange((sel) => {
    if (sel.empty) return { range: sel };
    const range = withEnclosingMarks(state, sel.from, sel.to);
    const text = state.sliceDoc(range.from, range.to);
    const plain = text
      .replace(/<\/?(u|mark|b|i|em|strong|s|del)>/g, '')
      .replace(/(\*\*|__|~~|==)(.+?)\1/gs, '$2')
      .replace(/(\*|_)(.+?)\1/gs, '$2')
      .replace(/`([^`]*)`/g, '$1');
    return { changes: { from: range.from, to: range.to, insert: plain },
      range: EditorSelection.range(range.from, range.from + plain.length) };
  });
}

const URLISH = /^(https?:\/\/|mailto:|www\.)\S+$/i;

export function insertLink(state) {
  return state.changeByRange((range) => {
    const text = state.sliceDoc(range.from, range.to);
    if (URLISH.test(text)) {
      const insert = `[](${text})`;
      return { changes: { from: range.from, to: range.to, insert },
        range: EditorSelection.cursor(range.from + 1) };
    }
    const insert = `[${text}]()`;
    const pos = range.from + text.length + 3;
    return { changes: { from: range.from, to: range.to, insert },
      range: text ? EditorSelection.cursor(pos) : EditorSelection.cursor(range.from + 1) };
  });
}

export function insertImage(state, ref, alt = '') {
  const { from, to } = state.selection.main;
  const label = alt || state.sliceDoc(from, to);
  const insert = `![${label}](${ref.includes(' ') ? `<${ref}>` : ref})`;
  return { changes: { from, to, insert }, selection: { anchor: from + insert.length } };
}

function selectedLines(state) {
  const seen = new Set();
  const lines = [];
  for (const r of state.selection.ranges) {
    let pos = r.from;
    const end = r.to > r.from && state.doc.lineAt(r.to).from === r.to ? r.to - 1 : r.to;
    for (;;) {
      const line = state.doc.lineAt(pos);
      if (!seen.has(line.number)) { seen.add(line.number); lines.push(line); }
      if (line.to >= end) break;
      pos = line.to + 1;
    }
  }
  return lines;
}

const HEADING = /^ {0,3}(#{1,6})(?:[ \t]+|$)/;

export function headingLevel(text) {
  const m = HEADING.exec(text);
  return m ? m[1].length : 0;
}

function withHeading(text, level) {
  const rest = text.replace(HEADING, '');
  return level > 0 ? '#'.repeat(level) + ' ' + rest : rest;
}

// Sets the heading level of the selected lines (0 makes them paragraphs).
export function setHeading(state, level) {
  const changes = selectedLines(state).map((line) => ({
    from: line.from, to: line.to, insert: withHeading(line.text, level),
  }));
  return { changes };
}

// "hUp" makes headings more important (h3 → h2; a paragraph becomes h6);
// "hDown" the reverse (h6 becomes a paragraph).
export function shiftHeading(state, up) {
  const changes = selectedLines(state).map((line) => {
    const l = headingLevel(line.text);
    let next;
    if (up) next = l === 0 ? 6 : Math.max(1, l - 1);
    else next = l === 0 ? 0 : l === 6 ? 0 : l + 1;
    return { from: line.from, to: line.to, insert: withHeading(line.text, next) };
  });
  return { changes };
}

const PREFIX = {
  ul: { re: /^(\s*)[-*+][ \t]+(?!\[[ xX]\][ \t])/, make: () => '- ' },
  ol: { re: /^(\s*)\d+[.)][ \t]+/, make: (i) => `${i + 1}. ` },
  todo: { re: /^(\s*)[-*+][ \t]+\[[ xX]\][ \t]+/, make: () => '- [ ] ' },
  quote: { re: /^(\s*)>[ \t]?/, make: () => '> ' },
};
const ANY_PREFIX = /^(\s*)(?:[-*+][ \t]+\[[ xX]\][ \t]+|[-*+][ \t]+|\d+[.)][ \t]+)/;

// Toggles a block prefix on the selected lines: when every non-empty line
// already has it, it is removed; otherwise every line gets it (replacing
// another list marker).
export function toggleBlock(state, kind) {
  const spec = PREFIX[kind];
  const lines = selectedLines(state).filter((l, _, all) => all.length === 1 || l.text.trim() !== '');
  const all = lines.every((l) => spec.re.test(l.text));
  const changes = lines.map((line, i) => {
    let text = line.text;
    if (all) {
      text = text.replace(spec.re, '$1');
    } else {
      if (kind !== 'quote') text = text.replace(ANY_PREFIX, '$1');
      else text = text.replace(PREFIX.quote.re, '$1');
      const indent = /^\s*/.exec(text)[0];
      text = indent + spec.make(i) + text.slice(indent.length);
    }
    return { from: line.from, to: line.to, insert: text };
  });
  return { changes };
}

const UNIT = '    ';

export function indentLines(state, more) {
  const changes = [];
  for (const line of selectedLines(state)) {
    if (more) changes.push({ from: line.from, insert: UNIT });
    else {
      const m = /^( {1,4}|\t)/.exec(line.text);
      if (m) changes.push({ from: line.from, to: line.from + m[0].length });
    }
  }
  return changes.length ? { changes } : null;
}

// Puts a block on lines of its own around the selection or the caret.
function insertBlock(state, open, close, placeholder = '') {
  const { from, to } = state.selection.main;
  const first = state.doc.lineAt(from);
  const last = state.doc.lineAt(to);
  const body = from === to ? placeholder : state.sliceDoc(first.from, last.to);
  const start = from === to ? from : first.from;
  const end = from === to ? to : last.to;
  const lead = start > 0 && state.sliceDoc(start - 1, start) !== '\n' ? '\n' : '';
  const tail = end < state.doc.length && state.sliceDoc(end, end + 1) !== '\n' ? '\n' : '';
  const insert = `${lead}${open}\n${body}\n${close}${tail}`;
  const cursor = start + lead.length + open.length + 1;
  return {
    changes: { from: start, to: end, insert },
    selection: EditorSelection.range(cursor, cursor + body.length),
  };
}

export function codeBlock(state) { return insertBlock(state, '```', '```'); }
export function mathBlock(state) { return insertBlock(state, '$$', '$$'); }

export function insertLineBlock(state, text) {
  const { from, to } = state.selection.main;
  const line = state.doc.lineAt(to);
  const atEmpty = line.text.trim() === '' && from === to;
  const pos = atEmpty ? line.from : line.to;
  const insert = atEmpty ? text : `\n\n${text}`;
  const end = pos + insert.length;
  const needsNext = end >= state.doc.length || state.sliceDoc(end, end + 1) !== '\n';
  return {
    changes: { from: pos, to: atEmpty ? line.to : pos, insert: insert + (needsNext ? '\n' : '') },
    selection: { anchor: end + (needsNext ? 1 : 0) },
  };
}

export function horizontalRule(state) { return insertLineBlock(state, '---'); }
export function tableOfContents(state) { return insertLineBlock(state, '[TOC]'); }

export function insertTable(state, cols = 3, rows = 2) {
  const head = '| ' + Array.from({ length: cols }, (_, i) => `Column ${i + 1}`).join(' | ') + ' |';
  const rule = '|' + Array.from({ length: cols }, () => ' --- ').join('|') + '|';
  const row = '|' + Array.from({ length: cols }, () => '   ').join('|') + '|';
  const text = [head, rule, ...Array.from({ length: rows }, () => row)].join('\n');
  const spec = insertLineBlock(state, text);
  const start = spec.selection.anchor - (spec.changes.insert.endsWith('\n') ? 1 : 0) - text.length;
  spec.selection = EditorSelection.range(start + 2, start + 2 + 'Column 1'.length);
  return spec;
}

// Adds a footnote reference at the caret and its definition at the end.
export function insertFootnote(state) {
  const text = state.doc.toString();
  let n = 1;
  while (text.includes(`[^${n}]`)) n++;
  const { to } = state.selection.main;
  const ref = `[^${n}]`;
  const end = state.doc.length;
  const sep = text.endsWith('\n\n') ? '' : text.endsWith('\n') ? '\n' : '\n\n';
  const def = `${sep}[^${n}]: `;
  return {
    changes: [{ from: to, insert: ref }, { from: end, insert: def }],
    selection: { anchor: end + ref.length + def.length },
  };
}

export function selectLine(state) {
  const ranges = state.selection.ranges.map((r) => {
    const a = state.doc.lineAt(r.from);
    const b = state.doc.lineAt(r.to);
    return EditorSelection.range(a.from, Math.min(state.doc.length, b.to + (r.to > b.from || r.empty ? 1 : 0)));
  });
  return { selection: EditorSelection.create(ranges, state.selection.mainIndex) };
}

export function selectWord(state) {
  const ranges = state.selection.ranges.map((r) => {
    const w = state.wordAt(r.head);
    return w ?? r;
  });
  return { selection: EditorSelection.create(ranges, state.selection.mainIndex) };
}

// Ticks or unticks the task item whose marker ("[ ]", "[x]") starts at or
// contains pos. Null when there is no marker there.
export function toggleTask(state, pos) {
  const line = state.doc.lineAt(pos);
  const m = /^(\s*(?:>[ \t]?)*\s*(?:[-*+]|\d+[.)])[ \t]+)\[([ xX])\]/.exec(line.text);
  if (!m) return null;
  const at = line.from + m[1].length + 1;
  if (pos < at - 1 || pos > at + 2) return null;
  return { changes: { from: at, to: at + 1, insert: m[2] === ' ' ? 'x' : ' ' } };
}
