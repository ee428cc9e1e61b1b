// Cleaning the HTML export of a long document without holding up the
// editor. Cleaning needs a document to parse into, which only the page's
// own thread has, and cleaning a book at once would keep the keys typed
// meanwhile waiting for seconds. So the text is parsed into a document of
// its own a piece at a time, as the pieces come (the browser's parser keeps
// its place from one piece to the next, so the tree is the one a single
// parse gives), and its top-level nodes are then cleaned a few at a time,
// the page's other work going on in between. Each node is cleaned by the
// same rules as a whole text would be, and the cleaned nodes come out in
// order, so the result is what cleaning the whole text at once gives.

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

// A cleaner for one text (a body's content): write() its pieces in order
// (each is parsed in steps; wait for one before writing the next), then
// clean() answers the clean text as a list of pieces, which joined are
// what `purify.sanitize(text, PURIFY_CONFIG)` gives. `win` gives the
// document to parse into and the cleaner (the page's own window unless a
// test passes one); `pause` is what runs between steps.
export function htmlCleaner({ win = globalThis.window, pause = breathe } = {}) {
  const doc = win.document.implementation.createHTMLDocument('');
  // Parsed as the cleaner parses a text: a fresh document with no doctype,
  // the text in its body. Scripts in a document of this kind never run.
  doc.open();
  let lead = null;
  return {
    async write(piece) {
      // The cleaner keeps white space ahead of the first element, which a
      // parse puts nowhere.
      lead ??= /^[\r\n\t ]*/.exec(piece)[0];
      for (const part of pieces(piece, PARSE_STEP)) {
        doc.write(part);
        await pause();
      }
    },
    async clean() {
      doc.close();
      const purify = makePurifier(win);
      // The nodes are cleaned where they stand in the tree, not parsed again.
      purify.setConfig({ ...PURIFY_CONFIG, IN_PLACE: true });
      const body = doc.body;
      const out = lead && body ? [lead] : [];
      const holder = doc.createElement('div');
      while (body?.firstChild) {
        const started = performance.now();
        do {
          for (let n = 0; n < GROUP && body.firstChild; n++) holder.appendChild(body.firstChild);
          purify.sanitize(holder);
          out.push(holder.innerHTML);
          holder.replaceChildren();
        } while (body.firstChild && performance.now() - started < STEP_MS);
        await pause();
      }
      purify.clearConfig();
      return out;
    },
  };
}

// A whole text cleaned in steps, parsed `step` characters at a time; joined.
export async function cleanInSteps(html, { win, step, pause = breathe } = {}) {
  const cleaner = htmlCleaner({ win, pause });
  for (const piece of pieces(html, step)) await cleaner.write(piece);
  return (await cleaner.clean()).join('');
}
