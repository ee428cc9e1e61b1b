// GFM tables around the caret: finding them, and the row, column and
// alignment commands of the context menu. A changed table is written back
// aligned, as one change.

const ROW = /^\s*\|?.*\|.*$/;
const RULE = /^\s*\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)*\|?\s*$/;

export function splitRow(text) {
  let s = text.trim();
  if (s.startsWith('|')) s = s.slice(1);
  if (s.endsWith('|') && !s.endsWith('\\|')) s = s.slice(0, -1);
  const cells = [];
  let cur = '';
  let code = false;
  for (let i = 0; i < s.length; i++) {
    const c = s[i];
    if (c === '\\' && s[i + 1] === '|') { cur += '\\|'; i++; continue; }
    if (c === '`') code = !code;
    if (c === '|' && !code) { cells.push(cur.trim()); cur = ''; continue; }
    cur += c;
  }
  cells.push(cur.trim());
  return cells;
}

function alignOf(cell) {
  const l = cell.startsWith(':');
  const r = cell.endsWith(':');
  return l && r ? 'center' : r ? 'right' : l ? 'left' : '';
}

// The table that holds line `lineNo` (1-based), or null.
export function findTable(doc, pos) {
  const at = doc.lineAt(pos);
  if (!ROW.test(at.text)) return null;
  let first = at.number;
  while (first > 1 && ROW.test(doc.line(first - 1).text) && doc.line(first - 1).text.trim()) first--;
  let last = at.number;
  while (last < doc.lines && ROW.test(doc.line(last + 1).text) && doc.line(last + 1).text.trim()) last++;
  if (last - first < 1 || !RULE.test(doc.line(first + 1).text)) return null;
  const rows = [];
  for (let n = first; n <= last; n++) if (n !== first + 1) rows.push(splitRow(doc.line(n).text));
  const aligns = splitRow(doc.line(first + 1).text).map(alignOf);
  const cols = Math.max(aligns.length, ...rows.map((r) => r.length));
  for (const r of rows) while (r.length < cols) r.push('');
  while (aligns.length < cols) aligns.push('');
  const caretLine = at.number;
  const row = caretLine === first ? 0 : caretLine === first + 1 ? 0 : caretLine - first - 1;
  const before = doc.sliceString(at.from, pos);
  let col = splitRow(before + 'x').length - 1;
  if (!before.trim().startsWith('|') && before.trim() !== '') col = Math.max(0, col);
  col = Math.min(Math.max(0, col), cols - 1);
  return { from: doc.line(first).from, to: doc.line(last).to, rows, aligns, row, col, cols };
}

function width(s) {
  let w = 0;
  for (const ch of s) w += /[\u1100-\u115f\u2e80-\ua4cf\uac00-\ud7a3\uf900-\ufaff\ufe30-\ufe4f\uff00-\uff60\uffe0-\uffe6]/.test(ch) ? 2 : 1;
  return w;
}

export function formatTable({ rows, aligns }) {
  const cols = aligns.length;
  const widths = Array.from({ length: cols }, (_, c) =>
    Math.max(3, ...rows.map((r) => width(r[c] ?? ''))));
  const padCell = (s, c) => {
    const gap = widths[c] - width(s);
    if (aligns[c] === 'right') return ' '.repeat(gap) + s;
    if (aligns[c] === 'center') return ' '.repeat(gap >> 1) + s + ' '.repeat(gap - (gap >> 1));
    return s + ' '.repeat(gap);
  };
  const line = (r) => '| ' + r.map((s, c) => padCell(s ?? '', c)).join(' | ') + ' |';
  const rule = '| ' + aligns.map((a, c) => {
    const w = widths[c];
    if (a === 'center') return ':' + '-'.repeat(w - 2) + ':';
    if (a === 'right') return '-'.repeat(w - 1) + ':';
    if (a === 'left') return ':' + '-'.repeat(w - 1);
    return '-'.repeat(w);
  }).join(' | ') + ' |';
  return [line(rows[0]), rule, ...rows.slice(1).map(line)].join('\n');
}

// Runs "table:…" on the table at the caret; null when the caret is not in one.
export function tableCommand(state, cmd) {
  const t = findTable(state.doc, state.selection.main.head);
  if (!t) return null;
  let { rows, aligns, row, col } = t;
  rows = rows.map((r) => r.slice());
  aligns = aligns.slice();
  const empty = () => Array.from({ length: aligns.length }, () => '');
  switch (cmd) {
    case 'table:rowAbove': {
      const at = Math.max(1, row); // never above the header
      rows.splice(at, 0, empty()); row = at; break;
    }
    case 'table:rowBelow': rows.splice(row + 1, 0, empty()); row += 1; break;
    case 'table:colLeft':
      rows.forEach((r) => r.splice(col, 0, '')); aligns.splice(col, 0, ''); break;
    case 'table:colRight':
      rows.forEach((r) => r.splice(col + 1, 0, '')); aligns.splice(col + 1, 0, ''); col += 1; break;
    case 'table:rowDelete':
      if (row === 0 || rows.length <= 2) {
        if (row === 0) return null;
        rows[row] = empty();
      } else { rows.splice(row, 1); row = Math.min(row, rows.length - 1); }
      break;
    case 'table:colDelete':
      if (aligns.length <= 1) return null;
      rows.forEach((r) => r.splice(col, 1)); aligns.splice(col, 1); col = Math.min(col, aligns.length - 1); break;
    case 'table:align:left': aligns[col] = 'left'; break;
    case 'table:align:center': aligns[col] = 'center'; break;
    case 'table:align:right': aligns[col] = 'right'; break;
    default: return null;
  }
  const text = formatTable({ rows, aligns });
  // Caret: start of the target cell's text.
  const lines = text.split('\n');
  const lineIdx = row === 0 ? 0 : row + 1;
  let off = 0;
  for (let i = 0; i < lineIdx; i++) off += lines[i].length + 1;
  const cells = lines[lineIdx].split(' | ');
  let inLine = 2;
  for (let c = 0; c < col; c++) inLine += cells[c].replace(/^\| /, '').length + 3;
  return {
    changes: { from: t.from, to: t.to, insert: text },
    selection: { anchor: t.from + off + inLine },
  };
}

export function inTable(state) {
  return findTable(state.doc, state.selection.main.head) !== null;
}

// The cells of a table line, in order: `seg` the stretch between its pipes
// and `text` its text without the spaces around it (an empty cell's text is
// the place after the space that follows its pipe). Offsets in the line.
function cellsOf(line) {
  const pipes = [];
  let code = false;
  for (let i = 0; i < line.length; i++) {
    const c = line[i];
    if (c === '\\') { i++; continue; }
    if (c === '`') code = !code;
    else if (c === '|' && !code) pipes.push(i);
  }
  const start = line.length - line.trimStart().length;
  const end = line.trimEnd().length;
  const bounds = [pipes[0] === start ? pipes.shift() : start - 1, ...pipes];
  if (bounds[bounds.length - 1] !== end - 1 || bounds.length === 1) bounds.push(end);
  const cells = [];
  for (let i = 0; i + 1 < bounds.length; i++) {
    const a = bounds[i] + 1;
    const b = bounds[i + 1];
    const inner = line.slice(a, b);
    const lead = inner.length - inner.trimStart().length;
    const text = inner.trim();
    const from = text ? a + lead : Math.min(a + 1, b);
    cells.push({ seg: [a, b], text: [from, text ? from + text.length : from] });
  }
  return cells;
}

// Tab and Shift+Tab in a table: the next or the previous cell, its text
// selected. Tab in the last cell adds a row and goes to its first cell;
// Shift+Tab in the first stays there. Null outside a table.
export function tableTab(state, dir) {
  const head = state.selection.main.head;
  const t = findTable(state.doc, head);
  if (!t) return null;
  const { doc } = state;
  const first = doc.lineAt(t.from).number;
  const last = doc.lineAt(t.to).number;
  const at = doc.lineAt(head);
  const cells = [];
  // Where the caret stands among the cells; on the rule line it is between
  // the header and the first row.
  let current = null;
  for (let n = first; n <= last; n++) {
    if (n === first + 1) {
      if (n === at.number) current = cells.length - 0.5;
      continue;
    }
    const line = doc.line(n);
    const inLine = cellsOf(line.text);
    inLine.forEach((c, i) => {
      if (n === at.number && current === null && (head - line.from <= c.seg[1] || i === inLine.length - 1))
        current = cells.length;
      cells.push({ from: line.from + c.text[0], to: line.from + c.text[1] });
    });
  }
  const target = dir > 0 ? Math.floor(current) + 1 : Math.ceil(current) - 1;
  if (target < 0) return { selection: { anchor: cells[0].from, head: cells[0].to }, scrollIntoView: true };
  if (target >= cells.length) {
    const row = '|' + '   |'.repeat(t.cols);
    const pos = t.to + 1 + 2;
    return { changes: { from: t.to, insert: '\n' + row }, selection: { anchor: pos }, scrollIntoView: true };
  }
  const c = cells[target];
  return { selection: { anchor: c.from, head: c.to }, scrollIntoView: true };
}
