// Entry of the print page: the web view, of its own and never shown, in
// which the program prints a document to PDF, away from the editor and its
// web process. The program hands it the text (in pieces, "printer.take";
// then "printer.plan" cuts it into parts), then
// asks for one part after the other ("printer.part"), printing each in
// between: only one part is laid out at a time.
import './print.css';
import { planPrint, layPart, leavePrint, markLinks, keepTogether, missingPictures, settled } from './export/print.js';
import { typesetMath } from './render.js';

let plan = null;
let options = {};
// The text as handed over so far, a piece at a time.
let pieces = [];

const root = document.documentElement;
const box = () => document.getElementById('print');

globalThis.printer = {
  // A piece of the document's text, in order.
  take(text) {
    if (typeof text === 'string') pieces.push(text);
  },

  // text: the document, or null for the pieces taken; o: the export
  // options; env: {docPath, numbered, callouts: {kind: title}}. Answers
  // {title?, parts: count}.
  plan(text, o, env = {}) {
    if (text === null) {
      text = pieces.join('');
      pieces = [];
    }
    options = o && typeof o === 'object' ? o : {};
    const callouts = env.callouts ?? {};
    const calloutTitle = (kind) => callouts[kind] ?? kind[0].toUpperCase() + kind.slice(1);
    plan = planPrint(document, text, { docPath: env.docPath ?? '', calloutTitle, numbered: env.numbered === true });
    return { ...(plan.title ? { title: plan.title } : {}), parts: plan.parts.length };
  },

  // Lays part i out, ready to print. Answers {headings, links, targets}.
  async part(i) {
    if (!plan || i < 0 || i >= plan.parts.length) throw new Error('no such part');
    const html = plan.parts[i];
    // A part is printed once: its text is not kept beyond.
    plan.parts[i] = '';
    leavePrint(root, box());
    const headings = layPart(root, box(), html, options);
    if (box().querySelector('.oq-math[data-tex]')) await typesetMath(box());
    await settled(box());
    missingPictures(box());
    keepTogether(box(), options);
    const { links, targets } = markLinks(box(), plan.linked);
    return { headings, links, targets };
  },
};
