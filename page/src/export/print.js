// The print layout: the document rendered as light, paginated text. The
// print page (print_main.js) lays a long document out a part at a time in a
// web view of its own; the native side prints each part, builds the PDF's
// outline from the headings answered here, searching the printed text for
// them, and finds the links by the shades of colour given to them here.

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
  const source = typeof text === 'string' ? text : '';
  const { html } = renderMarkdown(markPageBreaks(source), { docPath, purifier, toc: true, calloutTitle, numbered });
  const headings = layPart(root, box, html, o, { typeset });
  // Without a title the native side names the document after its file.
  const title = titleOf(source) || (docPath ? stem(docPath) : '');
  return title ? { title, headings } : { headings };
}

// One part of the document in the print layout: `html` goes into `box`,
// math is typeset, folded-away details are opened (paper cannot unfold
// them). Answers the part's headings.
export function layPart(root, box, html, o = {}, { typeset } = {}) {
  const opts = o && typeof o === 'object' ? o : {};
  box.innerHTML = html;
  // An empty document still prints, as one blank page.
  if (!box.firstElementChild) box.innerHTML = '<p>&nbsp;</p>';
  typeset?.(box);
  for (const d of box.querySelectorAll('details')) d.open = true;
  root.classList.add('printing');
  root.classList.toggle('print-h1break', opts.h1break === true);
  root.classList.toggle('print-hrbreak', opts.hrbreak === true);
  root.style.setProperty('--print-column', `${opts.paper === 'letter' ? COLUMN.letter : COLUMN.a4}pt`);
  return [...box.querySelectorAll('h1, h2, h3, h4, h5, h6')].map(headingOf).filter((h) => h.text);
}

export function leavePrint(root, box) {
  root.classList.remove('printing', 'print-h1break', 'print-hrbreak');
  root.style.removeProperty('--print-column');
  box.replaceChildren();
}

// ---- A long document, a part at a time ----------------------------------

// How much of the document's HTML one part holds: the web engine prints a
// part as one layout, and its time and memory grow faster than the part.
export const PART_CHARS = 300_000;
// Links and link targets one part may hold: each is told apart by its own
// shade of colour (below).
export const PART_MARKS = 2000;

// The whole text rendered once, cut into parts at block boundaries, each to
// be laid out and printed on its own; a part begins on a new page, so the
// cuts prefer the places where a new page is natural (a top-level heading,
// a page break). Answers {title?, parts: [html], linked: [id]}, where
// linked names every element that a link inside the document leads to.
export function planPrint(doc, text, { docPath = '', purifier, calloutTitle, numbered = false, partChars = PART_CHARS } = {}) {
  const source = typeof text === 'string' ? text : '';
  const { html } = renderMarkdown(markPageBreaks(source), { docPath, purifier, toc: true, calloutTitle, numbered });
  const holder = doc.createElement('template');
  holder.innerHTML = html;
  const top = [...holder.content.childNodes];
  const linked = new Set();
  for (const a of holder.content.querySelectorAll('a[href^="#"]')) {
    const id = decodeTarget(a.getAttribute('href'));
    if (id) linked.add(id);
  }
  const marksOf = (n) => n.nodeType !== 1 ? 0
    : n.querySelectorAll('a[href], [id]').length + (n.matches('a[href], [id]') ? 1 : 0);
  const parts = [];
  let part = '';
  let marks = 0;
  for (const node of top) {
    const piece = node.nodeType === 1 ? node.outerHTML : node.nodeType === 3 ? escapeText(node.data) : '';
    const m = marksOf(node);
    const natural = node.nodeType === 1 && (/^H[12]$/.test(node.tagName) || node.previousElementSibling?.classList.contains('pagebreak'));
    const full = part.length >= partChars && (natural || part.length >= 2 * partChars);
    if (part && (full || marks + m > PART_MARKS)) {
      parts.push(part);
      part = '';
      marks = 0;
    }
    part += piece;
    marks += m;
  }
  if (part || !parts.length) parts.push(part);
  const title = titleOf(source) || (docPath ? stem(docPath) : '');
  return { ...(title ? { title } : {}), parts, linked: [...linked] };
}

function escapeText(s) {
  return s.replace(/[&<>]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;' })[c]);
}

function decodeTarget(href) {
  try {
    return decodeURIComponent(href.slice(1));
  } catch {
    return href.slice(1);
  }
}

// The PDF the engine prints has no links: the program adds them, finding
// each link's words in the printed pages by the colour they are drawn in.
// Each link gets a shade of the link colour of its own, each element a link
// leads to a shade of the text colour, too close to tell apart by eye.
// Reading the printed pages is the only sure way to know where a link's
// words landed: the engine paginates as it prints, and a link may break
// over lines and pages.
const LINK_INK = [45, 95, 168];
const TEXT_INK = [31, 32, 35];
const SPREAD = 6;
// Shades per base: the cube around it, less the unchanged colour itself.
const SHADES = (2 * SPREAD + 1) ** 3 - 1;
function shade(base, k) {
  // k runs from 1; the unchanged colour (the cube's centre) is never handed out.
  const side = 2 * SPREAD + 1;
  const centre = (side ** 3 - 1) / 2;
  const n = k <= centre ? k - 1 : k;
  return [base[0] + (n % side) - SPREAD, base[1] + (Math.floor(n / side) % side) - SPREAD,
    base[2] + (Math.floor(n / side ** 2) % side) - SPREAD];
}
const hex = (rgb) => rgb.map((v) => v.toString(16).padStart(2, '0')).join('');
const rgbOf = (css) => (/^rgba?\((\d+),\s*(\d+),\s*(\d+)/.exec(css ?? '') ?? []).slice(1).map(Number);
const reserved = (rgb) => rgb.length === 3 && [LINK_INK, TEXT_INK].some((base) =>
  base.some((v, i) => v !== rgb[i]) && base.every((v, i) => Math.abs(v - rgb[i]) <= SPREAD));

// A colour of the document's own (an HTML font colour, a coloured formula,
// a coloured drawing, a style sheet of its own) that falls among the shades
// is moved out of them, a step too small to see: its words must never pass
// for a link's. Every element is looked at, as a colour may come from
// anywhere the cascade reaches.
function clearReservedInks(box) {
  const view = box.ownerDocument.defaultView;
  for (const el of box.querySelectorAll('*')) {
    const style = view.getComputedStyle(el);
    for (const prop of ['color', 'fill']) {
      const rgb = rgbOf(style[prop]);
      if (!reserved(rgb)) continue;
      const base = [LINK_INK, TEXT_INK].find((b) => b.every((v, i) => Math.abs(v - rgb[i]) <= SPREAD));
      rgb[0] = base[0] + (rgb[0] >= base[0] ? SPREAD + 1 : -(SPREAD + 1));
      el.style.setProperty(prop, `rgb(${rgb.join(',')})`);
    }
  }
}

// Colours the links of the part in `box` and the elements links lead to
// (`linked`: ids). Answers {links: [{ink, href}], targets: [{ink, id}]},
// inks as "rrggbb": a target's ink is that of the first words drawn in it.
// Past the shades there are, links and targets stay unmarked (the parts
// are cut well below that).
export function markLinks(box, linked) {
  const doc = box.ownerDocument;
  const view = doc.defaultView;
  clearReservedInks(box);
  const links = [];
  const targets = [];
  let k = 0;
  for (const a of box.querySelectorAll('a[href]')) {
    const href = a.getAttribute('href');
    if (!href || !(href.startsWith('#') || /^[a-z][a-z0-9+.-]*:/i.test(href))) continue;
    if (k >= SHADES) break;
    const ink = shade(LINK_INK, ++k);
    a.style.color = `rgb(${ink.join(',')})`;
    a.dataset.ink = hex(ink);
    links.push({ ink: a.dataset.ink, href: href.startsWith('#') ? `#${decodeTarget(href)}` : href });
  }
  let t = 0;
  const wanted = new Set(linked);
  const inkNext = (el) => {
    const ink = shade(TEXT_INK, ++t);
    el.style.color = `rgb(${ink.join(',')})`;
    el.dataset.ink = hex(ink);
  };
  for (const el of box.querySelectorAll('[id]')) {
    if (!wanted.has(el.id) || el.dataset.ink || t >= SHADES) continue;
    inkNext(el);
  }
  for (const el of box.querySelectorAll('[id]')) {
    if (!wanted.has(el.id)) continue;
    const words = firstWords(doc, box, el);
    if (!words) continue;
    let inked = words.parentElement?.closest('[data-ink]');
    // The words must be drawn in that ink: something between (a quote, a
    // callout's title) may give them a colour of its own.
    const drawn = rgbOf(view.getComputedStyle(words.parentElement).color);
    const shown = inked && box.contains(inked) && (!drawn.length || hex(drawn) === inked.dataset.ink);
    if (!shown) {
      if (t >= SHADES) continue;
      const span = doc.createElement('span');
      inkNext(span);
      words.replaceWith(span);
      span.append(words);
      inked = span;
    }
    targets.push({ ink: inked.dataset.ink, id: el.id });
  }
  return { links, targets };
}

// The first text with letters in it at or after the start of el.
function firstWords(doc, box, el) {
  const walker = doc.createTreeWalker(box, 4);
  walker.currentNode = el;
  for (let n = el.nodeType === 3 ? el : walker.nextNode(); n; n = walker.nextNode()) {
    if (n.data.trim() && !n.parentElement?.closest('.katex-mathml')) return n;
  }
  return null;
}

// Points of a printed page's column height, by paper (less the 62-point
// margins above and below).
const COLUMN_HEIGHT = { a4: 841.89 - 124, letter: 792 - 124 };

// What the engine's pagination does not do by itself, laid out once the
// part's pictures are in: a heading is kept with what follows it, a table
// that fits on a page is never cut, and a longer one is cut into page-sized
// pieces, each starting a page under a copy of its header row.
export function keepTogether(box, o = {}) {
  const opts = o && typeof o === 'object' ? o : {};
  const page = (opts.paper === 'letter' ? COLUMN_HEIGHT.letter : COLUMN_HEIGHT.a4) * 4 / 3;
  const tall = (el) => el.getBoundingClientRect().height;
  const isHeading = (el) => /^H[1-6]$/.test(el?.tagName ?? '');
  // Measured before anything moves: each change lays the part out again.
  const tables = [...box.querySelectorAll('table')].filter((t) => tall(t) > page * 0.95)
    .map((t) => ({ t, before: isHeading(t.previousElementSibling) ? t.previousElementSibling : null }))
    .map((x) => ({ ...x, above: x.before ? tall(x.before) + 24 : 0 }));
  for (const { t, before, above } of tables) {
    const pieces = splitTable(t, page, above);
    if (!pieces) continue;
    // The table starts a page, and so does its heading, above it.
    const first = before ?? pieces[0];
    if (first !== box.firstElementChild) first.classList.add('print-cut');
  }
  const headings = [...box.querySelectorAll('h1, h2, h3, h4, h5, h6')]
    .map((h) => ({ h, next: h.nextElementSibling }))
    .filter(({ h, next }) => next && !h.classList.contains('print-cut') && !next.classList.contains('pagebreak') &&
      !next.classList.contains('print-cut'))
    .map((x) => ({ ...x, small: tall(x.next) <= page / 3 }));
  // From the last heading up, so that a heading followed by another is
  // kept with it and what follows that one.
  for (const { h, small } of headings.reverse()) {
    const next = h.nextElementSibling;
    if (!small || !next) continue;
    const keep = box.ownerDocument.createElement('div');
    keep.className = 'print-keep';
    h.replaceWith(keep);
    keep.append(h, next);
    if (h.tagName === 'H1' && keep.previousElementSibling) keep.classList.add('print-h1');
  }
}

// Cuts a table into pieces that each fit on a page under a copy of its
// header row (the first `above` pixels shorter, for the heading over it);
// answers the pieces, or nothing when it fits as it is.
function splitTable(table, page, above) {
  const doc = table.ownerDocument;
  const head = table.tHead;
  const rows = [...table.tBodies].flatMap((b) => [...b.rows]);
  if (!rows.length) return null;
  const headTall = head ? head.getBoundingClientRect().height : 0;
  const room = page * 0.95 - headTall - 4;
  const heights = rows.map((r) => r.getBoundingClientRect().height);
  // Every piece keeps the columns as wide as the whole table had them.
  const width = table.getBoundingClientRect().width;
  const widths = [...(head?.rows[0] ?? rows[0]).cells].map((c) => c.getBoundingClientRect().width);
  const pieces = [];
  let piece = [];
  let used = above;
  rows.forEach((r, i) => {
    if (piece.length && used + heights[i] > room) {
      pieces.push(piece);
      piece = [];
      used = 0;
    }
    piece.push(r);
    used += heights[i];
  });
  if (piece.length) pieces.push(piece);
  if (pieces.length < 2) return null;
  const made = pieces.map((p, i) => {
    const t = table.cloneNode(false);
    t.removeAttribute('id');
    t.style.tableLayout = 'fixed';
    t.style.width = `${width}px`;
    const cols = doc.createElement('colgroup');
    for (const w of widths) {
      const col = doc.createElement('col');
      col.style.width = `${w}px`;
      cols.append(col);
    }
    t.append(cols);
    if (head) t.append(head.cloneNode(true));
    const body = doc.createElement('tbody');
    body.append(...p);
    t.append(body);
    if (i > 0) t.classList.add('print-cut');
    return t;
  });
  // An element a link leads to keeps its id on the first piece.
  if (table.id) made[0].id = table.id;
  table.replaceWith(...made);
  return made;
}

// A picture that did not load (missing, unreadable, refused) shows its
// alternative text, as the HTML and Word exports do, not a broken box.
export function missingPictures(box) {
  for (const img of [...box.querySelectorAll('img')]) {
    if (img.complete && img.naturalWidth > 0) continue;
    const alt = img.getAttribute('alt') ?? '';
    const span = img.ownerDocument.createElement('span');
    span.className = 'missing-picture';
    span.textContent = alt || '\u00a0';
    img.replaceWith(span);
  }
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
