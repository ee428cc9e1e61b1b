// The exports the page renders itself, each loaded the first time it is
// asked for: the HTML file, the Word document, and the print layout for the
// PDF, which stays until the native side ends the printing.

import { katex, renderer, htmlExport, wordExport, printLayout } from './lazy.js';
import { $ } from './ui/dom.js';

export function createExporting(ctx) {
  const { i18n, bridge, editor, view, session, root, state } = ctx;
  // The editor had the keyboard when the print layout hid it.
  let printTookFocus = false;

  // Every export numbers its headings as the editor does, when the look
  // asks for numbers.
  const numbered = () => state.look.numbering === true;

  async function exportHTML(o) {
    const { exportHTML: render } = await htmlExport();
    return render(editor.text(), o, { docPath: session.path ?? '', title: ctx.reports.docTitle(), lang: i18n.lang, calloutTitle: ctx.views.calloutTitle, numbered: numbered() });
  }

  async function exportDocx(o) {
    const { exportDocx: render } = await wordExport();
    return render(editor.text(), o, {
      docPath: session.path ?? '',
      title: ctx.reports.docTitle(),
      readImage: (path) => bridge.request('readImage', { path }),
      numbered: numbered(),
    });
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
