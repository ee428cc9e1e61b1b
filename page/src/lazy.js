// The parts of the page that the first painted text does not need: KaTeX,
// the read view's renderer with its sanitiser, and the exports. Each is
// fetched the first time it is asked for (its own file of the page bundle)
// and kept. `part.now()` answers the loaded module, or null while it is not
// loaded yet, for the few callers that must answer at once.

function lazy(load) {
  let pending = null;
  let loaded = null;
  const part = () => {
    // A failed load is tried again when next asked for.
    pending ??= load().then((m) => { loaded = m; return m; }, (err) => { pending = null; throw err; });
    return pending;
  };
  part.now = () => loaded;
  return part;
}

export const katex = lazy(() => import('katex').then((m) => m.default));
export const renderer = lazy(() => import('./render.js'));
export const exportCleaner = lazy(() => import('./export/clean.js'));
