// Document switching: opening a document into the editor, a new draft,
// leaving the open one (only once its text is safe), read-only documents,
// what the session reports while saving, a version brought back, and a
// document changed or downloaded outside the page.

import { baseName, shownName } from './title.js';
import { minimalChange } from './edit/tidy.js';
import { textChanges } from './diff.js';
import { scrollTo } from './edit/scroll.js';
import { textOf } from './session.js';

export function createDocs(ctx) {
  const { t, bridge, notices, editor, view, session, state, bench } = ctx;
  const { flags } = state;

  // The writer picked a document (sidebar, quick open, a link, a search
  // hit). The program decides where it shows: the window or tab that already
  // shows it comes forward, else it comes here through oq.openPath. One it
  // will not open (gone, out of reach) is read here, so the page says why.
  async function openDoc(path, sel = null) {
    if (!path) return;
    if (path === session.path) {
      if (Array.isArray(sel) && sel.length) editor.select(sel[0], sel[1] ?? sel[0]);
      return;
    }
    if ((await bridge.request('open', { path, sel: Array.isArray(sel) && sel.length ? sel : undefined })) === true) return;
    await loadDoc(path, sel);
  }

  // Shows the document here: the program asked for it, or would not take it.
  async function loadDoc(path, sel = null) {
    if (!path) return;
    if (path === session.path) {
      if (Array.isArray(sel) && sel.length) editor.select(sel[0], sel[1] ?? sel[0]);
      return;
    }
    if (!(await leaveDoc())) return;
    const reply = await session.read(path, true);
    if (reply.downloading) {
      notices.show('doc', t('downloading'), { kind: 'info' });
      pendingDownload = { path, sel };
      return;
    }
    if (textOf(reply) === null) {
      const msg = [reply.error, reply.detail].filter(Boolean).join(' — ');
      const actions = reply.missing ? [{ label: t('removeFromRecent'), run: () => bridge.request('recentRemove', { path }) }] : [];
      notices.show('doc', msg || t('cantOpen'), { kind: 'error', actions });
      ctx.log(`not opened: ${path}: ${msg || t('cantOpen')}`);
      return;
    }
    showDoc(path, reply, sel);
  }
  let pendingDownload = null;

  // oq.downloaded: a document that was still downloading when asked for.
  function downloaded(p) {
    if (pendingDownload && pendingDownload.path === p) {
      const { path, sel } = pendingDownload;
      pendingDownload = null;
      notices.hide('doc');
      loadDoc(path, sel);
    }
  }

  // What was said about the document on show goes with it.
  function hideDocNotices() {
    for (const id of ['doc', 'save', 'switch', 'external', 'gone', 'readonly', 'rescueOffer']) notices.hide(id);
  }

  function showDoc(path, reply, sel, restore = null) {
    const { sidebar, sideTrays, panels, reports, views } = ctx;
    hideDocNotices();
    session.load(path, reply);
    const text = textOf(reply);
    editor.load(text, Array.isArray(sel) && sel.length ? sel : restore ? [restore.sel, restore.sel] : null);
    session.adoptDoc(view.state.doc);
    if (restore) view.dispatch({ effects: scrollTo(restore.scroll) });
    applyReadOnly();
    bridge.send('watch', { path });
    sidebar.reveal(path);
    sidebar.render();
    reports.reportDoc();
    sideTrays.load();
    bench.editable(text.length);
    if (flags.read) views.renderReader();
    if (panels.current() === 'outline') panels.refreshOutline();
    if (panels.current() === 'versions') panels.versions();
    bridge.request('sideGet', { path, kind: 'name' }).then((mode) => {
      if (session.path === path) session.autoName = session.autoName || mode === 'auto';
    });
    if (typeof reply.rescue?.copy === 'string') offerRescue(path, reply.rescue.copy);
    view.focus();
  }

  // A rescue copy holds text the file does not: a save failed, and the
  // program ended before another went through. The writer is told at once,
  // and decides: nothing is taken by itself.
  async function offerRescue(path, copy) {
    const reply = await session.whole(await bridge.request('read', { path: copy }));
    if (session.path !== path || typeof reply?.text !== 'string' || reply.text === editor.text()) return;
    const { text } = reply;
    const take = () => takeRescue(path, text);
    const actions = session.readonly ? [] : [
      { label: t('rescueTake'), run: take },
      { label: t('compare'), keep: true, run: () => ctx.panels.compare(text, take) },
    ];
    notices.show('rescueOffer', t('rescueOffer', shownName(baseName(path)), copy), { kind: 'warn', actions });
    ctx.log(`rescue copy offered: ${copy}`);
  }

  // The copy's text goes in as the writer's edit, and is saved; the text it
  // replaces is kept in the history first. Once saved, the copy goes.
  async function takeRescue(path, text) {
    if (session.path !== path) return;
    notices.hide('rescueOffer');
    if (await bringBack(text)) notices.show('restore', t('rescueTaken'), { timeout: 5000 });
    else notices.show('restore', t('rescueNotTaken'), { kind: 'error' });
    if (ctx.panels.current() === 'rescue') ctx.panels.hide();
    view.focus();
  }

  function applyReadOnly() {
    const ro = session.readonly;
    editor.setReadOnly(!!ro || session.status === 'gone');
    if (!ro) { notices.hide('readonly'); return; }
    const text = ro === 'encoding' ? t('roEncoding', session.enc) : ro === 'locked' ? t('roLocked') : t('roPermission');
    const actions = ro === 'encoding' ? [{ label: t('convert'), run: convert }] : [];
    notices.show('readonly', text, { kind: 'warn', actions });
  }

  async function convert() {
    const r = await session.convert();
    if (r.ok) {
      if (typeof r.text === 'string') editor.load(r.text, [view.state.selection.main.head, view.state.selection.main.head]);
      applyReadOnly();
      notices.show('readonly', t('converted'), { timeout: 4000 });
    } else {
      notices.show('readonly', r.error || t('convertFailed'), { kind: 'error' });
    }
  }

  function blankDoc() {
    hideDocNotices();
    session.blank();
    session.folder = state.folder;
    editor.load('');
    applyReadOnly();
    ctx.sideTrays.load();
    ctx.sidebar.render();
    ctx.reports.reportDoc();
    view.focus();
  }

  async function newDraft() {
    if (await leaveDoc()) blankDoc();
  }

  // Saves the open document before other text takes its place. False, and
  // nothing may replace the text, when it could not be saved and no rescue
  // copy holds it; a rescue copy is named in a notice that outlives the
  // document.
  async function leaveDoc() {
    const saved = await session.flush(false);
    await ctx.sideTrays.flush();
    // A document that vanished holds its text nowhere else, saved or not.
    if (saved || (!session.isDirty() && session.status !== 'gone')) return true;
    const copy = session.failure?.copy;
    if (typeof copy === 'string' && copy) {
      notices.show('rescue', t('rescuedFrom', session.path ? shownName(baseName(session.path)) : t('untitled'), copy), { kind: 'error' });
      return true;
    }
    notices.show('switch', t('switchRefused'), { kind: 'error' });
    return false;
  }

  function sessionEvent(kind, info) {
    switch (kind) {
      case 'saved':
        notices.hide('save');
        break;
      case 'changed':
        notices.show('changed', t('changedOnDisk'), {
          actions: [{ label: t('versions'), run: () => ctx.panels.versions() }], timeout: 12000,
        });
        break;
      case 'gone':
        editor.setReadOnly(true);
        notices.show('gone', info.copy ? t('goneCopy', info.copy) : t('gone'), {
          kind: 'error',
          actions: [{ label: t('saveAgain'), run: () => { editor.setReadOnly(false); session.saveAgain(); } }],
        });
        break;
      case 'error': {
        const base = info.newFile ? t('newFileFailed', info.error) : info.perm ? t('savePerm') : t('saveFailed', info.error);
        notices.show('save', info.copy ? `${base} ${t('rescued', info.copy)}` : base, { kind: 'error' });
        break;
      }
      case 'recovered':
        notices.hide('save');
        break;
      case 'path':
        if (info.made) { bridge.send('watch', { path: info.path }); ctx.lists.refreshList(); }
        ctx.sideTrays.pathChanged();
        ctx.reports.reportDoc();
        ctx.sidebar.render();
        break;
      case 'closeRefused':
        notices.show('save', t(info.late ? 'closeLate' : 'closeRefused'), { kind: 'error' });
        break;
      default:
    }
  }

  // Puts `text` in place of the document's as the writer's edit, once the
  // text it replaces is in the history, and saves it. False when the
  // history could not keep that text: nothing changed then.
  async function bringBack(text) {
    if (!session.path) return false;
    const kept = await bridge.request('hsnap', { path: session.path, text: editor.text(), eol: session.eol, bom: session.bom });
    if (kept !== true) return false;
    const change = minimalChange(editor.text(), text);
    if (change) view.dispatch({ changes: change, userEvent: 'input.restore', scrollIntoView: true });
    await session.flush(false);
    return true;
  }

  async function restoreVersion(text) {
    if (!session.path) return;
    if (await bringBack(text)) notices.show('restore', t('restored'), { timeout: 5000 });
    else notices.show('restore', t('restoreNotKept'), { kind: 'error' });
  }

  // oq.external: the open document changed on disk.
  async function external(p) {
    if (p !== session.path) return;
    const r = await session.external();
    if (r.action === 'reload') {
      // Loaded from disk: not an edit of the writer's, and not saved again.
      // The caret, the selection and the view are mapped through the
      // changes, so they stay on the text they were on.
      const changes = textChanges(editor.text(), r.text);
      if (changes.length) view.dispatch({ changes, userEvent: 'external' });
      session.savedText = r.text;
      applyReadOnly();
    } else if (r.action === 'ask') {
      notices.show('external', t('externalDirty'), {
        kind: 'warn',
        actions: [
          { label: t('keepMine'), run: () => session.save() },
          {
            label: t('loadTheirs'),
            run: async () => {
              const { text, error } = await session.takeTheirs();
              if (typeof text === 'string') {
                const changes = textChanges(editor.text(), text);
                if (changes.length) view.dispatch({ changes, userEvent: 'external' });
                session.savedText = text;
                notices.show('external', t('mineInHistory'), { timeout: 6000 });
              } else {
                notices.show('external', t(error === 'history' ? 'theirsNotTaken' : 'theirsUnreadable'), { kind: 'error' });
              }
            },
          },
        ],
      });
    }
  }

  // The page was loaded again after its web process ended, and the last save
  // of its document had failed: the newest text is in that save's rescue
  // copy. It goes in as the writer's edit, so that it is saved again.
  function recover(text, copy) {
    if (typeof text !== 'string') return;
    const change = minimalChange(editor.text(), text);
    if (!change) return;
    view.dispatch({ changes: change, userEvent: 'input.recover' });
    notices.show('recover', t('recovered', String(copy ?? '')), { timeout: 12000 });
  }

  return { openDoc, loadDoc, downloaded, showDoc, applyReadOnly, blankDoc, newDraft, leaveDoc, sessionEvent, restoreVersion, external, recover };
}
