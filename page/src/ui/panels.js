// The panel beside the text: find in files, versions, outline, and the side
// trays (thoughts, cuts, elsewhere). One panel is shown at a time.

import { h, clear, icon, debounce } from './dom.js';
import { FolderSearch, hitRange } from '../gsearch.js';
import { lineDiff } from '../diff.js';

export function createPanels(root, app) {
  let current = null;
  const search = new FolderSearch(app.bridge);
  let searchState = { q: '', cs: false, word: false, rx: false };

  function show(name, build) {
    current = name;
    clear(root);
    root.hidden = false;
    root.dataset.panel = name;
    const close = h('button', { class: 'icon-btn panel-close', title: app.t('close'), onclick: () => hide() }, icon('xmark'));
    root.append(h('div', { class: 'panel-head' }, h('span', { class: 'panel-title', text: app.t(name) }), close));
    build();
    app.stateChanged();
  }

  function hide() {
    if (current === 'gsearch') search.cancel();
    current = null;
    root.hidden = true;
    clear(root);
    app.stateChanged();
    app.focusEditor();
  }

  function toggle(name, build) {
    if (current === name) hide(); else show(name, build);
  }

  // Find in files.
  function gsearch() {
    show('gsearch', () => {
      const input = h('input', { type: 'search', class: 'gs-input', value: searchState.q, placeholder: app.t('findInFiles'), spellcheck: 'false' });
      const opts = ['cs', 'word', 'rx'].map((k) => {
        const b = h('button', { class: `toggle${searchState[k] ? ' on' : ''}`, title: app.t(`gs_${k}`), text: { cs: 'Aa', word: 'W', rx: '.*' }[k] });
        b.addEventListener('click', () => { searchState[k] = !searchState[k]; b.classList.toggle('on'); run(); });
        return b;
      });
      const status = h('div', { class: 'gs-status' });
      const results = h('div', { class: 'gs-results' });
      root.append(h('div', { class: 'gs-bar' }, input, ...opts), status, results);
      const run = debounce(async () => {
        searchState.q = input.value;
        const q = input.value;
        if (!q) { search.cancel(); clear(results); status.textContent = ''; return; }
        status.textContent = app.t('searching');
        // The search reads the files: the open document's newest words too.
        await app.saved();
        const r = await search.run(q, searchState);
        if (!r) return; // a newer query is on its way
        clear(results);
        if (r.error) { status.textContent = app.t('badPattern'); return; }
        status.textContent = app.t('gsCount', r.matches, r.files);
        for (const g of r.groups) {
          const group = h('div', { class: 'gs-group' },
            h('div', { class: 'gs-file', title: g.path, onclick: () => app.openDoc(g.path) },
              icon('doc.text'), h('span', { class: 'name', text: String(g.name).replace(/\.(md|markdown)$/i, '') }),
              h('span', { class: 'count', text: String(g.count) })));
          for (const hit of g.hits ?? []) {
            group.append(h('div', { class: 'gs-hit', onclick: () => app.openDoc(g.path, hitRange(hit)) },
              h('span', { class: 'ln', text: String(hit.l ?? '') }),
              h('span', { class: 'ctx' }, String(hit.b ?? ''), h('mark', { text: String(hit.m ?? '') }), String(hit.a ?? ''))));
          }
          results.append(group);
        }
      }, 200);
      input.addEventListener('input', run);
      input.addEventListener('keydown', (e) => { if (e.key === 'Escape') hide(); });
      input.focus();
      input.select();
      if (searchState.q) run();
    });
  }

  // Versions of the open document.
  function versions() {
    const path = app.currentPath();
    show('versions', async () => {
      if (!path) { root.append(h('p', { class: 'empty', text: app.t('noVersionsUntitled') })); return; }
      const list = h('div', { class: 'versions' });
      const view = h('div', { class: 'version-view' });
      root.append(list, view);
      await app.flush();
      const ids = await app.bridge.request('hlist', { path });
      if (current !== 'versions') return;
      const entries = Array.isArray(ids) ? ids.filter((v) => Number.isInteger(v?.id)).sort((a, b) => b.id - a.id) : [];
      if (!entries.length) list.append(h('p', { class: 'empty', text: app.t('noVersions') }));
      for (const v of entries) {
        const el = h('div', { class: 'row version' },
          icon('clock.arrow.circlepath'),
          h('span', { class: 'name', text: app.formatDate(v.id) }),
          h('span', { class: 'where', text: app.formatSize(v.size) }));
        el.addEventListener('click', async () => {
          for (const x of list.querySelectorAll('.version.current')) x.classList.remove('current');
          el.classList.add('current');
          const r = await app.bridge.request('hread', { path, ver: v.id });
          if (current !== 'versions') return;
          const text = typeof r?.text === 'string' ? r.text : '';
          clear(view);
          const diff = lineDiff(app.text(), text);
          const pre = h('div', { class: 'diff' });
          for (const d of diff) pre.append(h('div', { class: `dl ${d.op}`, text: d.text || ' ' }));
          view.append(h('div', { class: 'version-actions' },
            h('span', { text: app.t('compareHint') }),
            h('button', { class: 'default', text: app.t('restore'), onclick: () => app.restoreVersion(text) })), pre);
        });
        list.append(el);
      }
    });
  }

  // Headings of the document, for jumping.
  function outline() {
    show('outline', () => {
      const box = h('div', { class: 'outline' });
      root.append(box);
      refreshOutline(box);
    });
  }

  function refreshOutline(box = root.querySelector('.outline')) {
    if (!box) return;
    clear(box);
    for (const hd of app.headings()) {
      // The heading's place takes the caret and the keyboard: typing goes on there.
      const jump = () => { app.select(hd.pos, hd.pos); app.focusEditor(); };
      box.append(h('div', { class: `row ol-h ol-l${hd.level}`, onclick: jump },
        h('span', { class: 'name', text: hd.text })));
    }
    if (!box.firstChild) box.append(h('p', { class: 'empty', text: app.t('noHeadings') }));
  }

  // A tray of side data entries (thoughts, cuts, elsewhere): each item is
  // {text, quote?, when?}. With onResize the panel's left edge can be dragged
  // to set the column's width.
  // tabs: [{name, title, run}] shown as a switch between related trays;
  // action: {label, title, run}, a button above the entries.
  function tray(name, items, { onPick, onRemove, pickLabel, onResize, tabs, action }) {
    show(name, () => {
      if (tabs) {
        root.append(h('div', { class: 'tray-tabs', role: 'tablist' }, tabs.map((tab) => h('button', {
          class: tab.name === name ? 'on' : '', role: 'tab', 'aria-selected': String(tab.name === name),
          text: tab.title, onclick: () => { if (tab.name !== name) tab.run(); },
        }))));
      }
      if (action) root.append(h('div', { class: 'tray-action' }, h('button', { text: action.label, title: action.title, onclick: action.run })));
      const box = h('div', { class: 'tray' });
      if (!items.length) box.append(h('p', { class: 'empty', text: app.t(`${name}Empty`) }));
      items.forEach((item, i) => {
        box.append(h('div', { class: 'tray-item', tabindex: '-1' },
          item.quote ? h('blockquote', { text: item.quote }) : null,
          h('div', { class: 'tray-text', text: item.text ?? '' }),
          h('div', { class: 'tray-meta' },
            h('span', { text: item.when ?? '' }),
            onPick ? h('button', { text: pickLabel, onclick: () => onPick(item, i) }) : null,
            onRemove ? h('button', { text: app.t('remove'), onclick: () => onRemove(item, i) }) : null)));
      });
      root.append(box);
      if (onResize) root.append(resizeHandle(onResize));
    });
  }

  function resizeHandle(onResize) {
    const grip = h('div', { class: 'panel-grip' });
    grip.addEventListener('pointerdown', (e) => {
      e.preventDefault();
      grip.setPointerCapture(e.pointerId);
      const right = root.getBoundingClientRect().right;
      const move = (ev) => { root.style.width = `${Math.max(200, Math.min(720, right - ev.clientX))}px`; };
      const up = () => {
        grip.removeEventListener('pointermove', move);
        const w = root.getBoundingClientRect().width;
        root.style.width = '';
        onResize(w);
      };
      grip.addEventListener('pointermove', move);
      grip.addEventListener('pointerup', up, { once: true });
    });
    return grip;
  }

  return {
    current: () => current, hide, toggle, gsearch, versions, outline, refreshOutline, tray,
    toggleOutline: () => (current === 'outline' ? hide() : outline()),
  };
}
