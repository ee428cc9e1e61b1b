// The folder tree and the sidebar's lists (pins, recent documents, places),
// fetched from the native side, and the excerpts shown beside them.

import { normalizeTree } from './tree.js';
import { countNodes } from './bench.js';

export function createLists(ctx) {
  const { bridge, session, state, bench } = ctx;

  const isPinned = (p) => Array.isArray(state.lists.pins) && state.lists.pins.includes(p);

  function applyLists(r) {
    if (!r || typeof r !== 'object') return;
    const keys = ['pins', 'pinInfo', 'recent', 'home', 'missing', 'isHome', 'places'];
    const next = { ...state.lists };
    for (const k of keys) if (k in r) next[k] = r[k];
    state.lists = next;
  }

  async function refreshList() {
    const r = await bridge.request('list');
    if (r && typeof r === 'object') {
      if (typeof r.folder === 'string') state.folder = r.folder;
      session.folder = state.folder;
      bench.tree(countNodes(r.tree), () => {
        state.tree = normalizeTree(r.tree);
        applyLists(r);
        ctx.sidebar.render();
      });
      askExcerpts();
    }
  }

  async function refreshLists() {
    applyLists(await bridge.request('lists'));
    ctx.sidebar.render();
  }

  async function askExcerpts() {
    const { lists, tree } = state;
    const paths = [...(lists.recent ?? []), ...(lists.pinInfo ?? [])].map((p) => p.path)
      .concat(tree.filter((n) => !n.dir).slice(0, 40).map((n) => n.path));
    if (!paths.length) return;
    const r = await bridge.request('excerpts', { paths });
    if (r && typeof r === 'object') { ctx.sidebar.setExcerpts(r); ctx.sidebar.render(); }
  }

  return { isPinned, applyLists, refreshList, refreshLists, askExcerpts };
}
