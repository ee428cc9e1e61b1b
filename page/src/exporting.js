// The exports the page renders itself: the HTML file and the Word document,
// made in a worker of their own (export/worker.js), and the print layout for
// the PDF, which stays until the native side ends the printing. Each part is
// loaded the first time it is asked for.

import { katex, renderer, exportCleaner, printLayout } from './lazy.js';
import { exportWorker } from './export/offthread.js';
import { $ } from './ui/dom.js';

const CALLOUTS = ['note', 'tip', 'important', 'warning', 'caution'];

export function createExporting(ctx) {
  const { i18n, bridge, editor, view, session, root, state } = ctx;
  // The editor had the keyboard when the print layout hid it.
  let printTookFocus = false;

  // Every export numbers its headings as the editor does, when the look
  // asks for numbers.
  const numbered = () => state.look.numbering === true;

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
      const html = await worker.run('document', { o, env: { title: ctx.reports.docTitle(), lang: i18n.lang } },
        { text: clean });
      return { html };
    } finally {
      worker.end();
    }
  }

  async function exportDocx(o) {
    const worker = exportWorker({ readImage: (path, how) => bridge.request('readImage', { ...how, path }) });
    try {
      return await worker.run('docx', { o, env: { docPath: session.path ?? '', title: ctx.reports.docTitle(), numbered: numbered() } },
        { text: view.state.doc });
    } finally {
      worker.end();
    }
  }

  async function preparePrint(o) {
    printTookFocus = printTookFocus || view.contentDOM.contains(document.activeElement);
    const text = editor.text();
    // The layout's headings are read with their math already set.
    const [{ enterPrint, settled }, { typesetMath }] = await Promise.all([
      printLayout(), renderer(), text.includes('$') ? katex() : null,
    ]);
    const answer = enterPrint(root, $('print'), text, o, { docPath: session.path ?? '', typeset: typesetMath, calloutTitle: ctx.views.calloutTitle, numbered: numbered() });
    await settled($('print'));
    return answer;
  }

  function endPrint() {
    printLayout().then(({ leavePrint }) => {
      leavePrint(root, $('print'));
      // Hidden while printing, the editor lost the keyboard: it gets it
      // back once it is shown again.
      if (printTookFocus) view.focus();
      printTookFocus = false;
    });
  }

  return { exportHTML, exportDocx, preparePrint, endPrint };
}
