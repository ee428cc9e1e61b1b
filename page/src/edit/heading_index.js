// Where the headings of the whole text are, for their numbers. The syntax
// tree will not do: in a large document it covers only a window around the
// view (window_parse.js), and a number counts every heading above it. So the
// lines are scanned instead, with the block rules that decide what is a
// heading: ATX ("# Title") and setext ("Title" over "===" or "---")
// headings, at the top level or after quote and list markers on the same
// line, never inside fenced code, indented code or HTML comments and
// similar blocks. The scan keeps the headings and those blocks, and after
// an edit scans again only from the paragraph before it to the first line
// after it where the scan is back in step with what it found before.

// What a line leaves the scan in: outside any paragraph, inside one that
// began at a position (>= 0), or continuing a quote or a list item, whose
// text can never carry a setext underline.
const NONE = -1;
const LAZY = -2;

const ATX = /^(#{1,6})(?:[ \t]|$)/;
const FENCE = /^(`{3,}|~{3,})(.*)$/;
const SETEXT = /^(=+|-+)[ \t]*$/;
const BREAK = /^([-*_])(?:[ \t]*\1){2,}[ \t]*$/;
// A quote or list marker before the rest of the line, possibly several.
const MARKERS = /^(?:>[ \t]?|(?:[-+*]|\d{1,9}[.)])(?:[ \t]+|$))+/;
const BULLET = /^(?:[-+*]|(\d{1,9})[.)])([ \t]+|$)(.*)$/;
// HTML blocks that run to an end marker, blank lines included.
const HTML_BLOCKS = [
  [/^<(?:script|pre|style|textarea)(?:[\s>]|$)/i, /<\/(?:script|pre|style|textarea)>/i],
  [/^<!--/, /-->/],
  [/^<\?/, /\?>/],
  [/^<![A-Za-z]/, />/],
  [/^<!\[CDATA\[/, /\]\]>/],
];

function indentOf(text) {
  let col = 0;
  let i = 0;
  for (; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 32) col++;
    else if (c === 9) col += 4 - (col % 4);
    else break;
  }
  return { col, i };
}

const isBlank = (text) => /^[ \t]*$/.test(text);

// The index: the position (a line start) and level of each heading, and
// where each code or HTML block starts and ends (the end of its last line;
// an unclosed one runs to the end of the text), all in text order. Plain
// arrays of numbers, so that moving them along after an edit is cheap.
const emptyIndex = () => ({ at: [], level: [], from: [], to: [] });

// The scan itself, one line at a time, adding to an index.
class Scanner {
  constructor(found) {
    this.found = found;
    this.block = null;  // the open block: { from, end(text) }
    this.para = NONE;
  }

  heading(pos, level) {
    this.found.at.push(pos);
    this.found.level.push(level);
  }

  blockOf(from, to) {
    this.found.from.push(from);
    this.found.to.push(to);
  }

  // Whether the scan is where it is after a blank line, wherever it began.
  get neutral() { return this.block === null && this.para === NONE; }

  // Ends an open block with the text (at `end`).
  finish(end) {
    if (this.block) this.blockOf(this.block.from, end);
    this.block = null;
  }

  line(text, from) {
    const to = from + text.length;
    if (this.block) {
      if (this.block.end(text)) this.finish(to);
      return;
    }
    // Most lines are prose: a letter first makes a paragraph line.
    const c0 = text.charCodeAt(0);
    if ((c0 >= 97 && c0 <= 122) || (c0 >= 65 && c0 <= 90) || c0 > 127) {
      if (this.para === NONE) this.para = from;
      return;
    }
    if (isBlank(text)) { this.para = NONE; return; }
    const { col, i } = indentOf(text);
    // Indented code, or more of the paragraph above.
    if (col >= 4) return;
    const rest = i ? text.slice(i) : text;
    const c = rest.charCodeAt(0);

    if (c === 35 /* # */) {
      const m = ATX.exec(rest);
      if (m) { this.heading(from, m[1].length); this.para = NONE; return; }
    } else if (c === 96 /* ` */ || c === 126 /* ~ */) {
      const m = FENCE.exec(rest);
      if (m && !(c === 96 && m[2].includes('`'))) {
        const ch = m[1][0];
        const n = m[1].length;
        this.block = { from, end: (t) => closesFence(t, ch, n) };
        this.para = NONE;
        return;
      }
    } else if (c === 60 /* < */) {
      for (const [start, end] of HTML_BLOCKS) {
        if (!start.test(rest)) continue;
        this.para = NONE;
        if (!end.test(rest)) this.block = { from, end: (t) => end.test(t) };
        else this.blockOf(from, to);
        return;
      }
    }
    if ((c === 61 /* = */ || c === 45 /* - */) && this.para >= 0 && SETEXT.test(rest)) {
      this.heading(this.para, c === 61 ? 1 : 2);
      this.para = NONE;
      return;
    }
    if ((c === 45 || c === 42 /* * */ || c === 95 /* _ */) && BREAK.test(rest)) { this.para = NONE; return; }
    if (c === 62 /* > */ || c === 45 || c === 42 || c === 43 /* + */ || (c >= 48 && c <= 57)) {
      const marked = this.markers(rest);
      if (marked !== null) {
        const m = ATX.exec(marked);
        if (m) this.heading(from, m[1].length);
        this.para = m ? NONE : LAZY;
        return;
      }
    }
    if (this.para === NONE) this.para = from;
  }

  // The rest of a line after its quote and list markers, or null when it
  // has none, or when what looks like one only continues the paragraph
  // above (a list interrupts a paragraph only with an item that has text,
  // and an ordered one only when it starts at 1).
  markers(rest) {
    const m = MARKERS.exec(rest);
    if (!m) return null;
    if (this.para >= 0 && rest.charCodeAt(0) !== 62) {
      const b = BULLET.exec(rest);
      if (!b || isBlank(b[3]) || (b[1] !== undefined && Number(b[1]) !== 1)) return null;
    }
    return rest.slice(m[0].length).replace(/^ {0,3}/, '');
  }
}

function closesFence(text, ch, n) {
  const { col, i } = indentOf(text);
  if (col >= 4) return false;
  let k = i;
  while (k < text.length && text[k] === ch) k++;
  return k - i >= n && isBlank(text.slice(k));
}

// Scans the lines of `doc` from the line start `from`, with the scan in its
// neutral state there, until the end of the text or until `stop(from, text,
// scanner)` says the scan may end after that line. Answers what it found
// and the position after the last line scanned.
function scan(doc, from, stop = () => false) {
  const found = emptyIndex();
  const s = new Scanner(found);
  let pos = from;
  let end = doc.length + 1;
  const iter = doc.iterLines(doc.lineAt(from).number);
  for (let r = iter.next(); !r.done; r = iter.next()) {
    const text = r.value;
    s.line(text, pos);
    const next = pos + text.length + 1;
    if (stop(pos, text, s)) { end = next; break; }
    pos = next;
  }
  if (end > doc.length) s.finish(doc.length);
  return { found, end };
}

// The index of the first number of the sorted `list` that is at least `pos`.
function lowerBound(list, pos) {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (list[mid] < pos) lo = mid + 1; else hi = mid;
  }
  return lo;
}

// The block (its index) that holds the line starting at `pos`, or -1.
function blockAt(index, pos) {
  const i = lowerBound(index.from, pos + 1) - 1;
  return i >= 0 && index.to[i] >= pos ? i : -1;
}

// Whether the scan was neutral after the line [from, to], whatever came
// before it: the line ends a block, or is outside any and blank or a
// heading of its own.
function settlesAfter(index, from, to, text) {
  const b = blockAt(index, from);
  if (b >= 0) return index.to[b] === to;
  if (isBlank(text)) return true;
  const { col, i } = indentOf(text);
  return col < 4 && ATX.test(text.slice(i));
}

// The headings and blocks of a whole text.
export function indexHeadings(doc) {
  return scan(doc, 0).found;
}

// The index of `index` (of the text before `tr`) for the text after it.
export function updateHeadings(index, tr) {
  if (!tr.docChanged) return index;
  let fromA = Infinity;
  let toB = -1;
  tr.changes.iterChangedRanges((fa, ta, fb, tb) => {
    fromA = Math.min(fromA, fa);
    toB = Math.max(toB, tb);
  });
  const old = tr.startState.doc;
  const doc = tr.state.doc;
  const delta = doc.length - old.length;

  // Back to a line where the scan was neutral before the edit: the start of
  // a block the edit is in, then up past the paragraph it belongs to.
  let start = old.lineAt(fromA).from;
  const around = blockAt(index, start);
  if (around >= 0) start = Math.min(start, index.from[around]);
  while (start > 0) {
    const prev = old.lineAt(start - 1);
    if (settlesAfter(index, prev.from, prev.to, prev.text)) break;
    start = prev.from;
  }

  // Forward past the edit, to a line after which both the new scan and the
  // old one are neutral: from there on the old index holds, moved along.
  const { found, end } = scan(doc, start, (from, text, s) => {
    if (from <= toB || !s.neutral) return false;
    const oldFrom = from - delta;
    return settlesAfter(index, oldFrom, oldFrom + text.length, text);
  });
  const oldEnd = end > doc.length ? old.length + 1 : end - delta;

  // Everything the old index had from `start` to `oldEnd` gives way to what
  // was found; what follows moves along by `delta`.
  const splice = (keys, values, fresh, freshValues, moved) => {
    const a = lowerBound(keys, start);
    const b = lowerBound(keys, oldEnd);
    return [
      keys.slice(0, a).concat(fresh, keys.slice(b).map((p) => p + delta)),
      values.slice(0, a).concat(freshValues, moved ? values.slice(b).map((p) => p + delta) : values.slice(b)),
    ];
  };
  const [at, level] = splice(index.at, index.level, found.at, found.level, false);
  const [from, to] = splice(index.from, index.to, found.from, found.to, true);
  return { at, level, from, to };
}
