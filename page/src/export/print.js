// The print layout: the document rendered as light, paginated text in its
// own element, shown instead of the editor until "endprint". The native side
// prints the web view and builds the PDF's outline from the headings answered
// here, searching the printed text for them.

import { renderMarkdown, createRenderer } from '../render.js';
import { titleOf, stem } from '../title.js';

// The printable width of each paper in points: the sheet less the 64-point
// side margins the native print uses.
const COLUMN = { a4: 595.28 - 128, letter: 612 - 128 };

const PAGEBREAK = /^[ \t]*<!--[ \t]*pagebreak[ \t]*-->[ \t]*$/i;
const BREAK = '<div class="pagebreak"></div>';

let parser = null;

// A page-break line breaks where Markdown reads it as a line of HTML of its
// own (also inside a list item, at the item's indent); inside fenced or
// indented code it is text.
function markPageBreaks(text) {
  if (!/<!--[ \t]*pagebreak/i.test(text)) return text;
  parser ??= createRenderer();
  const lines = text.split('\n');
  for (const token of parser.parse(text, {})) {
    if (token.type !== 'html_block' || !token.map || token.map[1] - token.map[0] !== 1) continue;
    const at = token.map[0];
    if (!PAGEBREAK.test(token.content.trim()) || !PAGEBREAK.test(lines[at])) continue;
    lines[at] = lines[at].replace(/<!--.*-->/, BREAK);
  }
  return lines.join('\n');
}

const clean = (s) => s.replace(/\s+/g, ' ').trim();

// The text of el's text nodes before `stop`.
function textBefore(el, stop) {
  let out = '';
  const walk = (n) => {
    if (n === stop) return true;
    if (n.nodeType === 3) out += n.data;
    for (const c of n.childNodes) if (walk(c)) return true;
    return false;
  };
  walk(el);
  return out;
}

// A heading as the outline names it and as the printed text shows it. The
// label gives its math as TeX; the text leaves out what is not printed
// (KaTeX's hidden copy of each formula) and, where the heading has words
// before its first formula, is those words: how a printed formula reads as
// text is anyone's guess, words are found.
function headingOf(h) {
  const label = h.cloneNode(true);
  for (const m of label.querySelectorAll('.oq-math[data-tex]')) m.replaceWith(m.getAttribute('data-tex'));
  const shown = h.cloneNode(true);
  for (const hidden of shown.querySelectorAll('.katex-mathml')) hidden.remove();
  const math = shown.querySelector('.oq-math');
  const text = (math && clean(textBefore(shown, math))) || clean(shown.textContent);
  return { text, level: Number(h.tagName.slice(1)), title: clean(label.textContent) };
}

// Lays the text out in `box` and switches `root` (the page's root element)
// into print mode. env: {docPath, purifier, typeset(box)}; env also names
// callouts' kinds (calloutTitle) and may number the headings (numbered).
// Answers {title, headings: [{text, level, title}]}.
export function enterPrint(root, box, text, o = {}, { docPath = '', purifier, typeset, calloutTitle, numbered = false } = {}) {
  const opts = o && typeof o === 'object' ? o : {};
  const source = typeof text === 'string' ? text : '';
  const { html } = renderMarkdown(markPageBreaks(source), { docPath, purifier, toc: true, calloutTitle, numbered });
  box.innerHTML = html;
  // An empty document still prints, as one blank page.
  if (!box.firstElementChild) box.innerHTML = '<p>&nbsp;</p>';
  typeset?.(box);
  root.classList.add('printing');
  root.classList.toggle('print-h1break', opts.h1break === true);
  root.classList.toggle('print-hrbreak', opts.hrbreak === true);
  root.style.setProperty('--print-column', `${opts.paper === 'letter' ? COLUMN.letter : COLUMN.a4}pt`);
  const headings = [...box.querySelectorAll('h1, h2, h3, h4, h5, h6')].map(headingOf).filter((h) => h.text);
  // Without a title the native side names the document after its file.
  const title = titleOf(source) || (docPath ? stem(docPath) : '');
  return title ? { title, headings } : { headings };
}

export function leavePrint(root, box) {
  root.classList.remove('printing', 'print-h1break', 'print-hrbreak');
  root.style.removeProperty('--print-column');
  box.replaceChildren();
}

// Resolves once the pictures in the box have loaded (or failed) and the
// fonts are ready, so the printed pages are complete; never waits longer
// than `limit` milliseconds.
export function settled(box, limit = 5000) {
  const pictures = [...box.querySelectorAll('img')].filter((img) => !img.complete)
    .map((img) => new Promise((done) => {
      img.addEventListener('load', done, { once: true });
      img.addEventListener('error', done, { once: true });
    }));
  const fonts = globalThis.document?.fonts?.ready ?? Promise.resolve();
  return Promise.race([
    Promise.all([...pictures, fonts]),
    new Promise((done) => setTimeout(done, limit)),
  ]);
}
