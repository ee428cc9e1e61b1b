// "Tidy up": spacing between Chinese and Latin text, no trailing blanks, at
// most one empty line between blocks. Code blocks and inline code are left
// exactly as they are.

const CJK = '\\u2e80-\\u2eff\\u2f00-\\u2fdf\\u3040-\\u309f\\u30a0-\\u30ff\\u3100-\\u312f\\u3200-\\u32ff\\u3400-\\u4dbf\\u4e00-\\u9fff\\uf900-\\ufaff';
const CJK_THEN_LATIN = new RegExp(`([${CJK}])([A-Za-z0-9@#$%^&*\\-+\\\\=|/])`, 'g');
const LATIN_THEN_CJK = new RegExp(`([A-Za-z0-9~!%&*\\-+\\\\=|;:,.?/])([${CJK}])`, 'g');

function spaceLine(line) {
  // Keep inline code and link targets untouched.
  return line.split(/(`[^`]*`|\]\([^)]*\)|<[^>]+>)/).map((part, i) =>
    (i % 2 ? part : part.replace(CJK_THEN_LATIN, '$1 $2').replace(LATIN_THEN_CJK, '$1 $2'))).join('');
}

export function tidyText(text) {
  const lines = text.split('\n');
  const out = [];
  let fence = null;
  let blank = 0;
  for (const raw of lines) {
    const f = /^ {0,3}(`{3,}|~{3,})/.exec(raw);
    if (fence) {
      out.push(raw);
      if (f && f[1][0] === fence[0] && f[1].length >= fence.length) fence = null;
      continue;
    }
    if (f) { fence = f[1]; out.push(raw); blank = 0; continue; }
    // Two trailing spaces are a Markdown line break; keep exactly those.
    const hardBreak = / {2,}$/.test(raw) && raw.trim() !== '';
    let line = raw.replace(/[ \t]+$/, '');
    if (hardBreak) line += '  ';
    if (line === '') {
      blank++;
      if (blank > 1) continue;
    } else blank = 0;
    out.push(/^ {4}|^\t/.test(line) ? line : spaceLine(line));
  }
  return out.join('\n');
}

// The smallest change that turns `a` into `b` (one replaced span), so the
// editor keeps the caret and the undo step stays small.
export function minimalChange(a, b) {
  if (a === b) return null;
  let s = 0;
  while (s < a.length && s < b.length && a[s] === b[s]) s++;
  let ea = a.length;
  let eb = b.length;
  while (ea > s && eb > s && a[ea - 1] === b[eb - 1]) { ea--; eb--; }
  return { from: s, to: ea, insert: b.slice(s, eb) };
}
