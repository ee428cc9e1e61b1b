// Footnotes as the editor writes them: a reference "[^1]" in the text and a
// definition line "[^1]: text" (indented lines continue it). Definitions are
// taken out of the text so the rest parses as ordinary Markdown.

const DEF = /^ {0,3}\[\^([^\]\s]+)\]:[ \t]?(.*)$/;
const FENCE = /^ {0,3}(`{3,}|~{3,})/;

export function splitFootnotes(text) {
  const lines = text.split('\n');
  const keep = [];
  const notes = new Map();
  let fence = null;
  let current = null;
  for (const line of lines) {
    const f = FENCE.exec(line);
    if (f && !current) {
      if (!fence) fence = f[1][0];
      else if (f[1][0] === fence) fence = null;
      keep.push(line);
      continue;
    }
    if (fence) { keep.push(line); continue; }
    const d = DEF.exec(line);
    if (d) {
      current = d[1];
      if (!notes.has(current)) notes.set(current, d[2]);
      continue;
    }
    if (current && /^(?: {4}|\t)/.test(line)) {
      notes.set(current, `${notes.get(current)}\n${line.replace(/^(?: {4}|\t)/, '')}`);
      continue;
    }
    current = null;
    keep.push(line);
  }
  return { body: keep.join('\n'), notes };
}

// An inline rule for markdown-it: "[^label]" becomes a footnote_ref token
// when the label has a definition.
export function footnoteRule(notes) {
  return (state, silent) => {
    const src = state.src;
    const start = state.pos;
    if (src[start] !== '[' || src[start + 1] !== '^') return false;
    const end = src.indexOf(']', start + 2);
    if (end < 0) return false;
    const label = src.slice(start + 2, end);
    if (!notes.has(label)) return false;
    if (!silent) state.push('footnote_ref', '', 0).meta = { label };
    state.pos = end + 1;
    return true;
  };
}
