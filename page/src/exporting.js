// The exports the page renders itself, each loaded the first time it is
// asked for: the HTML file and the Word document. The PDF's print layout is
// the print page's (print_main.js); the editor hands it the text.

import { htmlExport, wordExport } from './lazy.js';

export function createExporting(ctx) {
  const { i18n, bridge, editor, session, state } = ctx;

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

  // The PDF is laid out and printed by the program in a web view of its
  // own, away from the editor: the page hands over the text as it stands,
  // with what the print layout needs to render it as the editor does. The
  // text goes as a member "text" of its own, which the program reads
  // without parsing it as JSON.
  async function preparePrint() {
    const callouts = {};
    for (const kind of ['note', 'tip', 'important', 'warning', 'caution']) callouts[kind] = ctx.views.calloutTitle(kind);
    return { text: editor.text(), env: { docPath: session.path ?? '', numbered: numbered(), callouts } };
  }

  // The editor is never put in a print layout any more; an "endprint" from
  // an older road has nothing to undo.
  function endPrint() {}

  return { exportHTML, exportDocx, preparePrint, endPrint };
}
