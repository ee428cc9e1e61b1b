// Snippets expand when the writer types their abbreviation. ";date" and
// ";time" come without text from the native side; the page fills them in.
// A snippet's own text may hold {date} and {time}.

function pad(n) { return String(n).padStart(2, '0'); }

export function dateText(d) {
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

export function timeText(d) {
  return `${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

export function expansionOf(snippet, d = new Date()) {
  let text = snippet.text;
  if (!text) {
    if (snippet.abbr === ';date') return dateText(d);
    if (snippet.abbr === ';time') return timeText(d);
    return null;
  }
  return text.replaceAll('{date}', dateText(d)).replaceAll('{time}', timeText(d));
}

// Keeps the well-formed entries of the list the native side sends.
export function normalizeSnippets(list) {
  if (!Array.isArray(list)) return [];
  return list.filter((s) => s && typeof s.abbr === 'string' && s.abbr !== '' &&
    typeof s.text === 'string');
}

// The snippet whose abbreviation ends `before` (the text just before the
// caret, ending with the character just typed). Longer abbreviations win, and
// an abbreviation that starts with a word character must not be glued to a
// preceding word character ("x;date" still expands, "today" does not expand
// "day").
export function matchSnippet(before, snippets) {
  let best = null;
  for (const s of snippets) {
    if (!before.endsWith(s.abbr)) continue;
    const start = before.length - s.abbr.length;
    if (/^\w/.test(s.abbr) && start > 0 && /\w/.test(before[start - 1])) continue;
    if (!best || s.abbr.length > best.abbr.length) best = s;
  }
  return best;
}
