// The title of a document: its first heading, without the Markdown marks.
// Used for the window title and for naming new documents after their text.

const ATX = /^ {0,3}(#{1,6})[ \t]+(.*?)(?:[ \t]+#+)?[ \t]*$/;
const SETEXT = /^ {0,3}(=+|-+)[ \t]*$/;

export function plainInline(s) {
  return s
    .replace(/!\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/\[\^[^\]]*\]/g, '')
    .replace(/(\*\*|__|~~|==)(.+?)\1/g, '$2')
    .replace(/(\*|_)(.+?)\1/g, '$2')
    .replace(/`([^`]*)`/g, '$1')
    .replace(/<[^>]+>/g, '')
    .trim();
}

// A title is looked for in this many lines from the top.
const TITLE_LINES = 400;

export function titleOf(text) {
  const lines = text.split('\n', TITLE_LINES);
  let fence = null;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    const f = /^ {0,3}(`{3,}|~{3,})/.exec(line);
    if (f) {
      if (!fence) fence = f[1][0];
      else if (f[1][0] === fence) fence = null;
      continue;
    }
    if (fence) continue;
    const m = ATX.exec(line);
    if (m) {
      const t = plainInline(m[2]);
      if (t) return t;
      continue;
    }
    if (i + 1 < lines.length && line.trim() && SETEXT.test(lines[i + 1]) &&
        !/^ {0,3}([-*+]|\d+[.)])\s/.test(line)) {
      const t = plainInline(line);
      if (t) return t;
    }
  }
  return '';
}

// The title of an editor document (a CodeMirror Text), reading only the lines
// a title is looked for in: never the whole text.
export function titleOfDoc(doc) {
  return titleOf(doc.sliceString(0, doc.line(Math.min(doc.lines, TITLE_LINES)).to));
}

// A name that is not valid UTF-8 comes from the native side with each stray
// byte as a pair of noncharacters, which the page hands back unchanged; shown
// to the writer, such a byte is U+FFFD.
export function shownName(text) {
  return text.replace(/[\uFDD0-\uFDD7][\uFDE0-\uFDEF]/g, '\uFFFD');
}

export function baseName(path) {
  if (!path) return '';
  const i = path.lastIndexOf('/');
  return i < 0 ? path : path.slice(i + 1);
}

export function dirName(path) {
  const i = path.lastIndexOf('/');
  return i <= 0 ? '/' : path.slice(0, i);
}

export function stem(path) {
  const b = baseName(path);
  const i = b.lastIndexOf('.');
  return i > 0 ? b.slice(0, i) : b;
}

// `p` lies at or below `root` (plain text test, like the folder services).
export function isAtOrUnder(p, root) {
  return p === root || p.startsWith(root.endsWith('/') ? root : root + '/');
}

// The path `p` after `from` moved to `to`, or null when `p` is not affected.
export function movedPath(p, from, to) {
  if (!p || !from) return null;
  if (p === from) return to;
  if (p.startsWith(from + '/')) return to + p.slice(from.length);
  return null;
}
