// The print layout: the document rendered as light, paginated text in its
// own element, shown instead of the editor until "endprint". The native side
// prints the web view and builds the PDF's outline from the headings answered
// here, searching the printed text for them.

import { renderMarkdown } from '../render.js';
import { titleOf, stem } from '../title.js';

// The printable width of each paper in points: the sheet less the 64-point
// side margins the native print uses.
const COLUMN = { a4: 595.28 - 128, letter: 612 - 128 };

const PAGEBREAK = /^[ \t]*<!--[ \t]*pagebreak[ \t]*-->[ \t]*$/gim;

// Inside fenced code a page-break line is text, not a break.
function markPageBreaks(text) {
  const out = [];
  let fence = null;
  for (const line of text.split('\n')) {
    const f = /^ {0,3}(`{3,}|~{3,})/.exec(line);
    if (f) {
      if (!fence) fence = f[1][0];
      else if (f[1][0] === fence) fence = null;
    }
    PAGEBREAK.lastIndex = 0;
    out.push(!fence && PAGEBREAK.test(line) ? '<div class="pagebreak"></div>' : line);
  }
  return out.join('\n');
}

const clean = (s) => s.replace(/\s+/g, ' ').trim();

// Lays the text out in `box` and switches `root` (the page's root element)
// into print mode. env: {docPath, purifier, typeset(box)}. Answers
// env also names callouts' kinds (calloutTitle) and may number the headings
// (numbered). Answers
// {title, headings: [{text, level, title}]}.
export function enterPrint(root, box, text, o = {}, { docPath = '', purifier, typeset, calloutTitle, numbered = false } = {}) {
  const opts = o && typeof o === 'object' ? o : {};
  const source = typeof text === 'string' ? text : '';
  const { html } = renderMarkdown(markPageBreaks(source), { docPath, purifier, toc: true, calloutTitle, numbered });
  box.innerHTML = html;
  typeset?.(box);
  root.classList.add('printing');
  root.classList.toggle('print-h1break', opts.h1break === true);
  root.classList.toggle('print-hrbreak', opts.hrbreak === true);
  root.style.setProperty('--print-column', `${opts.paper === 'letter' ? COLUMN.letter : COLUMN.a4}pt`);
  const headings = [...box.querySelectorAll('h1, h2, h3, h4, h5, h6')].map((h) => {
    const label = clean(h.textContent);
    return { text: label, level: Number(h.tagName.slice(1)), title: label };
  }).filter((h) => h.text);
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
