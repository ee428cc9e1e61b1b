// File commands: the native popup menus of a file or folder in the sidebar,
// of the folder itself, of a pinned or recent document and of a place, and
// what their items do (new file or folder, rename, duplicate, move, pin,
// trash with undo).

import { baseName, isAtOrUnder, shownName } from './title.js';
import { prompt } from './ui/dialog.js';

export function createFiles(ctx) {
  const { t, bridge, notices, session, state } = ctx;

  async function menu(items, x, y) {
    const id = await bridge.request('menu', { items, x: Math.round(x), y: Math.round(y) });
    return typeof id === 'string' ? id : null;
  }

  async function fileMenu(node, x, y) {
    const pinned = ctx.lists.isPinned(node.path);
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
    const { sidebar, lists, docs } = ctx;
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
        if (r?.path) { sidebar.openDirs.add(path); await lists.refreshList(); rename({ path: r.path, name: baseName(r.path), dir: true }); }
        else notices.show('file', t('newFolderFailed'), { kind: 'error', timeout: 6000 });
        break;
      }
      case 'rename': rename(node); break;
      case 'duplicate': {
        const r = await bridge.request('duplicate', { path });
        if (r?.path) { await lists.refreshList(); docs.openDoc(r.path); } else notices.show('file', t('duplicateFailed'), { kind: 'error', timeout: 6000 });
        break;
      }
      case 'move': {
        const { folder, tree } = state;
        const dirs = [{ path: folder, name: baseName(folder) || folder, depth: 0 }];
        const walkDirs = (nodes, d) => { for (const n of nodes) if (n.dir) { dirs.push({ path: n.path, name: n.name, depth: d }); walkDirs(n.children, d + 1); } };
        walkDirs(tree, 1);
        const items = dirs.slice(0, 60).map((d) => ({ title: `${'  '.repeat(d.depth)}${d.name}`, id: d.path, enabled: d.path !== path && !d.path.startsWith(path + '/') }));
        const target = await menu(items, lastMenuPoint[0], lastMenuPoint[1]);
        if (target) moveInto(path, target);
        break;
      }
      case 'pin': {
        const on = !lists.isPinned(path);
        const r = await bridge.request('pin', { path, on });
        if (Array.isArray(r?.pins)) state.lists = { ...state.lists, pins: r.pins };
        lists.refreshLists();
        break;
      }
      case 'trash': trash(path); break;
      default:
    }
  }
  let lastMenuPoint = [0, 0];
  document.addEventListener('contextmenu', (e) => { lastMenuPoint = [e.clientX, e.clientY]; }, true);

  async function newFileIn(dir) {
    const { docs } = ctx;
    if (!(await docs.leaveDoc())) return;
    const r = await bridge.request('newFile', { dir });
    if (!r?.path) {
      notices.show('file', t(r?.error === 'missing' ? 'folderMissing' : r?.error === 'denied' ? 'accessDenied' : 'newFileFailed', ''), { kind: 'error', timeout: 6000 });
      return;
    }
    session.adoptNew(r.path);
    const reply = await session.read(r.path);
    if (typeof reply.text === 'string') {
      docs.showDoc(r.path, reply, null);
      session.createdHere = true;
      session.autoName = true;
    }
    await ctx.lists.refreshList();
  }

  async function rename(node) {
    const name = shownName(baseName(node.path));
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
    notices.show('trash', t('trashed', shownName(baseName(path))), {
      timeout: 15000,
      actions: [{
        label: t('undo'),
        run: async () => {
          const back = await bridge.request('mv', { path: r.trash, to: path, tomb: r.tomb ?? undefined });
          if (!back?.path) notices.show('file', t('undoFailed'), { kind: 'error', timeout: 6000 });
          else { await ctx.lists.refreshList(); if (!session.path) ctx.docs.openDoc(back.path); }
        },
      }],
    });
  }

  async function folderMenu(x, y) {
    const { prefs, folder } = state;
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
    else if (id.startsWith('sort:')) { ctx.setPref('sort', id.slice(5)); ctx.sidebar.render(); }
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
    if (id === 'unpin') { await bridge.request('pin', { path: info.path, on: false }); ctx.lists.refreshLists(); }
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

  return { menu, fileMenu, folderMenu, listMenu, placeMenu, moveInto };
}
