// Finding a passage again: an anchor keeps the passage's text, its position
// and a little of the text on either side, so the passage is found after the
// document changed before it (the position is stale), around it (the context
// changed) or elsewhere (the file was edited outside the program).

const CONTEXT = 32;
const MAX_HITS = 2000;

// `doc` is a string or an editor document (a CodeMirror Text), which is
// only sliced where the anchor lies, never flattened.
const sliceOf = (doc, from, to) => (typeof doc === 'string' ? doc.slice(from, to) : doc.sliceString(from, Math.min(to, doc.length)));

export function makeAnchor(doc, from, to, context = CONTEXT) {
  return {
    pos: from,
    text: sliceOf(doc, from, to),
    before: sliceOf(doc, Math.max(0, from - context), from),
    after: sliceOf(doc, to, to + context),
  };
}

// The passage's range when it still stands at its stored position with its
// surroundings, as after edits the page made itself; else null. Cheap on an
// editor document of any size.
export function foundAt(doc, anchor) {
  const text = typeof anchor?.text === 'string' ? anchor.text : '';
  const pos = anchor?.pos;
  if (!text || !Number.isInteger(pos) || pos < 0 || pos + text.length > doc.length) return null;
  const a = makeAnchor(doc, pos, pos + text.length, 0);
  if (a.text !== text) return null;
  const before = typeof anchor.before === 'string' ? anchor.before : '';
  const after = typeof anchor.after === 'string' ? anchor.after : '';
  if (sliceOf(doc, pos - before.length, pos) !== before || sliceOf(doc, pos + text.length, pos + text.length + after.length) !== after) return null;
  return { from: pos, to: pos + text.length };
}

function commonSuffix(a, b) {
  let n = 0;
  while (n < a.length && n < b.length && a[a.length - 1 - n] === b[b.length - 1 - n]) n++;
  return n;
}

function commonPrefix(a, b) {
  let n = 0;
  while (n < a.length && n < b.length && a[n] === b[n]) n++;
  return n;
}

function occurrences(doc, needle) {
  const out = [];
  if (!needle) return out;
  for (let i = doc.indexOf(needle); i >= 0 && out.length < MAX_HITS; i = doc.indexOf(needle, i + 1)) out.push(i);
  return out;
}

// The range of the passage in `doc`, or null when it cannot be found. Of
// several copies of the passage the one whose surroundings match best wins,
// then the one nearest the old position.
export function locate(doc, anchor) {
  const text = typeof anchor?.text === 'string' ? anchor.text : '';
  const before = typeof anchor?.before === 'string' ? anchor.before : '';
  const after = typeof anchor?.after === 'string' ? anchor.after : '';
  const pos = typeof anchor?.pos === 'number' && anchor.pos >= 0 ? anchor.pos : null;
  const near = (i) => (pos == null ? 0 : Math.abs(i - pos));

  let best = null;
  for (const i of occurrences(doc, text)) {
    const score = commonSuffix(doc.slice(Math.max(0, i - before.length), i), before) +
      commonPrefix(doc.slice(i + text.length, i + text.length + after.length), after);
    if (!best || score > best.score || (score === best.score && near(i) < near(best.i))) best = { i, score };
  }
  if (best) return { from: best.i, to: best.i + text.length };

  // The passage itself was rewritten: what now stands between its old
  // surroundings, when both are still there and not too far apart.
  if (before.length >= 8 && after.length >= 8) {
    const limit = text.length * 3 + 400;
    let found = null;
    for (const b of occurrences(doc, before)) {
      const start = b + before.length;
      const a = doc.indexOf(after, start);
      if (a < 0 || a - start > limit) continue;
      if (!found || near(start) < near(found.from)) found = { from: start, to: a };
    }
    if (found) return found;
  }
  // A bare position (a note on no text at all) stays where it was.
  if (!text && pos != null) return { from: Math.min(pos, doc.length), to: Math.min(pos, doc.length) };
  return null;
}

// The parts of `current` that are still `original` word for word: offsets in
// `current`, joined across the spaces between kept words. Long texts fall
// back to comparing the words as a set, which keeps the work bounded.
export function unchangedSpans(current, original) {
  const words = (s) => [...s.matchAll(/\S+/g)].map((m) => ({ w: m[0], a: m.index, b: m.index + m[0].length }));
  const cur = words(current);
  const orig = words(original).map((x) => x.w);
  if (!cur.length || !orig.length) return [];
  let keep;
  if (cur.length * orig.length <= 4e6) {
    // Longest common subsequence of the two word lists.
    const n = cur.length;
    const m = orig.length;
    const len = Array.from({ length: n + 1 }, () => new Uint32Array(m + 1));
    for (let i = n - 1; i >= 0; i--) {
      for (let j = m - 1; j >= 0; j--) {
        len[i][j] = cur[i].w === orig[j] ? len[i + 1][j + 1] + 1 : Math.max(len[i + 1][j], len[i][j + 1]);
      }
    }
    keep = new Array(n).fill(false);
    for (let i = 0, j = 0; i < n && j < m;) {
      if (cur[i].w === orig[j]) { keep[i] = true; i++; j++; } else if (len[i + 1][j] >= len[i][j + 1]) i++; else j++;
    }
  } else {
    const set = new Set(orig);
    keep = cur.map((x) => set.has(x.w));
  }
  const spans = [];
  for (let i = 0; i < cur.length; i++) {
    if (!keep[i]) continue;
    const last = spans[spans.length - 1];
    if (last && keep[i - 1] && /^\s*$/.test(current.slice(last[1], cur[i].a))) last[1] = cur[i].b;
    else spans.push([cur[i].a, cur[i].b]);
  }
  return spans;
}

// Paragraphs of a deletion worth keeping as cuts. `doc` is the text before
// the change (a CodeMirror Text), [from, to) the deleted range. A deletion
// counts when it takes away at least one whole paragraph that holds text:
// finishing a sentence with backspace or removing a few words does not.
// Answers the deleted text without its surrounding blank lines, or null.
export function cutOf(doc, from, to) {
  if (to <= from) return null;
  const first = doc.lineAt(from).number;
  const last = doc.lineAt(to).number;
  let whole = false;
  for (let n = first; n <= last && !whole;) {
    const line = doc.line(n);
    if (!line.text.trim()) { n++; continue; }
    // The paragraph holding line n: non-blank lines around it.
    let a = n;
    let b = n;
    while (a > 1 && doc.line(a - 1).text.trim()) a--;
    while (b < doc.lines && doc.line(b + 1).text.trim()) b++;
    const pFrom = doc.line(a).from + (doc.line(a).text.length - doc.line(a).text.trimStart().length);
    const pTo = doc.line(b).from + doc.line(b).text.trimEnd().length;
    if (from <= pFrom && to >= pTo) whole = true;
    n = b + 1;
  }
  if (!whole) return null;
  const text = doc.sliceString(from, to).replace(/^(?:[ \t]*\n)+/, '').replace(/(?:\n[ \t]*)+$/, '');
  return text.trim() ? text : null;
}
