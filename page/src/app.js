// The editor page: sets itself up from "init", shows one document at a time
// and answers the native side's calls (window.oq).

import { bridge, attach } from './oq.js';
import { withTimeout } from './bridge.js';
import { DocSession } from './session.js';
import { createEditor } from './edit/editor.js';
import { katex, renderer, htmlExport, wordExport, printLayout } from './lazy.js';
import { normalizeLook, applyLook } from './look.js';
import { normalizeSnippets } from './snippets.js';
import { normalizeTree } from './tree.js';
import { titleOf, baseName, movedPath, isAtOrUnder, stem } from './title.js';
import { createI18n, editorPhrases, KEYS } from './i18n.js';
import { h, icon, setIcons, debounce, styleNonce } from './ui/dom.js';
import { createNotices } from './ui/notice.js';
import { prompt } from './ui/dialog.js';
import { createSidebar } from './ui/sidebar.js';
import { openQuick } from './ui/quickopen.js';
import { createPanels } from './ui/panels.js';
import { runEdit, EDITING, COMMANDS } from './commands.js';
import { insertImage } from './edit/format.js';
import { pictureFormat } from './edit/live.js';
import { tidyText, minimalChange } from './edit/tidy.js';
import { findTable } from './edit/table.js';
import { createSideTrays } from './side.js';
import { createBench, countNodes, afterPaint } from './bench.js';

const $ = (id) => document.getElementById(id);

export async function start() {
  const i18n = createI18n('en');
  const t = i18n.t;
  const root = document.documentElement;
  const notices = createNotices($('notices'));

  // Window state from "init".
  let folder = '';
  let tree = [];
  let lists = {};
  let prefs = {};
  let look = normalizeLook(null);
  let snippets = [];
  let tl = [66, 19];
  let tabBottom = 0;
  let full = false;
  let tabbed = false;
  let ready = false;
  // The editor had the keyboard when the print layout hid it.
  let printTookFocus = false;
  const flags = { sidebar: true, outline: false, read: false, source: false, focus: false, thoughts: false, cuts: false, elsewhere: false, versions: false, gsearch: false, door: false };

  const systemDark = window.matchMedia?.('(prefers-color-scheme: dark)');

  const log = (msg) => bridge.send('log', { msg: String(msg) });
  const bench = createBench(log);

  const editor = createEditor({
    parent: $('editor'),
    nonce: styleNonce(),
    phrases: {},
    docPath: () => session.path ?? '',
    snippets: () => snippets,
    onChange: (u) => {
      session.edited();
      sideTrays.noteChange(u);
      titleChanged();
      if (panels.current() === 'outline') outlineLater();
    },
    onSelection: () => { reportDocLater(); reportCtxLater(); },
    onPasteFiles: (files) => pasteImages(files),
    onPasteText: (text) => pasteText(text),
    clipboard: (event, cut) => domCopy(event, cut),
    t,
    onFormat: (cmd) => (cmd ? menuCommand(cmd) : view.focus()),
  });
  const view = editor.view;

  const session = new DocSession({
    bridge,
    getText: () => editor.text(),
    emit: (kind, info) => sessionEvent(kind, info),
  });

  const app = {
    t, bridge, log,
    folder: () => folder,
    tree: () => tree,
    lists: () => lists,
    prefs: () => prefs,
    currentPath: () => session.path,
    text: () => editor.text(),
    isPinned: (p) => Array.isArray(lists.pins) && lists.pins.includes(p),
    setPref,
    openDoc,
    command: menuCommand,
    fileMenu, folderMenu, listMenu, placeMenu, moveInto,
    focusEditor: () => view.focus(),
    stateChanged: () => reportState(),
    doorChanged: (on) => { flags.door = on; reportState(); },
    flush: () => session.flush(false),
    select: (a, b) => editor.select(a, b),
    headings,
    restoreVersion,
    formatDate: (ms) => new Date(ms > 1e11 ? ms : ms * 1000).toLocaleString(i18n.lang === 'zh' ? 'zh-CN' : 'en-US'),
    formatSize: (n) => (n >= 1024 ? `${(n / 1024).toFixed(1)} KB` : `${n} B`),
    notices,
  };

  const sidebar = createSidebar($('sidebar'), app);
  const panels = createPanels($('panel'), app);
  const sideTrays = createSideTrays(app, editor, panels, session, notices);
  const outlineLater = debounce(() => panels.refreshOutline(), 400);

  function setPref(k, v) {
    prefs = { ...prefs, [k]: v };
    bridge.send('pref', { k, v });
  }

  // ---- reports to the native side -----------------------------------------

  function docTitle() {
    return titleOf(editor.text()) || (session.path ? stem(session.path) : '');
  }

  let lastTitle = null;
  const titleChanged = debounce(() => {
    const title = docTitle();
    if (title !== lastTitle) reportDoc();
  }, 500);

  function reportDoc() {
    const title = docTitle();
    lastTitle = title;
    $('doc-title').textContent = title || t('untitled');
    bridge.send('doc', {
      path: session.path ?? '',
      sel: view.state.selection.main.head,
      scroll: view.scrollDOM.scrollTop,
      title,
    });
  }
  const reportDocLater = debounce(reportDoc, 800);

  function reportState() {
    flags.outline = panels.current() === 'outline';
    flags.versions = panels.current() === 'versions';
    flags.gsearch = panels.current() === 'gsearch';
    flags.thoughts = panels.current() === 'thoughts';
    flags.cuts = panels.current() === 'cuts';
    flags.elsewhere = panels.current() === 'elsewhere';
    bridge.send('state', { ...flags });
    root.classList.toggle('no-sidebar', !flags.sidebar);
    root.classList.toggle('reading', flags.read);
    root.classList.toggle('source', flags.source);
    root.classList.toggle('focus-mode', flags.focus);
    root.classList.toggle('door-closed', flags.door);
    $('btn-read').classList.toggle('on', flags.read);
    $('btn-focus').classList.toggle('on', flags.focus);
    $('btn-thoughts').classList.toggle('on', flags.thoughts);
    $('btn-outside').classList.toggle('on', flags.elsewhere || flags.cuts);
    $('btn-door').replaceChildren(icon(flags.door ? 'door.closed' : 'door.open'));
    requestAnimationFrame(reportHot);
  }

  // The clickable controls in the top strip, where clicks must reach the
  // page instead of dragging the window.
  function reportHot() {
    const strip = 2 * tl[1] + 6;
    const rects = [];
    for (const el of document.querySelectorAll('#strip button, #strip .hot')) {
      const r = el.getBoundingClientRect();
      if (r.width > 0 && r.height > 0 && r.top < strip + tabBottom) rects.push([r.left, r.top, r.width, r.height].map((v) => Math.round(v)));
    }
    bridge.send('hot', { rects });
  }

  let ctxKind = '';
  const reportCtxLater = debounce(() => {
    const kind = findTable(view.state.doc, view.state.selection.main.head) ? 'table' : '';
    if (kind !== ctxKind) ctxKind = kind;
  }, 150);

  // A context click: tell the native menu what lies under it.
  view.dom.addEventListener('contextmenu', () => {
    const { state } = view;
    const kind = findTable(state.doc, state.selection.main.head) ? 'table' : 'text';
    bridge.send('ctx', { kind });
    const sel = state.selection.main;
    bridge.send('ctxSel', { text: state.sliceDoc(sel.from, sel.to) });
  }, true);

  // ---- layout ---------------------------------------------------------------

  function layout() {
    const strip = full ? 36 : Math.max(36, 2 * tl[1] + 6);
    root.style.setProperty('--strip', `${strip}px`);
    root.style.setProperty('--tl-x', `${full ? 8 : Math.max(8, tl[0] + 8)}px`);
    root.style.setProperty('--tab-bottom', `${tabbed || tabBottom ? tabBottom : 0}px`);
    root.classList.toggle('full', full);
    requestAnimationFrame(reportHot);
  }

  // ---- documents ------------------------------------------------------------

  async function openDoc(path, sel = null) {
    if (!path) return;
    if (path === session.path) {
      if (Array.isArray(sel) && sel.length) editor.select(sel[0], sel[1] ?? sel[0]);
      return;
    }
    if (!(await leaveDoc())) return;
    const reply = await session.read(path);
    if (reply.downloading) {
      notices.show('doc', t('downloading'), { kind: 'info' });
      pendingDownload = { path, sel };
      return;
    }
    if (typeof reply.text !== 'string') {
      const msg = [reply.error, reply.detail].filter(Boolean).join(' — ');
      const actions = reply.missing ? [{ label: t('removeFromRecent'), run: () => bridge.request('recentRemove', { path }) }] : [];
      notices.show('doc', msg || t('cantOpen'), { kind: 'error', actions });
      return;
    }
    showDoc(path, reply, sel);
  }
  let pendingDownload = null;

  function showDoc(path, reply, sel, restore = null) {
    notices.hide('doc'); notices.hide('save'); notices.hide('switch'); notices.hide('external'); notices.hide('gone'); notices.hide('readonly');
    session.load(path, reply);
    editor.load(reply.text, Array.isArray(sel) && sel.length ? sel : restore ? [restore.sel, restore.sel] : null);
    if (restore && Number.isFinite(restore.scroll)) requestAnimationFrame(() => { view.scrollDOM.scrollTop = restore.scroll; });
    applyReadOnly();
    bridge.send('watch', { path });
    sidebar.reveal(path);
    sidebar.render();
    reportDoc();
    sideTrays.load();
    bench.editable(reply.text.length);
    if (flags.read) renderReader();
    if (panels.current() === 'outline') panels.refreshOutline();
    if (panels.current() === 'versions') panels.versions();
    bridge.request('sideGet', { path, kind: 'name' }).then((mode) => {
      if (session.path === path) session.autoName = session.autoName || mode === 'auto';
    });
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
    session.blank();
    session.folder = folder;
    editor.load('');
    applyReadOnly();
    sideTrays.load();
    sidebar.render();
    reportDoc();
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
    await sideTrays.flush();
    if (saved || !session.isDirty()) return true;
    const copy = session.failure?.copy;
    if (typeof copy === 'string' && copy) {
      notices.show('rescue', t('rescuedFrom', session.path ? baseName(session.path) : t('untitled'), copy), { kind: 'error' });
      return true;
    }
    notices.show('switch', t('switchRefused'), { kind: 'error' });
    return false;
  }

  function sessionEvent(kind, info) {
    switch (kind) {
      case 'saved':
        notices.hide('save');
        if (!tree.length || info.path !== lastSavedPath) { lastSavedPath = info.path; }
        break;
      case 'changed':
        notices.show('changed', t('changedOnDisk'), {
          actions: [{ label: t('versions'), run: () => panels.versions() }], timeout: 12000,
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
        if (info.made) { bridge.send('watch', { path: info.path }); refreshList(); }
        sideTrays.pathChanged();
        reportDoc();
        sidebar.render();
        break;
      case 'closeRefused':
        notices.show('save', t(info.late ? 'closeLate' : 'closeRefused'), { kind: 'error' });
        break;
      default:
    }
  }
  let lastSavedPath = null;

  async function restoreVersion(text) {
    if (!session.path) return;
    const kept = await bridge.request('hsnap', { path: session.path, text: editor.text(), eol: session.eol, bom: session.bom });
    if (kept !== true) {
      notices.show('restore', t('restoreNotKept'), { kind: 'error' });
      return;
    }
    const change = minimalChange(editor.text(), text);
    if (change) view.dispatch({ changes: change, userEvent: 'input.restore', scrollIntoView: true });
    await session.flush(false);
    notices.show('restore', t('restored'), { timeout: 5000 });
  }

  // ---- reading, focus, source -------------------------------------------

  // A callout's kind in the page's language.
  const calloutTitle = (kind) => view.state.phrase(kind[0].toUpperCase() + kind.slice(1));

  // The renderer is loaded the first time the read view opens; a text
  // changed or a read view left meanwhile wins over an older rendering.
  let readerRun = 0;
  async function renderReader() {
    const run = ++readerRun;
    const { renderMarkdown, typesetMath } = await renderer();
    if (run !== readerRun || !flags.read) return;
    const article = $('reader');
    const { html } = renderMarkdown(editor.text(), { docPath: session.path ?? '', calloutTitle });
    article.innerHTML = html;
    typesetMath(article);
    for (const img of article.querySelectorAll('img')) {
      const format = img.src.startsWith('oq-img:') ? pictureFormat(img.src) : null;
      const unshown = (text) => img.replaceWith(h('span', { class: 'cm-picture unshown', text }));
      if (format) unshown(t('pictureFormat', format.toUpperCase()));
      else img.addEventListener('error', () => unshown(t('pictureMissing')), { once: true });
    }
  }

  function toggleRead(on = !flags.read) {
    flags.read = on;
    $('reader').hidden = !on;
    $('editor').hidden = on;
    if (on) renderReader(); else view.focus();
    reportState();
  }

  $('reader').addEventListener('click', (e) => {
    const a = e.target.closest?.('a[href]');
    if (!a) return;
    e.preventDefault();
    const href = a.getAttribute('href');
    if (href.startsWith('#')) {
      document.getElementById(decodeURIComponent(href.slice(1)))?.scrollIntoView({ block: 'start' });
    } else if (/^(https?|mailto):/i.test(href)) {
      bridge.send('openURL', { url: href });
    } else if (/\.(md|markdown)(#.*)?$/i.test(href) && session.path) {
      openLinkedDoc(href);
    }
  });

  // A link to another document: beside this one, else found by name in the
  // folder.
  async function openLinkedDoc(href) {
    let rel;
    try { rel = decodeURI(href.replace(/#.*$/, '')); } catch { rel = href; }
    const target = normalizePath(rel.startsWith('/') ? rel : session.path.slice(0, session.path.lastIndexOf('/') + 1) + rel);
    const reply = await session.read(target);
    if (typeof reply.text === 'string' || reply.downloading) { openDoc(target); return; }
    const found = await bridge.request('findFile', { name: baseName(rel), path: session.path });
    if (typeof found === 'string' && found) openDoc(found);
    else notices.show('doc', t('linkNotFound', baseName(rel)), { kind: 'error', timeout: 6000 });
  }

  // Ctrl-click (or Cmd-click) on a web address in the text opens it.
  view.dom.addEventListener('mousedown', (e) => {
    if (!(e.ctrlKey || e.metaKey) || e.button !== 0) return;
    const pos = view.posAtCoords({ x: e.clientX, y: e.clientY });
    if (pos == null) return;
    const line = view.state.doc.lineAt(pos);
    for (const m of line.text.matchAll(/\]\(([^)\s]+)[^)]*\)|<?(https?:\/\/[^\s>)]+|mailto:[^\s>)]+)>?/g)) {
      const start = line.from + m.index;
      if (pos < start || pos > start + m[0].length) continue;
      const url = m[1] ?? m[2];
      e.preventDefault();
      if (/^(https?|mailto):/i.test(url)) bridge.send('openURL', { url });
      else if (/\.(md|markdown)(#.*)?$/i.test(url) && session.path) openLinkedDoc(url);
      return;
    }
  }, true);

  function normalizePath(p) {
    const parts = [];
    for (const s of p.split('/')) {
      if (!s || s === '.') continue;
      if (s === '..') parts.pop(); else parts.push(s);
    }
    return '/' + parts.join('/');
  }

  function setFocus(on = !flags.focus) {
    flags.focus = on;
    editor.setFocusMode(on, look.focusDim, look.focusCenter);
    bridge.send('focus', { on });
    reportState();
  }

  function setSource(on = !flags.source) {
    flags.source = on;
    editor.setSource(on);
    reportState();
  }

  function headings() {
    const out = [];
    const doc = view.state.doc;
    let fence = false;
    for (let n = 1; n <= doc.lines; n++) {
      const line = doc.line(n);
      if (/^ {0,3}(```|~~~)/.test(line.text)) fence = !fence;
      if (fence) continue;
      const m = /^ {0,3}(#{1,6})[ \t]+(.+?)[ \t#]*$/.exec(line.text);
      if (m) out.push({ level: m[1].length, text: m[2], pos: line.from });
    }
    return out;
  }

  // ---- pictures -------------------------------------------------------------

  // A picture pasted or dropped: stored beside the document by the native
  // side, then referenced from the text. When it cannot be stored the text
  // stays as it was and the writer is told why.
  async function pasteImages(files) {
    if (session.readonly) { notices.show('image', t('imageReadOnly'), { kind: 'error', timeout: 6000 }); return; }
    if (!session.path) await session.save();
    for (const f of files) {
      const b64 = await fileBase64(f);
      if (!b64) { notices.show('image', t('imageUnreadable'), { kind: 'error', timeout: 6000 }); continue; }
      const ext = (f.type.split('/')[1] || 'png').replace('jpeg', 'jpg').replace('svg+xml', 'svg').replace(/[^a-z0-9]/g, '');
      const name = f.name && /\.[a-z0-9]+$/i.test(f.name) ? f.name : `image.${ext}`;
      const ref = await bridge.request('saveImage', { b64, name, doc: session.path ?? undefined });
      if (typeof ref === 'string' && ref) view.dispatch(insertImage(view.state, ref));
      else notices.show('image', t('imageFailed'), { kind: 'error', timeout: 8000 });
    }
  }

  function fileBase64(file) {
    return new Promise((resolve) => {
      const r = new FileReader();
      r.onload = () => resolve(String(r.result).replace(/^data:[^,]*,/, ''));
      r.onerror = () => resolve('');
      r.readAsDataURL(file);
    });
  }

  async function pickImage() {
    if (session.readonly) { notices.show('image', t('imageReadOnly'), { kind: 'error', timeout: 6000 }); return; }
    if (!session.path) await session.save();
    const ref = await bridge.request('pickImage', { doc: session.path ?? undefined });
    if (typeof ref === 'string' && ref) view.dispatch(insertImage(view.state, ref));
  }

  // ---- file commands ------------------------------------------------------

  async function menu(items, x, y) {
    const id = await bridge.request('menu', { items, x: Math.round(x), y: Math.round(y) });
    return typeof id === 'string' ? id : null;
  }

  async function fileMenu(node, x, y) {
    const pinned = app.isPinned(node.path);
    const items = node.dir ? [
      { title: t('newFile'), id: 'newFile', icon: 'square.and.pencil' },
      { title: t('newFolder'), id: 'newFolder', icon: 'folder' },
      { sep: true },
      { title: t('rename'), id: 'rename' },
      { title: t('moveTo'), id: 'move' },
      { title: t('openFolderWindow'), id: 'folderWindow' },
      { title: t('useAsFolder'), id: 'setFolder' },
      { sep: true },
      { title: t('reveal'), id: 'reveal' },
      { title: t('copyPath'), id: 'copyPath' },
      { sep: true },
      { title: t('trash'), id: 'trash' },
    ] : [
      { title: t('openTab'), id: 'openTab' },
      { title: t('openWindow'), id: 'openWindow' },
      { sep: true },
      { title: t('rename'), id: 'rename' },
      { title: t('duplicate'), id: 'duplicate' },
      { title: t('moveTo'), id: 'move' },
      { title: pinned ? t('unpin') : t('pin'), id: 'pin', icon: pinned ? 'pin.fill' : 'pin', checked: pinned },
      { sep: true },
      { title: t('reveal'), id: 'reveal' },
      { title: t('copyPath'), id: 'copyPath' },
      { sep: true },
      { title: t('trash'), id: 'trash' },
    ];
    const id = await menu(items, x, y);
    if (id) fileAction(id, node);
  }

  async function fileAction(id, node) {
    const path = node.path;
    switch (id) {
      case 'openTab': bridge.send('open', { path, tab: true }); break;
      case 'openWindow': bridge.send('open', { path, window: true }); break;
      case 'folderWindow': bridge.send('openFolderWindow', { path }); break;
      case 'setFolder': bridge.send('setWindowFolder', { path }); break;
      case 'reveal': bridge.send('reveal', { path }); break;
      case 'copyPath': bridge.send('copyPath', { path }); break;
      case 'newFile': await newFileIn(path); break;
      case 'newFolder': {
        const r = await bridge.request('newFolder', { dir: path });
        if (r?.path) { sidebar.openDirs.add(path); await refreshList(); rename({ path: r.path, name: baseName(r.path), dir: true }); }
        else notices.show('file', t('newFolderFailed'), { kind: 'error', timeout: 6000 });
        break;
      }
      case 'rename': rename(node); break;
      case 'duplicate': {
        const r = await bridge.request('duplicate', { path });
        if (r?.path) { await refreshList(); openDoc(r.path); } else notices.show('file', t('duplicateFailed'), { kind: 'error', timeout: 6000 });
        break;
      }
      case 'move': {
        const dirs = [{ path: folder, name: baseName(folder) || folder, depth: 0 }];
        const walkDirs = (nodes, d) => { for (const n of nodes) if (n.dir) { dirs.push({ path: n.path, name: n.name, depth: d }); walkDirs(n.children, d + 1); } };
        walkDirs(tree, 1);
        const items = dirs.slice(0, 60).map((d) => ({ title: `${'  '.repeat(d.depth)}${d.name}`, id: d.path, enabled: d.path !== path && !d.path.startsWith(path + '/') }));
        const target = await menu(items, lastMenuPoint[0], lastMenuPoint[1]);
        if (target) moveInto(path, target);
        break;
      }
      case 'pin': {
        const on = !app.isPinned(path);
        const r = await bridge.request('pin', { path, on });
        if (Array.isArray(r?.pins)) lists = { ...lists, pins: r.pins };
        refreshLists();
        break;
      }
      case 'trash': trash(path); break;
      default:
    }
  }
  let lastMenuPoint = [0, 0];
  document.addEventListener('contextmenu', (e) => { lastMenuPoint = [e.clientX, e.clientY]; }, true);

  async function newFileIn(dir) {
    if (!(await leaveDoc())) return;
    const r = await bridge.request('newFile', { dir });
    if (!r?.path) {
      notices.show('file', t(r?.error === 'missing' ? 'folderMissing' : r?.error === 'denied' ? 'accessDenied' : 'newFileFailed', ''), { kind: 'error', timeout: 6000 });
      return;
    }
    session.adoptNew(r.path);
    const reply = await session.read(r.path);
    if (typeof reply.text === 'string') {
      showDoc(r.path, reply, null);
      session.createdHere = true;
      session.autoName = true;
    }
    await refreshList();
  }

  async function rename(node) {
    const name = baseName(node.path);
    const dot = node.dir ? -1 : name.lastIndexOf('.');
    const v = await prompt(document.body, { title: t('renameTo'), value: name, ok: t('rename'), cancel: t('cancel'), select: [0, dot > 0 ? dot : name.length] });
    if (v === null || v === name || !v.trim()) return;
    if (node.path === session.path) await session.flush(false);
    const r = await bridge.request('rename', { path: node.path, name: v.trim() });
    if (!r?.path) notices.show('file', r?.error || t('renameFailed'), { kind: 'error', timeout: 8000 });
    else if (node.path === session.path) session.autoName = false;
  }

  async function moveInto(path, dir) {
    if (path === session.path) await session.flush(false);
    const r = await bridge.request('move', { path, dir });
    if (!r?.path) notices.show('file', t('moveFailed'), { kind: 'error', timeout: 6000 });
  }

  async function trash(path) {
    if (isAtOrUnder(session.path ?? '', path)) await session.flush(false);
    const r = await bridge.request('trash', { path });
    if (!r?.trash) { notices.show('file', t('trashFailed'), { kind: 'error', timeout: 6000 }); return; }
    notices.show('trash', t('trashed', baseName(path)), {
      timeout: 15000,
      actions: [{
        label: t('undo'),
        run: async () => {
          const back = await bridge.request('mv', { path: r.trash, to: path, tomb: r.tomb ?? undefined });
          if (!back?.path) notices.show('file', t('undoFailed'), { kind: 'error', timeout: 6000 });
          else { await refreshList(); if (!session.path) openDoc(back.path); }
        },
      }],
    });
  }

  async function folderMenu(x, y) {
    const items = [
      { title: t('newFile'), id: 'newFile', icon: 'square.and.pencil' },
      { title: t('newFolder'), id: 'newFolder', icon: 'folder' },
      { sep: true },
      { title: t('sortName'), id: 'sort:name', checked: prefs.sort !== 'mtime' },
      { title: t('sortDate'), id: 'sort:mtime', checked: prefs.sort === 'mtime' },
      { sep: true },
      { title: t('chooseFolder'), id: 'choose' },
      { title: t('chooseWritingFolder'), id: 'chooseWriting' },
      { title: t('openFolderWindow'), id: 'folderWindow' },
      { title: t('reveal'), id: 'reveal' },
    ];
    const id = await menu(items, x, y);
    if (!id) return;
    if (id === 'newFile') newFileIn(folder);
    else if (id === 'newFolder') fileAction('newFolder', { path: folder, dir: true });
    else if (id.startsWith('sort:')) { setPref('sort', id.slice(5)); sidebar.render(); }
    else if (id === 'choose') bridge.send('chooseWindowFolder', { writing: false });
    else if (id === 'chooseWriting') bridge.send('chooseWindowFolder', { writing: true });
    else if (id === 'folderWindow') bridge.send('openFolderWindow', { path: folder });
    else if (id === 'reveal') bridge.send('reveal', { path: folder });
  }

  async function listMenu(info, kind, x, y) {
    const items = [
      { title: t('openTab'), id: 'openTab' },
      { title: t('openWindow'), id: 'openWindow' },
      { sep: true },
      kind === 'pin' ? { title: t('unpin'), id: 'unpin' } : { title: t('removeFromRecent'), id: 'forget' },
      { title: t('reveal'), id: 'reveal' },
      { title: t('copyPath'), id: 'copyPath' },
    ];
    const id = await menu(items, x, y);
    if (id === 'unpin') { await bridge.request('pin', { path: info.path, on: false }); refreshLists(); }
    else if (id === 'forget') { await bridge.request('recentRemove', { path: info.path }); }
    else if (id) fileAction(id, info);
  }

  async function placeMenu(place, x, y) {
    const id = await menu([
      { title: t('useAsFolder'), id: 'setFolder' },
      { title: t('openFolderWindow'), id: 'folderWindow' },
      { title: t('reveal'), id: 'reveal' },
    ], x, y);
    if (id) fileAction(id, { path: place.path, dir: true });
  }

  // ---- lists ------------------------------------------------------------------

  function applyLists(r) {
    if (!r || typeof r !== 'object') return;
    const keys = ['pins', 'pinInfo', 'recent', 'home', 'missing', 'isHome', 'places'];
    const next = { ...lists };
    for (const k of keys) if (k in r) next[k] = r[k];
    lists = next;
  }

  async function refreshList() {
    const r = await bridge.request('list');
    if (r && typeof r === 'object') {
      if (typeof r.folder === 'string') folder = r.folder;
      session.folder = folder;
      bench.tree(countNodes(r.tree), () => {
        tree = normalizeTree(r.tree);
        applyLists(r);
        sidebar.render();
      });
      askExcerpts();
    }
  }

  async function refreshLists() {
    applyLists(await bridge.request('lists'));
    sidebar.render();
  }

  async function askExcerpts() {
    const paths = [...(lists.recent ?? []), ...(lists.pinInfo ?? [])].map((p) => p.path)
      .concat(tree.filter((n) => !n.dir).slice(0, 40).map((n) => n.path));
    if (!paths.length) return;
    const r = await bridge.request('excerpts', { paths });
    if (r && typeof r === 'object') { sidebar.setExcerpts(r); sidebar.render(); }
  }

  // ---- menu commands --------------------------------------------------------

  function menuCommand(cmd) {
    if (typeof cmd !== 'string') return;
    if (EDITING.has(cmd) && (session.readonly || session.status === 'gone' || flags.read)) {
      if (flags.read && !session.readonly) toggleRead(false); else return;
    }
    switch (cmd) {
      case 'new': newDraft(); return;
      case 'quickopen': openQuick(document.body, app); return;
      case 'gsearch': panels.gsearch(); return;
      case 'save': session.flush(false); return;
      case 'versions': panels.current() === 'versions' ? panels.hide() : panels.versions(); return;
      case 'outline': panels.toggleOutline(); return;
      case 'sidebar': flags.sidebar = !flags.sidebar; setPref('sidebar', flags.sidebar); reportState(); return;
      case 'read': toggleRead(); return;
      case 'source': setSource(); return;
      case 'focus': setFocus(); return;
      case 'thoughts': sideTrays.showThoughts(); return;
      case 'addThought': sideTrays.addThought(); return;
      case 'nextThought': sideTrays.nextThought(1); return;
      case 'prevThought': sideTrays.nextThought(-1); return;
      case 'thoughtJump': sideTrays.jump(); return;
      case 'cuts': sideTrays.showCuts(); return;
      case 'elsewhere': sideTrays.showElsewhere(); return;
      case 'door': toggleDoor(); return;
      case 'light': case 'dark': case 'system': bridge.send('look', { k: 'theme', v: cmd }); return;
      case 'standard': case 'wide': case 'full': bridge.send('look', { k: 'width', v: cmd }); return;
      case 'image': pickImage(); return;
      case 'copyMd': copyMarkdown(); return;
      case 'tidy': tidy(); return;
      case 'endprint':
        printLayout().then(({ leavePrint }) => {
          leavePrint(root, $('print'));
          // Hidden while printing, the editor lost the keyboard: it gets it
          // back once it is shown again.
          if (printTookFocus) view.focus();
          printTookFocus = false;
        });
        return;
      default:
        // A known command that does not apply here (a table command outside
        // a table) does nothing; an unknown one is worth a line in the log.
        if (!runEdit(view, cmd) && !COMMANDS.includes(cmd)) log(`unknown command ${cmd}`);
    }
  }

  function tidy() {
    const { from, to } = view.state.selection.main;
    const whole = from === to;
    const a = whole ? 0 : view.state.doc.lineAt(from).from;
    const b = whole ? view.state.doc.length : view.state.doc.lineAt(to).to;
    const before = view.state.sliceDoc(a, b);
    const change = minimalChange(before, tidyText(before));
    if (!change) { notices.show('tidy', t('tidyNothing'), { timeout: 3000 }); return; }
    view.dispatch({ changes: { from: a + change.from, to: a + change.to, insert: change.insert }, userEvent: 'input.tidy' });
    notices.show('tidy', t('tidied'), { timeout: 5000, actions: [{ label: t('undo'), run: () => runEdit(view, 'undo') }] });
  }

  function selectionText() {
    const { state } = view;
    return state.selection.ranges.map((r) => state.sliceDoc(r.from, r.to)).join('\n');
  }

  function copyMarkdown() {
    const text = selectionText() || editor.text();
    const { from, to } = view.state.selection.main;
    bridge.send('clipWrite', { text, own: true, ext: extOf(from === to ? 0 : from, from === to ? view.state.doc.length : to) });
  }

  // Extra data of the program's own copy: the parts that came from outside.
  function extOf(from, to) {
    const foreign = sideTrays.foreignIn(from, to);
    return foreign.length ? JSON.stringify({ foreign }) : undefined;
  }

  // What a copy of the editor's selection holds: the text, its HTML and the
  // marks that tell a later paste it is the writer's own. Null when there
  // is nothing to copy from the editor.
  function clipPayload() {
    const text = selectionText();
    if (!text) return null;
    // A copy answers at once: its HTML comes from the renderer once that is
    // loaded (soon after the first paint), plain text until then.
    let html;
    const render = renderer.now();
    if (render) {
      try { html = render.renderMarkdown(text, { docPath: session.path ?? '', toc: false }).html; } catch { html = undefined; }
    } else {
      renderer().catch(() => {});
    }
    const { from, to } = view.state.selection.main;
    const ext = view.state.selection.ranges.length === 1 ? extOf(from, to) : undefined;
    const out = { text, own: true };
    if (html) out.html = html;
    if (ext) out.ext = ext;
    return out;
  }

  function cutSelection() {
    if (!session.readonly) view.dispatch({ ...view.state.replaceSelection(''), userEvent: 'delete.cut' });
  }

  // Copy and cut from the keyboard never reach the native side: the page
  // fills the clipboard event and hands the native side the same copy with
  // its own-copy marks.
  function domCopy(event, cut) {
    const p = clipPayload();
    if (!p || !event.clipboardData) return false;
    event.preventDefault();
    event.clipboardData.setData('text/plain', p.text);
    if (p.html) event.clipboardData.setData('text/html', p.html);
    bridge.send('clipWrite', p);
    if (cut) cutSelection();
    return true;
  }

  // oq.copyOut: the selection as text and HTML; a cut removes it. Null lets
  // the web view copy on its own (a text field of a panel or dialog has the
  // selection, or nothing is selected).
  function copyOut(cut) {
    const active = document.activeElement;
    if (active && (active.tagName === 'INPUT' || active.tagName === 'TEXTAREA')) return null;
    if (flags.read) {
      const sel = window.getSelection();
      const text = sel ? sel.toString() : '';
      if (!text) return null;
      const box = document.createElement('div');
      for (let i = 0; i < sel.rangeCount; i++) box.append(sel.getRangeAt(i).cloneContents());
      return { text, html: box.innerHTML, own: true };
    }
    const p = clipPayload();
    if (p && cut) cutSelection();
    return p;
  }

  // Text pasted from the keyboard: whether it is the program's own copy is
  // the native clipboard's to say.
  function pasteText(text) {
    if (session.readonly || flags.read) return;
    sideTrays.paste(text, bridge.request('clipInfo'));
  }

  function pastePlain(text, own, ext) {
    if (typeof text !== 'string' || session.readonly || flags.read) return;
    sideTrays.paste(text, own === true, ext);
  }

  function toggleDoor() {
    sideTrays.toggleDoor();
  }

  // ---- look -----------------------------------------------------------------

  function setLook(l, s) {
    if (l && typeof l === 'object') look = normalizeLook(l);
    if (Array.isArray(s)) snippets = normalizeSnippets(s);
    applyLook(root, look, systemDark?.matches ?? false);
    if (flags.focus) editor.setFocusMode(true, look.focusDim, look.focusCenter);
    root.classList.toggle('only-mine', look.onlyMine);
  }
  systemDark?.addEventListener?.('change', () => applyLook(root, look, systemDark.matches));

  // ---- the strip --------------------------------------------------------------

  $('btn-sidebar').addEventListener('click', () => menuCommand('sidebar'));
  $('btn-search').addEventListener('click', () => menuCommand('quickopen'));
  $('btn-gsearch').addEventListener('click', () => menuCommand('gsearch'));
  $('btn-read').addEventListener('click', () => menuCommand('read'));
  $('btn-door').addEventListener('click', () => menuCommand('door'));
  $('btn-focus').addEventListener('click', () => menuCommand('focus'));
  $('btn-thoughts').addEventListener('click', () => menuCommand('thoughts'));
  $('btn-outside').addEventListener('click', () => {
    if (flags.elsewhere || flags.cuts) panels.hide(); else menuCommand('elsewhere');
  });
  $('btn-more').addEventListener('click', async (e) => {
    const r = e.currentTarget.getBoundingClientRect();
    const id = await menu([
      { title: t('outline'), id: 'outline', checked: panels.current() === 'outline' },
      { title: t('versions'), id: 'versions', checked: panels.current() === 'versions' },
      { title: t('thoughts'), id: 'thoughts', checked: panels.current() === 'thoughts' },
      { title: t('cuts'), id: 'cuts', checked: panels.current() === 'cuts' },
      { title: t('elsewhere'), id: 'elsewhere', checked: panels.current() === 'elsewhere' },
      { sep: true },
      { title: t('focus'), id: 'focus', checked: flags.focus, icon: 'scope' },
      { title: t('source'), id: 'source', checked: flags.source },
      { title: t('present'), id: 'present', icon: 'play.rectangle' },
    ], r.left, r.bottom);
    if (id === 'present') present(true);
    else if (id) menuCommand(id);
  });

  let presenting = false;
  function present(on) {
    presenting = on;
    root.classList.toggle('presenting', on);
    if (on && !flags.read) toggleRead(true);
    bridge.send('present', { on, lights: false });
  }
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && presenting) { e.preventDefault(); present(false); }
  });

  // ---- native calls -----------------------------------------------------------

  const handlers = {
    log,
    copyOut,
    async flush(closing) {
      // Side data is small and written at once; the text may take longer.
      // Both run together, so the answer comes within the text's budget.
      const side = withTimeout(sideTrays.flush(), 500, null);
      const r = await session.flush(closing);
      await side;
      return r;
    },
    setFull(on, lights, tabH) {
      full = on === true;
      if (!full) {
        if (Array.isArray(lights) && lights.length === 2) tl = lights.map(Number);
        tabBottom = Number(tabH) || 0;
      }
      layout();
    },
    setTabbed(on, hgt) { tabbed = on === true; tabBottom = tabbed ? Number(hgt) || 0 : 0; layout(); },
    pathGone(p) {
      if (session.vanished(p, 'trash')) applyReadOnly();
      refreshList();
    },
    listsChanged() { refreshLists(); },
    setFolder() {
      refreshList().then(() => {
        session.folder = folder;
        if (!session.path && !editor.text()) sidebar.render();
      });
    },
    pathMoved(from, to) {
      session.moved(from, to);
      for (const p of [...sidebar.openDirs]) {
        const m = movedPath(p, from, to);
        if (m) { sidebar.openDirs.delete(p); sidebar.openDirs.add(m); }
      }
      refreshList();
    },
    selectRange(a, b) {
      if (Number.isInteger(a)) editor.select(a, Number.isInteger(b) ? b : a);
    },
    openPath(p, sel) { openDoc(p, Array.isArray(sel) && sel.length ? sel : null); },
    setLook,
    downloaded(p) {
      if (pendingDownload && pendingDownload.path === p) {
        const { path, sel } = pendingDownload;
        pendingDownload = null;
        notices.hide('doc');
        openDoc(path, sel);
      }
    },
    async external(p) {
      if (p !== session.path) return;
      const r = await session.external();
      if (r.action === 'reload') {
        const head = view.state.selection.main.head;
        const change = minimalChange(editor.text(), r.text);
        // Loaded from disk: not an edit of the writer's, and not saved again.
        if (change) view.dispatch({ changes: change, selection: { anchor: Math.min(head, editor.text().length - (change.to - change.from) + change.insert.length) }, userEvent: 'external' });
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
                  const change = minimalChange(editor.text(), text);
                  if (change) view.dispatch({ changes: change, userEvent: 'external' });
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
    },
    goneElsewhere(p) {
      if (session.vanished(p, 'elsewhere')) applyReadOnly();
    },
    listChanged() { refreshList(); },
    conflict(p) {
      if (p === session.path) notices.show('conflict', t('conflict'), { actions: [{ label: t('versions'), run: () => panels.versions() }] });
    },
    menu: menuCommand,
    pastePlain,
    toggleDoor,
    async exportHTML(o) {
      const { exportHTML } = await htmlExport();
      return exportHTML(editor.text(), o, { docPath: session.path ?? '', title: docTitle(), lang: i18n.lang, calloutTitle });
    },
    async exportDocx(o) {
      const { exportDocx } = await wordExport();
      return exportDocx(editor.text(), o, {
        docPath: session.path ?? '',
        title: docTitle(),
        readImage: (path) => bridge.request('readImage', { path }),
      });
    },
    async preparePrint(o) {
      printTookFocus = printTookFocus || view.contentDOM.contains(document.activeElement);
      const text = editor.text();
      // The layout's headings are read with their math already set.
      const [{ enterPrint, settled }, { typesetMath }] = await Promise.all([
        printLayout(), renderer(), text.includes('$') ? katex() : null,
      ]);
      const answer = enterPrint(root, $('print'), text, o, { docPath: session.path ?? '', typeset: typesetMath, calloutTitle });
      await settled($('print'));
      return answer;
    },
  };

  // ---- set-up -----------------------------------------------------------------

  const init = await bridge.request('init');
  const r = init && typeof init === 'object' ? init : {};
  i18n.setLang(r.lang === 'zh' ? 'zh' : 'en');
  document.documentElement.lang = i18n.lang === 'zh' ? 'zh-CN' : 'en';
  translateStatic();
  editor.setPhrases(editorPhrases(i18n.lang));
  setIcons(r.icons);
  folder = typeof r.folder === 'string' ? r.folder : '';
  session.folder = folder;
  applyLists(r);
  prefs = r.prefs && typeof r.prefs === 'object' && !Array.isArray(r.prefs) ? { ...r.prefs } : {};
  bench.enable(prefs.benchmark === true);
  flags.sidebar = prefs.sidebar !== false;
  sidebar.setOpen(prefs.openDirs);
  setLook(r.look, r.snippets);
  if (Array.isArray(r.tl) && r.tl.length === 2) tl = r.tl.map(Number);
  tabBottom = Number(r.tabBottom) || 0;
  tabbed = r.tabbed === true;
  full = r.full === true;
  const faces = {
    'btn-sidebar': 'sidebar.left', 'btn-search': 'magnifyingglass', 'btn-gsearch': 'text.insert', 'btn-read': 'book',
    'btn-more': 'chevron.right', 'btn-focus': 'scope', 'btn-thoughts': 'bubble.left', 'btn-outside': 'scissors',
  };
  for (const [id, name] of Object.entries(faces)) $(id).replaceChildren(icon(name));
  layout();
  // The text usually comes with "init"; otherwise (a failure to report, a
  // document still arriving) the page reads it as any other, while the
  // folder tree is drawn.
  const given = r.doc && typeof r.doc === 'object' && typeof r.doc.text === 'string' ? r.doc : null;
  const opening = typeof r.open === 'string' && r.open ? (given ? Promise.resolve(given) : session.read(r.open)) : null;
  bench.tree(countNodes(r.tree), () => { tree = normalizeTree(r.tree); sidebar.render(); });

  if (opening) {
    const reply = await opening;
    if (typeof reply.text === 'string') {
      const sel = Array.isArray(r.select) ? r.select : null;
      showDoc(r.open, reply, sel, !sel && r.restore && typeof r.restore === 'object' ? r.restore : null);
    } else {
      blankDoc();
      notices.show('doc', [reply.error, reply.detail].filter(Boolean).join(' — ') || t('cantOpen'), { kind: 'error' });
    }
  } else {
    blankDoc();
  }
  // A timed launch wants to know when the document's text is on screen.
  if (r.timeline === true) afterPaint(() => bridge.send('painted'));
  // Copies carry HTML, which the renderer makes: it loads once the text is
  // on screen, before a writer can select and copy.
  afterPaint(() => setTimeout(() => renderer().catch(() => {}), 0));
  if (r.firstRun === true) notices.show('welcome', t('welcome'), { timeout: 10000 });
  attach(handlers);
  ready = true;
  reportState();
  bridge.send('ready');
  askExcerpts();
  window.addEventListener('resize', debounce(reportHot, 200));
  void ready;

  function translateStatic() {
    for (const el of document.querySelectorAll('[data-t]')) {
      const keys = KEYS[el.dataset.keys];
      el.title = keys ? t('withKeys', t(el.dataset.t), keys) : t(el.dataset.t);
    }
  }
}
