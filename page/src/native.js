// The page's answers to the native side's calls (window.oq): each call by
// name, handed on to the part of the page whose job it is.

import { withTimeout } from './bridge.js';
import { movedPath } from './title.js';

export function createNativeHandlers(ctx) {
  const { t, log, notices, editor, session, state } = ctx;
  const { reports, views, docs, lists, clipboard, commands, exporting } = ctx;

  return {
    log,
    copyOut: clipboard.copyOut,
    async flush(closing) {
      // Side data is small and written at once; the text may take longer.
      // Both run together, so the answer comes within the text's budget.
      const side = withTimeout(ctx.sideTrays.flush(), 500, null);
      const r = await session.flush(closing);
      await side;
      return r;
    },
    setFull(on, lights, tabH) {
      state.full = on === true;
      if (!state.full) {
        if (Array.isArray(lights) && lights.length === 2) state.tl = lights.map(Number);
        state.tabBottom = Number(tabH) || 0;
      }
      reports.layout();
    },
    setTabbed(on, hgt) { state.tabbed = on === true; state.tabBottom = state.tabbed ? Number(hgt) || 0 : 0; reports.layout(); },
    pathGone(p) {
      if (session.vanished(p, 'trash')) docs.applyReadOnly();
      lists.refreshList();
    },
    listsChanged() { lists.refreshLists(); },
    setFolder() {
      lists.refreshList().then(() => {
        session.folder = state.folder;
        if (!session.path && !editor.text()) ctx.sidebar.render();
      });
    },
    pathMoved(from, to) {
      session.moved(from, to);
      const { sidebar } = ctx;
      for (const p of [...sidebar.openDirs]) {
        const m = movedPath(p, from, to);
        if (m) { sidebar.openDirs.delete(p); sidebar.openDirs.add(m); }
      }
      lists.refreshList();
    },
    selectRange(a, b) {
      if (Number.isInteger(a)) editor.select(a, Number.isInteger(b) ? b : a);
    },
    openPath(p, sel) { docs.loadDoc(p, Array.isArray(sel) && sel.length ? sel : null); },
    setLook: views.setLook,
    downloaded: docs.downloaded,
    external: docs.external,
    goneElsewhere(p) {
      if (session.vanished(p, 'elsewhere')) docs.applyReadOnly();
    },
    // A link now stands where the document was: typing is saved where it leads.
    linked(p, target) {
      if (p === session.path) notices.show('linked', t('linkedElsewhere', target), { kind: 'warn' });
    },
    listChanged() { lists.refreshList(); },
    conflict(p) {
      if (p === session.path) notices.show('conflict', t('conflict'), { actions: [{ label: t('versions'), run: () => ctx.panels.versions() }] });
    },
    menu: commands.menuCommand,
    pastePlain: clipboard.pastePlain,
    dropPictures(x, y) { ctx.pictures.dropAt(Number(x), Number(y)); },
    dropText(text, x, y) { ctx.pictures.dropText(text, Number(x), Number(y)); },
    toggleDoor: commands.toggleDoor,
    exportHTML: exporting.exportHTML,
    exportDocx: exporting.exportDocx,
    exportText: exporting.exportText,
    preparePrint: exporting.preparePrint,
    printText: exporting.printText,
  };
}
