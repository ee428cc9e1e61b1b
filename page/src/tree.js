// The folder tree the native side lists: lookups and flattening.

export function normalizeTree(tree) {
  if (!Array.isArray(tree)) return [];
  const out = [];
  for (const n of tree) {
    if (!n || typeof n.path !== 'string' || typeof n.name !== 'string') continue;
    const node = { name: n.name, path: n.path, dir: n.dir === true, mtime: Number(n.mtime) || 0, ctime: Number(n.ctime) || 0 };
    if (node.dir) node.children = normalizeTree(n.children);
    out.push(node);
  }
  return out;
}

export function* walk(nodes, depth = 0) {
  for (const n of nodes) {
    yield [n, depth];
    if (n.dir) yield* walk(n.children, depth + 1);
  }
}

export function files(nodes) {
  const out = [];
  for (const [n] of walk(nodes)) if (!n.dir) out.push(n);
  return out;
}

export function folders(nodes) {
  const out = [];
  for (const [n, d] of walk(nodes)) if (n.dir) out.push({ ...n, depth: d });
  return out;
}

// Sorts names the way people expect ("Note 2" before "Note 10").
const collator = typeof Intl !== 'undefined' ? new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' }) : null;
export function sortNodes(nodes, by = 'name') {
  const cmp = by === 'mtime'
    ? (a, b) => (a.dir !== b.dir ? (a.dir ? -1 : 1) : b.mtime - a.mtime)
    : (a, b) => (a.dir !== b.dir ? (a.dir ? -1 : 1) : collator ? collator.compare(a.name, b.name) : a.name.localeCompare(b.name));
  return [...nodes].sort(cmp).map((n) => (n.dir ? { ...n, children: sortNodes(n.children, by) } : n));
}

// Quick-open ranking over the file names of the tree: a name that starts with
// the query beats one that contains it, which beats a subsequence match.
export function rankFiles(nodes, q, limit = 20) {
  const query = q.trim().toLowerCase();
  if (!query) return [];
  const scored = [];
  for (const n of files(nodes)) {
    const name = n.name.toLowerCase();
    let score = -1;
    if (name.startsWith(query)) score = 3;
    else if (name.includes(query)) score = 2;
    else {
      let i = 0;
      for (const ch of name) if (ch === query[i]) i++;
      if (i === query.length) score = 1;
    }
    if (score > 0) scored.push([score, n]);
  }
  scored.sort((a, b) => b[0] - a[0] || b[1].mtime - a[1].mtime);
  return scored.slice(0, limit).map(([, n]) => n);
}
