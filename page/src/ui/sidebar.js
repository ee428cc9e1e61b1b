// The documents sidebar: the window's folder as a tree, pinned and recent
// documents, and other places. File commands come from native popup menus.

import { h, clear, icon } from './dom.js';
import { sortNodes } from '../tree.js';
import { shownName } from '../title.js';

export function createSidebar(root, app) {
  const open = new Set(app.prefs().openDirs ?? []);
  let excerpts = {};

  function rememberOpen() {
    app.setPref('openDirs', [...open].slice(0, 200));
  }

  function row(node, depth) {
    const current = !node.dir && node.path === app.currentPath();
    const pinned = app.isPinned(node.path);
    const el = h('div', {
      class: `row ${node.dir ? 'dir' : 'file'}${current ? ' current' : ''}`,
      style: null, draggable: 'true', title: excerpts[node.path] ?? shownName(node.path),
      dataset: { path: node.path, depth: String(depth) },
    },
    node.dir ? h('span', { class: `twisty${open.has(node.path) ? ' open' : ''}`, text: '›' }) : h('span', { class: 'twisty' }),
    icon(node.dir ? 'folder' : 'doc.text'),
    h('span', { class: 'name', text: shownName(node.dir ? node.name : node.name.replace(/\.(md|markdown)$/i, '')) }),
    pinned ? h('span', { class: 'pinmark' }, icon('pin.fill')) : null);
    el.addEventListener('click', () => {
      if (node.dir) {
        if (open.has(node.path)) open.delete(node.path); else open.add(node.path);
        rememberOpen();
        render();
      } else app.openDoc(node.path);
    });
    el.addEventListener('contextmenu', (e) => {
      e.preventDefault();
      e.stopPropagation();
      app.fileMenu(node, e.clientX, e.clientY);
    });
    el.addEventListener('dragstart', (e) => {
      e.dataTransfer.setData('application/x-noravi-path', node.path);
      e.dataTransfer.effectAllowed = 'move';
    });
    if (node.dir) {
      el.addEventListener('dragover', (e) => {
        if (e.dataTransfer.types.includes('application/x-noravi-path')) { e.preventDefault(); el.classList.add('drop'); }
      });
      el.addEventListener('dragleave', () => el.classList.remove('drop'));
      el.addEventListener('drop', (e) => {
        el.classList.remove('drop');
        const p = e.dataTransfer.getData('application/x-noravi-path');
        if (p && p !== node.path) { e.preventDefault(); app.moveInto(p, node.path); }
      });
    }
    el.style.paddingLeft = `${8 + depth * 14}px`;
    return el;
  }

  function treeRows(nodes, depth, out) {
    for (const n of nodes) {
      out.push(row(n, depth));
      if (n.dir && open.has(n.path)) treeRows(n.children, depth + 1, out);
    }
    return out;
  }

  function infoRow(info, { kind }) {
    const el = h('div', { class: 'row file info', title: shownName(info.path), dataset: { path: info.path } },
      icon(kind === 'pin' ? 'pin.fill' : 'doc.text'),
      h('span', { class: 'name', text: shownName(info.name.replace(/\.(md|markdown)$/i, '')) }),
      info.where ? h('span', { class: 'where', text: info.where }) : null);
    el.addEventListener('click', () => app.openDoc(info.path));
    el.addEventListener('contextmenu', (e) => {
      e.preventDefault();
      app.listMenu(info, kind, e.clientX, e.clientY);
    });
    return el;
  }

  function section(title, rows, extra) {
    if (!rows.length && !extra) return null;
    return h('section', { class: 'side-section' }, h('h3', { text: title }), extra, ...rows);
  }

  function render() {
    const t = app.t;
    const lists = app.lists();
    const folder = app.folder();
    clear(root);
    const head = h('div', { class: 'side-head' },
      h('span', { class: 'folder-name', title: folder, text: folder.split('/').filter(Boolean).pop() ?? folder }),
      h('button', { class: 'icon-btn', title: t('newDraft'), onclick: () => app.command('new') }, icon('square.and.pencil')),
      h('button', { class: 'icon-btn', title: t('folderActions'), onclick: (e) => app.folderMenu(e.clientX, e.clientY) }, icon('folder')));
    root.append(head);
    if (lists.missing) {
      root.append(h('div', { class: 'side-missing' },
        h('p', { text: t('folderMissing') }),
        h('button', { text: t('chooseFolder'), onclick: () => app.bridge.send('chooseWindowFolder', { writing: lists.isHome }) }),
        h('button', { text: t('useDefaultFolder'), onclick: () => app.bridge.request('useDefaultFolder') })));
    }
    const pins = (lists.pinInfo ?? []).map((p) => infoRow(p, { kind: 'pin' }));
    const s1 = section(t('pinned'), pins);
    if (s1) root.append(s1);
    const tree = sortNodes(app.tree(), app.prefs().sort === 'mtime' ? 'mtime' : 'name');
    const treeBox = h('div', { class: 'tree', role: 'tree' });
    treeBox.addEventListener('contextmenu', (e) => {
      if (e.target === treeBox) { e.preventDefault(); app.folderMenu(e.clientX, e.clientY); }
    });
    treeBox.addEventListener('dragover', (e) => {
      if (e.target === treeBox && e.dataTransfer.types.includes('application/x-noravi-path')) e.preventDefault();
    });
    treeBox.addEventListener('drop', (e) => {
      const p = e.dataTransfer.getData('application/x-noravi-path');
      if (e.target === treeBox && p) { e.preventDefault(); app.moveInto(p, folder); }
    });
    treeBox.append(...treeRows(tree, 0, []));
    if (!tree.length && !lists.missing) treeBox.append(h('p', { class: 'empty', text: t('noDocuments') }));
    root.append(treeBox);
    const recent = (lists.recent ?? []).map((r) => infoRow(r, { kind: 'recent' }));
    const s2 = section(t('recent'), recent);
    if (s2) root.append(s2);
    const places = (lists.places ?? []).map((p) => {
      const el = h('div', { class: 'row place', title: shownName(p.path) }, icon('folder'), h('span', { class: 'name', text: shownName(p.name) }));
      el.addEventListener('click', () => app.bridge.send('setWindowFolder', { path: p.path }));
      el.addEventListener('contextmenu', (e) => { e.preventDefault(); app.placeMenu(p, e.clientX, e.clientY); });
      return el;
    });
    const home = !lists.isHome && lists.home
      ? h('div', { class: 'row place home', title: lists.home, onclick: () => app.bridge.send('setWindowFolder', { path: lists.home }) },
        icon('internaldrive'), h('span', { class: 'name', text: t('writingFolder') }))
      : null;
    const s3 = section(t('places'), places, home);
    if (s3) root.append(s3);
    // In the next frame, which lays the page out anyway: asking now would
    // lay out the whole page (a document just loaded too) a second time.
    const cur = root.querySelector('.row.current');
    if (cur?.scrollIntoView) requestAnimationFrame(() => { if (cur.isConnected) cur.scrollIntoView({ block: 'nearest' }); });
  }

  // Opens the folders that lead to `path`, so the current document shows.
  function reveal(path) {
    const folder = app.folder();
    if (!path || !path.startsWith(folder + '/')) return;
    const parts = path.slice(folder.length + 1).split('/');
    let p = folder;
    for (let i = 0; i < parts.length - 1; i++) { p += '/' + parts[i]; open.add(p); }
  }

  function setOpen(list) {
    if (Array.isArray(list)) for (const p of list) if (typeof p === 'string') open.add(p);
  }

  function setExcerpts(map) { excerpts = { ...excerpts, ...map }; }

  return { render, reveal, setOpen, setExcerpts, openDirs: open };
}
