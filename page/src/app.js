// The editor page: sets itself up from "init", shows one document at a time
// and answers the native side's calls (window.oq). The page's jobs live in
// parts of their own, each made from the context built here; a part reaches
// another through that context when it runs, never while it is being made.

import { bridge, attach } from './oq.js';
import { DocSession, textOf } from './session.js';
import { createEditor } from './edit/editor.js';
import { warmTyping } from './edit/warmup.js';
import { renderer } from './lazy.js';
import { normalizeTree } from './tree.js';
import { createI18n, editorPhrases, KEYS } from './i18n.js';
import { $, icon, setIcons, debounce, styleNonce } from './ui/dom.js';
import { createNotices } from './ui/notice.js';
import { createSidebar } from './ui/sidebar.js';
import { createPanels } from './ui/panels.js';
import { createSideTrays } from './side.js';
import { createBench, countNodes, afterPaint } from './bench.js';
import { createWindowState } from './state.js';
import { createReports } from './reports.js';
import { createViews } from './views.js';
import { createDocs } from './docs.js';
import { createLists } from './lists.js';
import { createFiles } from './files.js';
import { createClipboard } from './clipboard.js';
import { createPictures } from './pictures.js';
import { createExporting } from './exporting.js';
import { createMenuCommands } from './menu_commands.js';
import { createNativeHandlers } from './native.js';

export async function start() {
  // Asked first: the native side gathers the answer while the page builds
  // its parts.
  const asking = bridge.request('init');
  const i18n = createI18n('en');
  const t = i18n.t;
  const root = document.documentElement;
  const notices = createNotices($('notices'));
  const state = createWindowState();
  const { flags } = state;

  const log = (msg) => bridge.send('log', { msg: String(msg) });
  const bench = createBench(log);

  const ctx = { i18n, t, bridge, log, notices, root, state, bench, setPref };

  const editor = createEditor({
    parent: $('editor'),
    nonce: styleNonce(),
    phrases: {},
    docPath: () => session.path ?? '',
    snippets: () => state.snippets,
    onChange: (u) => {
      session.edited(u);
      sideTrays.noteChange(u);
      ctx.reports.titleChanged();
      if (panels.current() === 'outline') outlineLater();
    },
    onSelection: () => { ctx.reports.reportDocLater(); },
    onPasteFiles: (files) => ctx.pictures.pasteImages(files),
    onPastePictures: async (text) => {
      if (!(await ctx.pictures.takePictures('clipboard')) && text) ctx.clipboard.pasteText(text);
    },
    onPasteText: (text) => ctx.clipboard.pasteText(text),
    clipboard: (event, cut) => ctx.clipboard.domCopy(event, cut),
    t,
    onFormat: (cmd) => (cmd ? ctx.commands.menuCommand(cmd) : view.focus()),
  });
  const view = editor.view;

  const session = new DocSession({
    bridge,
    getText: () => editor.text(),
    getDoc: () => view.state.doc,
    emit: (kind, info) => ctx.docs.sessionEvent(kind, info),
  });
  Object.assign(ctx, { editor, view, session });

  ctx.reports = createReports(ctx);
  ctx.views = createViews(ctx);
  ctx.docs = createDocs(ctx);
  ctx.lists = createLists(ctx);
  ctx.files = createFiles(ctx);
  ctx.clipboard = createClipboard(ctx);
  ctx.pictures = createPictures(ctx);
  ctx.exporting = createExporting(ctx);
  ctx.commands = createMenuCommands(ctx);
  const { reports, views, docs, lists, files, commands } = ctx;

  // What the sidebar, the panels and the side trays may ask of the page.
  const app = {
    t, bridge, log,
    folder: () => state.folder,
    tree: () => state.tree,
    lists: () => state.lists,
    prefs: () => state.prefs,
    currentPath: () => session.path,
    text: () => editor.text(),
    isPinned: lists.isPinned,
    setPref,
    openDoc: docs.openDoc,
    command: commands.menuCommand,
    fileMenu: files.fileMenu,
    folderMenu: files.folderMenu,
    listMenu: files.listMenu,
    placeMenu: files.placeMenu,
    moveInto: files.moveInto,
    focusEditor: () => view.focus(),
    stateChanged: () => reports.reportState(),
    doorChanged: (on) => { flags.door = on; reports.reportState(); },
    flush: () => session.flush(false),
    // The open document's text on disk as it is on screen, for what reads
    // the folder's files (the folder searches).
    saved: () => session.save(),
    select: (a, b) => editor.select(a, b),
    headings: views.headings,
    restoreVersion: docs.restoreVersion,
    formatDate: (ms) => new Date(ms > 1e11 ? ms : ms * 1000).toLocaleString(i18n.lang === 'zh' ? 'zh-CN' : 'en-US'),
    formatSize: (n) => (n >= 1024 ? `${(n / 1024).toFixed(1)} KB` : `${n} B`),
    notices,
  };

  const sidebar = createSidebar($('sidebar'), app);
  const panels = createPanels($('panel'), app);
  const sideTrays = createSideTrays(app, editor, panels, session, notices);
  const outlineLater = debounce(() => panels.refreshOutline(), 400);
  Object.assign(ctx, { app, sidebar, panels, sideTrays });

  function setPref(k, v) {
    state.prefs = { ...state.prefs, [k]: v };
    bridge.send('pref', { k, v });
  }

  const handlers = createNativeHandlers(ctx);

  // ---- set-up -----------------------------------------------------------------

  const init = await asking;
  const r = init && typeof init === 'object' ? init : {};
  i18n.setLang(r.lang === 'zh' ? 'zh' : 'en');
  document.documentElement.lang = i18n.lang === 'zh' ? 'zh-CN' : 'en';
  translateStatic();
  editor.setPhrases(editorPhrases(i18n.lang));
  setIcons(r.icons);
  state.folder = typeof r.folder === 'string' ? r.folder : '';
  session.folder = state.folder;
  lists.applyLists(r);
  state.prefs = r.prefs && typeof r.prefs === 'object' && !Array.isArray(r.prefs) ? { ...r.prefs } : {};
  bench.enable(state.prefs.benchmark === true);
  flags.sidebar = state.prefs.sidebar !== false;
  sidebar.setOpen(state.prefs.openDirs);
  views.setLook(r.look, r.snippets);
  if (Array.isArray(r.tl) && r.tl.length === 2) state.tl = r.tl.map(Number);
  state.tabBottom = Number(r.tabBottom) || 0;
  state.tabbed = r.tabbed === true;
  state.full = r.full === true;
  const faces = {
    'btn-sidebar': 'sidebar.left', 'btn-search': 'magnifyingglass', 'btn-gsearch': 'text.insert', 'btn-read': 'book',
    'btn-more': 'chevron.right', 'btn-focus': 'scope', 'btn-thoughts': 'bubble.left', 'btn-outside': 'scissors',
  };
  for (const [id, name] of Object.entries(faces)) $(id).replaceChildren(icon(name));
  reports.layout();
  // The text usually comes with "init"; otherwise (a failure to report, a
  // document still arriving) the page reads it as any other, while the
  // folder tree is drawn.
  const given = r.doc && typeof r.doc === 'object' && (typeof r.doc.text === 'string' || r.doc.pieces) ? r.doc : null;
  const opening = typeof r.open === 'string' && r.open ? (given ? session.whole(given, true) : session.read(r.open, true)) : null;
  bench.tree(countNodes(r.tree), () => { state.tree = normalizeTree(r.tree); sidebar.render(); });

  if (opening) {
    const reply = await opening;
    if (textOf(reply) !== null) {
      const sel = Array.isArray(r.select) ? r.select : null;
      docs.showDoc(r.open, reply, sel, !sel && r.restore && typeof r.restore === 'object' ? r.restore : null);
    } else {
      docs.blankDoc();
      const msg = [reply.error, reply.detail].filter(Boolean).join(' — ') || t('cantOpen');
      notices.show('doc', msg, { kind: 'error' });
      log(`not opened: ${r.open}: ${msg}`);
    }
  } else {
    docs.blankDoc();
    // A page loaded again on a draft: its rescue copy keeps the name the
    // window knows it by.
    if (typeof r.draft === 'string') session.draft = r.draft;
  }
  if (r.recover && typeof r.recover === 'object') docs.recover(r.recover.text, r.recover.copy);
  // A timed launch wants to know when the document's text is on screen.
  if (r.timeline === true) afterPaint(() => bridge.send('painted'));
  // Copies carry HTML, which the renderer makes: it loads once the text is
  // on screen, before a writer can select and copy.
  afterPaint(() => setTimeout(() => renderer().catch(() => {}), 0));
  // The writer's first keys would otherwise run the editor's code cold.
  afterPaint(() => setTimeout(warmUp, 0));
  if (r.firstRun === true) notices.show('welcome', t('welcome'), { timeout: 10000 });
  attach(handlers);
  reports.reportState();
  bridge.send('ready');
  lists.askExcerpts();
  window.addEventListener('resize', debounce(reports.reportHot, 200));
  // The keyboard lands in the text on show. A click outside any field (a
  // document in the sidebar, which may show another tab) leaves nothing of
  // the page holding it; when the page gets it back (its tab shown again,
  // its window in front, a sheet over it gone), the editor takes it.
  window.addEventListener('focus', () => {
    const held = document.activeElement;
    const free = !held || held === document.body;
    if (free && !$('editor').hidden && !root.classList.contains('printing')) view.focus();
  });

  // A hidden editor made as the real one is, with its look, that nothing
  // reaches: no session, no side data, no reports.
  function warmUp() {
    const warming = warmTyping({
      host: $('editor'),
      width: view.dom.clientWidth,
      makeEditor: (parent) => {
        const hidden = createEditor({
          parent, nonce: styleNonce(), docPath: () => '', snippets: () => state.snippets, t, onFormat: () => {},
        });
        hidden.setSource(flags.source);
        hidden.setNumbering(state.look.numbering);
        if (flags.focus) hidden.setFocusMode(true, state.look.focusDim, state.look.focusCenter);
        return hidden;
      },
    });
    warming.done.catch((err) => log(`warm-up failed: ${err?.stack ?? err}`));
  }

  function translateStatic() {
    for (const el of document.querySelectorAll('[data-t]')) {
      const keys = KEYS[el.dataset.keys];
      el.title = keys ? t('withKeys', t(el.dataset.t), keys) : t(el.dataset.t);
    }
  }
}
