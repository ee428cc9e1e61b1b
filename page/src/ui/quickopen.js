// Quick open: names from the folder tree at once, then the folder search's
// matches by content; Enter opens the chosen document.

import { h, clear, icon, debounce } from './dom.js';
import { rankFiles } from '../tree.js';

export function openQuick(host, app) {
  let seq = 0;
  let items = [];
  let active = 0;
  const input = h('input', { type: 'text', class: 'quick-input', placeholder: app.t('quickOpenHint'), spellcheck: 'false' });
  const list = h('div', { class: 'quick-list', role: 'listbox' });
  const close = () => { box.remove(); app.focusEditor(); };
  const box = h('div', { class: 'overlay', onmousedown: (e) => { if (e.target === box) close(); } },
    h('div', { class: 'quick' }, input, list));

  function draw() {
    clear(list);
    items.forEach((it, i) => {
      const el = h('div', { class: `quick-item${i === active ? ' active' : ''}`, role: 'option' },
        icon('doc.text'),
        h('span', { class: 'name', text: it.name.replace(/\.(md|markdown)$/i, '') }),
        h('span', { class: 'snip', text: it.snip ?? it.rel ?? '' }));
      el.addEventListener('mousedown', (e) => { e.preventDefault(); choose(i); });
      list.append(el);
    });
    if (!items.length && input.value.trim()) list.append(h('div', { class: 'quick-empty', text: app.t('noMatches') }));
  }

  function choose(i) {
    const it = items[i];
    if (!it) return;
    close();
    app.openDoc(it.path);
  }

  const folder = app.folder();
  const rel = (p) => (p.startsWith(folder + '/') ? p.slice(folder.length + 1) : p);

  const ask = debounce(async (q) => {
    const mine = ++seq;
    // The search reads the files: the open document's newest words too.
    await app.saved();
    if (mine !== seq) return;
    const reply = await app.bridge.request('search', { q });
    if (mine !== seq || !Array.isArray(reply)) return;
    const seen = new Set(items.map((i) => i.path));
    for (const r of reply) {
      if (r && typeof r.path === 'string' && !seen.has(r.path)) {
        items.push({ name: String(r.name ?? ''), path: r.path, snip: String(r.snip ?? '') });
        seen.add(r.path);
      }
    }
    draw();
  }, 140);

  input.addEventListener('input', () => {
    const q = input.value;
    seq++;
    items = rankFiles(app.tree(), q, 20).map((n) => ({ name: n.name, path: n.path, rel: rel(n.path) }));
    active = 0;
    draw();
    if (q.trim()) ask(q.trim());
  });
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') { e.preventDefault(); close(); }
    else if (e.key === 'ArrowDown') { e.preventDefault(); active = Math.min(items.length - 1, active + 1); draw(); }
    else if (e.key === 'ArrowUp') { e.preventDefault(); active = Math.max(0, active - 1); draw(); }
    else if (e.key === 'Enter') { e.preventDefault(); choose(active); }
  });
  host.append(box);
  input.focus();
  return { close };
}
