// The exports the page renders itself: the HTML file and the Word document,
// made in a worker of their own (export/worker.js), each part loaded the
// first time it is asked for. The PDF's print layout is the print page's
// (print_main.js); the editor hands it the text.

import { exportCleaner } from './lazy.js';
import { exportWorker } from './export/offthread.js';
import { pieces, PIECE } from './export/pieces.js';

const CALLOUTS = ['note', 'tip', 'important', 'warning', 'caution'];

// Characters of an export's result handed to the program at a time: the
// size the worker gives them in, so they go on as they came, never copied
// into larger ones (a book's worth of copying at the end of an export
// held the page up).
const HANDOVER = PIECE;

export function createExporting(ctx) {
  const { i18n, bridge, editor, view, session, state } = ctx;

  // Every export numbers its headings as the editor does, when the look
  // asks for numbers.
  const numbered = () => state.look.numbering === true;

  // What an export made, for the program to take: {text} when it is short,
  // else the first piece of about 130,000 characters with {id, pieces},
  // the others answered by exportText(id, i). Handing a book over whole
  // would hold the program's window for as long as it takes to convert it;
  // a piece at a time, keys go in between. Only the last few results are
  // kept, should the program never ask for the rest.
  const results = new Map();
  let resultSerial = 0;
  function handOver(parts) {
    const cut = [...pieces(parts, HANDOVER)];
    if (cut.length <= 1) return { text: cut[0] ?? '' };
    const id = ++resultSerial;
    results.set(id, cut);
    for (const old of results.keys()) if (results.size > 4) results.delete(old);
    return { text: cut[0], id, pieces: cut.length };
  }

  // Piece i (from 1) of the result handed over as `id`.
  function exportText(id, i) {
    const cut = results.get(id);
    if (!cut || !(i >= 1 && i < cut.length)) throw new Error('no such piece of the export');
    if (i === cut.length - 1) results.delete(id);
    return { text: cut[i] };
  }

  // The Word document and the HTML file are made in a worker, so the
  // editor takes keys however long the document; only the HTML's cleaning
  // needs the page, and it takes turns with the keys (export/clean.js). The
  // text goes as the editor holds it now: what is typed meanwhile belongs to
  // the next export.
  async function exportHTML(o) {
    const calloutTitles = Object.fromEntries(CALLOUTS.map((k) => [k, ctx.views.calloutTitle(k)]));
    const worker = exportWorker();
    try {
      const { htmlCleaner } = await exportCleaner();
      const cleaner = htmlCleaner();
      await worker.run('body', { env: { docPath: session.path ?? '', calloutTitles, numbered: numbered() } },
        { text: view.state.doc, onPiece: (piece) => cleaner.write(piece) });
      const clean = await cleaner.clean();
      const html = [];
      await worker.run('document', { o, env: { title: ctx.reports.docTitle(), lang: i18n.lang } },
        { text: clean, onPiece: (piece) => { html.push(piece); } });
      return handOver(html);
    } finally {
      worker.end();
    }
  }

  async function exportDocx(o) {
    const worker = exportWorker({ readImage: (path, how) => bridge.request('readImage', { ...how, path }) });
    try {
      const b64 = [];
      await worker.run('docx', { o, env: { docPath: session.path ?? '', title: ctx.reports.docTitle(), numbered: numbered() } },
        { text: view.state.doc, onPiece: (piece) => { b64.push(piece); } });
      return handOver(b64);
    } finally {
      worker.end();
    }
  }

  // The PDF is laid out and printed by the program in a web view of its
  // own, away from the editor: the page hands over the text as it stood
  // when asked, with what the print layout needs to render it as the editor
  // does. Each piece of text goes as a member "text" of its own, which the
  // program reads without parsing it as JSON. A long text goes in pieces
  // (printText): each stalls the program's window only briefly as it
  // passes. The document as it stood stays until its last piece is read
  // (the editor's text is a tree the edits share, so keeping it is cheap);
  // only the last few are kept, should a program never ask for the rest.
  const printing = new Map();
  let printSerial = 0;
  async function preparePrint() {
    const doc = editor.view.state.doc;
    const pieces = textPieces(doc);
    const id = ++printSerial;
    if (pieces.length > 1) {
      printing.set(id, { doc, pieces });
      for (const old of printing.keys()) if (printing.size > 4) printing.delete(old);
    }
    const callouts = {};
    for (const kind of ['note', 'tip', 'important', 'warning', 'caution']) callouts[kind] = ctx.views.calloutTitle(kind);
    const [from, to] = pieces[0];
    return {
      text: doc.sliceString(from, to), id, pieces: pieces.length,
      env: { docPath: session.path ?? '', numbered: numbered(), callouts },
    };
  }

  // Piece i (from 1) of the text handed over as `id`.
  function printText(id, i) {
    const kept = printing.get(id);
    if (!kept || !(i >= 1 && i < kept.pieces.length)) throw new Error('no such piece of text');
    if (i === kept.pieces.length - 1) printing.delete(id);
    const [from, to] = kept.pieces[i];
    return { text: kept.doc.sliceString(from, to) };
  }

  // The editor is never put in a print layout any more; an "endprint" from
  // an older road has nothing to undo.
  function endPrint() {}

  return { exportHTML, exportDocx, exportText, preparePrint, printText, endPrint };
}

// Where a text (a CodeMirror Text) is cut into pieces of about `size`
// characters for the handover: [from, to] pairs that together are the
// whole, each cut at a line's end (never inside a character), a line
// longer than `size` whole in its piece.
export function textPieces(doc, size = 1_000_000) {
  const pieces = [];
  for (let from = 0; from < doc.length || !pieces.length;) {
    const to = from + size >= doc.length ? doc.length : doc.lineAt(from + size).to;
    pieces.push([from, to]);
    from = to;
  }
  return pieces;
}
