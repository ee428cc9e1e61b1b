// What live styling does with the Markdown symbols in a stretch of the text:
// the marks of emphasis, headings, links, code, highlights, quotes and code
// fences are hidden everywhere except on the lines the selection touches,
// where the writer edits them and sees them faded. List bullets are drawn as
// bullets, task markers as check boxes, and callouts ("> [!NOTE]") get their
// own look, on the same terms. Nothing here changes the text; it only says
// which ranges are drawn how.

import { syntaxTree } from '@codemirror/language';

export const CALLOUT = /^(\s*>[ \t]?)\[!(note|tip|important|warning|caution)\][ \t]*$/i;
const HIGHLIGHT = /==[^=\s](?:[^=]*[^=\s])?==/g;
const HIDDEN = new Set(['EmphasisMark', 'StrikethroughMark']);

// The line numbers the selection touches, as inclusive [first, last] pairs.
function activeLines(state) {
  return state.selection.ranges.map((r) => [state.doc.lineAt(r.from).number, state.doc.lineAt(r.to).number]);
}

// Markup of the part of the text between from and to:
// - hide: ranges drawn as nothing;
// - faded: marks on active lines, drawn faded;
// - tasks: task markers ("[ ]", "[x]") off the active lines, with their state;
// - bullets: the markers of bulleted items off the active lines;
// - callouts: {first, last, kind, label} (line numbers; label is the range of
//   "[!KIND]" when it is to be drawn as a title, else null).
// The tree is the state's as far as it is parsed, unless one is given.
export function markup(state, from, to, tree = syntaxTree(state)) {
  const doc = state.doc;
  const active = activeLines(state);
  const isActive = (pos) => {
    const n = doc.lineAt(pos).number;
    return active.some(([a, b]) => n >= a && n <= b);
  };
  const out = { hide: [], faded: [], tasks: [], bullets: [], callouts: [] };
  const calloutLines = [];
  const codeLines = [];
  // A range is split at line ends: a hidden line break would join lines.
  const mark = (a, b) => {
    while (b > a) {
      const line = doc.lineAt(a);
      const end = Math.min(b, line.to);
      if (end > a) (isActive(a) ? out.faded : out.hide).push([a, end]);
      a = line.to + 1;
    }
  };

  tree.iterate({
    from, to,
    enter(node) {
      const name = node.name;
      if (name === 'FencedCode' || name === 'CodeBlock' || name === 'HTMLBlock') {
        codeLines.push([doc.lineAt(node.from).number, doc.lineAt(node.to).number]);
        // The fences' backticks or tildes; the language named after them stays.
        for (const m of node.node.getChildren('CodeMark')) mark(m.from, m.to);
        return false;
      }
      if (name === 'Image') return false;
      if (name === 'Blockquote') {
        const first = doc.lineAt(node.from);
        const m = CALLOUT.exec(first.text);
        if (m) {
          const c = {
            first: first.number, last: doc.lineAt(node.to).number, kind: m[2].toLowerCase(),
            label: isActive(first.from) ? null : [first.from + m[1].length, first.to],
          };
          out.callouts.push(c);
          calloutLines.push([c.first, c.last]);
        }
        return undefined;
      }
      if (name === 'HeaderMark') {
        const line = doc.lineAt(node.from);
        if (!/^ATXHeading/.test(node.node.parent?.name ?? '')) return undefined;
        const lead = line.text.slice(0, node.from - line.from).trim() === '';
        if (lead) {
          // The opening hashes and the space after them.
          let end = node.to;
          while (end < line.to && /[ \t]/.test(doc.sliceString(end, end + 1))) end++;
          mark(node.from, end);
        } else {
          // Closing hashes and the space before them.
          let start = node.from;
          while (start > line.from && /[ \t]/.test(doc.sliceString(start - 1, start))) start--;
          mark(start, node.to);
        }
        return undefined;
      }
      if (HIDDEN.has(name)) { mark(node.from, node.to); return undefined; }
      if (name === 'CodeMark') {
        if (node.node.parent?.name === 'InlineCode') mark(node.from, node.to);
        return undefined;
      }
      if (name === 'Link' || name === 'Autolink') {
        // "[!NOTE]" reads as a link to the grammar; it is the callout's title.
        const n = doc.lineAt(node.from).number;
        if (calloutLines.some(([a]) => a === n)) return false;
        const marks = node.node.getChildren('LinkMark');
        if (name === 'Autolink') {
          for (const m of marks) mark(m.from, m.to);
        } else if (marks.length >= 2 && (node.node.getChild('URL') || node.node.getChild('LinkLabel'))) {
          // "[" before the text, and everything from "]" on: the address,
          // its title or the reference label.
          mark(marks[0].from, marks[0].to);
          mark(marks[1].from, node.to);
        }
        // Brackets alone ("[sic]", "[TOC]", "[^1]") are text, not a link.
        return false;
      }
      if (name === 'TaskMarker') {
        if (isActive(node.from)) {
          out.faded.push([node.from, node.to]);
          return undefined;
        }
        out.tasks.push({ from: node.from, to: node.to, checked: /x/i.test(doc.sliceString(node.from, node.to)) });
        // The box stands for the item's bullet too.
        const bullet = node.node.parent?.parent?.getChild('ListMark');
        if (bullet && /^[-*+]$/.test(doc.sliceString(bullet.from, bullet.to)) && bullet.to < node.from)
          out.hide.push([bullet.from, node.from]);
        return undefined;
      }
      if (name === 'QuoteMark') {
        // With the space after it: the quote's bar on the left shows it.
        if (isActive(node.from)) out.faded.push([node.from, node.to]);
        else out.hide.push([node.from, doc.sliceString(node.to, node.to + 1) === ' ' ? node.to + 1 : node.to]);
        return undefined;
      }
      if (name === 'ListMark') {
        const item = node.node.parent;
        if (item?.parent?.name === 'BulletList' && !item.getChild('Task') && !isActive(node.from))
          out.bullets.push([node.from, node.to]);
        return undefined;
      }
      return undefined;
    },
  });

  // Highlights ("==text==") are not part of the Markdown grammar; they are
  // found line by line outside code.
  const inCode = (n) => codeLines.some(([a, b]) => n >= a && n <= b);
  for (let pos = from; pos <= to;) {
    const line = doc.lineAt(pos);
    if (!inCode(line.number)) {
      for (const m of line.text.matchAll(HIGHLIGHT)) {
        const start = line.from + m.index;
        const end = start + m[0].length;
        mark(start, start + 2);
        mark(end - 2, end);
      }
    }
    pos = line.to + 1;
  }

  out.hide = merged(out.hide);
  out.faded.sort((a, b) => a[0] - b[0]);
  return out;
}

// Sorted, with overlapping ranges joined.
function merged(ranges) {
  ranges.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  const out = [];
  for (const r of ranges) {
    const last = out[out.length - 1];
    if (last && r[0] <= last[1]) last[1] = Math.max(last[1], r[1]);
    else out.push([r[0], r[1]]);
  }
  return out;
}
