// Long texts in pieces small enough to pass between the page and the export
// worker without holding either up: a few milliseconds of copying each.

// Characters in a piece.
export const PIECE = 1 << 17;

// Where a piece from `from` ends: about `step` characters on, never between
// the two halves of a character (a piece holds at least one character).
function pieceEnd(length, at, from, step) {
  let end = Math.min(length, from + step);
  if (end < length) {
    const last = at(end - 1);
    if (last >= 0xd800 && last <= 0xdbff) end += end - 1 > from ? -1 : 1;
  }
  return end;
}

// The pieces of a text, in order: a string, the editor's document (anything
// with `length` and `sliceString`, read as it is, however it changes
// meanwhile: such a document never changes in place), or a list of strings
// (joined into pieces of about `step` characters).
export function* pieces(text, step = PIECE) {
  if (Array.isArray(text)) {
    let held = [];
    let size = 0;
    for (const part of text) {
      held.push(part);
      size += part.length;
      if (size >= step) {
        // A part as long as a piece goes on as it is.
        yield held.length === 1 ? held[0] : held.join('');
        held = [];
        size = 0;
      }
    }
    if (size) yield held.join('');
    return;
  }
  const whole = typeof text === 'string';
  const length = text.length;
  const at = whole ? (i) => text.charCodeAt(i) : (i) => text.sliceString(i, i + 1).charCodeAt(0);
  for (let from = 0; from < length;) {
    const end = pieceEnd(length, at, from, step);
    yield whole ? text.slice(from, end) : text.sliceString(from, end);
    from = end;
  }
}

// A string's pieces as a list.
export function splitText(text, step = PIECE) {
  return [...pieces(text, step)];
}
