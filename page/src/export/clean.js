// Cleaning the HTML export of a long document without holding up the
// editor. Cleaning needs a document to parse into, which only the page's
// own thread has, and cleaning a book at once would keep the keys typed
// meanwhile waiting for seconds. So the text is parsed into a document of
// its own a piece at a time, as the pieces come (the browser's parser keeps
// its place from one piece to the next, so the tree is the one a single
// parse gives), and after each piece the top-level nodes the parser is done
// with are cleaned, a few at a time with the page's other work in between,
// and taken out of the tree: the tree never grows to a whole book, and no
// step works on more than a slice of it. Each node is cleaned by the same
// rules as a whole text would be, and the cleaned nodes come out in order,
// so the result is what cleaning the whole text at once gives.

import { makePurifier, PURIFY_CONFIG } from '../render.js';
import { breathe } from './offthread.js';
import { pieces } from './pieces.js';

// How long one step of cleaning may take, in milliseconds: short enough
// that a key typed meanwhile shows without a visible wait.
const STEP_MS = 8;
// Top-level nodes cleaned together between two looks at the clock.
const GROUP = 8;
// Characters parsed in one step: a piece as it comes is parsed in parts of
// this size, with a pause between them.
const PARSE_STEP = 1 << 16;

// Whether the parser is done with the first of the body's nodes, while it
// still has text to come. It goes on inside the last node or after it, so
// any node before the last is done with; but while the last is a table,
// what does not belong in a table goes before it, into the node put there
// last, so that one waits too.
export function parsedPast(body) {
  const first = body?.firstChild;
  const last = body?.lastChild;
  if (!first || first === last) return false;
  return !(first === last.previousSibling && last.localName === 'table' &&
    last.namespaceURI === 'http://www.w3.org/1999/xhtml');
}

// A cleaner for one text (a body's content): write() its pieces in order
// (each is parsed and cleaned in steps; wait for one before writing the
// next), then clean() answers the clean text as a list of pieces, which
// joined are what `purify.sanitize(text, PURIFY_CONFIG)` gives. `win` gives
// the document to parse into and the cleaner (the page's own window unless
// a test passes one); `pause` is what runs between steps; `onStep`, when
// given, hears the number of top-level nodes left in the tree after each
// step.
export function htmlCleaner({ win = globalThis.window, pause = breathe, onStep } = {}) {
  const doc = win.document.implementation.createHTMLDocument('');
  // Parsed as the cleaner parses a text: a fresh document with no doctype,
  // the text in its body. Scripts in a document of this kind never run.
  doc.open();
  const purify = makePurifier(win);
  // The nodes are cleaned where they stand in the tree, not parsed again.
  purify.setConfig({ ...PURIFY_CONFIG, IN_PLACE: true });
  const holder = doc.createElement('div');
  const out = [];
  let lead = null;

  // Cleans and takes out the body's first nodes while `done(body)` says the
  // parser is done with them, a step at a time.
  async function take(done) {
    for (;;) {
      const body = doc.body;
      if (!done(body)) return;
      const started = performance.now();
      do {
        for (let n = 0; n < GROUP && done(body); n++) holder.appendChild(body.firstChild);
        purify.sanitize(holder);
        out.push(holder.innerHTML);
        holder.replaceChildren();
      } while (done(body) && performance.now() - started < STEP_MS);
      onStep?.(body.childNodes.length);
      await pause();
    }
  }

  return {
    async write(piece) {
      // The cleaner keeps white space ahead of the first element, which a
      // parse puts nowhere.
      if (lead === null) {
        lead = /^[\r\n\t ]*/.exec(piece)[0];
        if (lead) out.push(lead);
      }
      for (const part of pieces(piece, PARSE_STEP)) {
        doc.write(part);
        onStep?.(doc.body?.childNodes.length ?? 0);
        await pause();
        await take(parsedPast);
      }
    },
    async clean() {
      doc.close();
      // Once the text is all in, every node is done with.
      await take((body) => !!body?.firstChild);
      purify.clearConfig();
      return out;
    },
  };
}

// A whole text cleaned in steps, parsed `step` characters at a time; joined.
export async function cleanInSteps(html, { win, step, pause = breathe, onStep } = {}) {
  const cleaner = htmlCleaner({ win, pause, onStep });
  for (const piece of pieces(html, step)) await cleaner.write(piece);
  return (await cleaner.clean()).join('');
}
