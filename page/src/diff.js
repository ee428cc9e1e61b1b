// Comparing two texts line by line: for showing a version beside the current
// text, and for applying a change made outside the editor as a few small
// changes. The common prefix and suffix are cut first, and the middle is
// compared by longest common subsequence when it is small enough, else taken
// as replaced whole.

function diffSeq(x, y, limit) {
  let s = 0;
  while (s < x.length && s < y.length && x[s] === y[s]) s++;
  let ex = x.length;
  let ey = y.length;
  while (ex > s && ey > s && x[ex - 1] === y[ey - 1]) { ex--; ey--; }
  const out = [];
  for (let i = 0; i < s; i++) out.push({ op: 'same', text: x[i] });
  const mx = x.slice(s, ex);
  const my = y.slice(s, ey);
  if (mx.length * my.length > limit) {
    for (const t of mx) out.push({ op: 'del', text: t });
    for (const t of my) out.push({ op: 'add', text: t });
  } else {
    const n = mx.length;
    const m = my.length;
    const dp = Array.from({ length: n + 1 }, () => new Uint32Array(m + 1));
    for (let i = n - 1; i >= 0; i--)
      for (let j = m - 1; j >= 0; j--)
        dp[i][j] = mx[i] === my[j] ? dp[i + 1][j + 1] + 1 : Math.max(dp[i + 1][j], dp[i][j + 1]);
    let i = 0;
    let j = 0;
    while (i < n || j < m) {
      if (i < n && j < m && mx[i] === my[j]) { out.push({ op: 'same', text: mx[i] }); i++; j++; }
      else if (j < m && (i === n || dp[i][j + 1] >= dp[i + 1][j])) { out.push({ op: 'add', text: my[j] }); j++; }
      else { out.push({ op: 'del', text: mx[i] }); i++; }
    }
  }
  for (let i = ex; i < x.length; i++) out.push({ op: 'same', text: x[i] });
  return out;
}

export function lineDiff(a, b, limit = 4000000) {
  return diffSeq(a.split('\n'), b.split('\n'), limit);
}

// The lines of a text, each with its "\n" (the last one maybe without).
function linesWithEnds(text) {
  return text.match(/[^\n]*\n|[^\n]+$/g) ?? [];
}

// The changes that turn `a` into `b`, as {from, to, insert} in `a`'s
// positions, in order and apart from one another. Lines that both keep stay
// outside every change, so the editor maps a caret, a selection or the top
// of the view that lies there onto the same text; each run of changed lines
// is cut down to the characters that differ.
export function textChanges(a, b, limit = 4000000) {
  if (a === b) return [];
  const ops = diffSeq(linesWithEnds(a), linesWithEnds(b), limit);
  const changes = [];
  let pos = 0;
  for (let i = 0; i < ops.length;) {
    if (ops[i].op === 'same') { pos += ops[i].text.length; i++; continue; }
    let from = '';
    let to = '';
    for (; i < ops.length && ops[i].op !== 'same'; i++) {
      if (ops[i].op === 'del') from += ops[i].text;
      else to += ops[i].text;
    }
    let s = 0;
    while (s < from.length && s < to.length && from[s] === to[s]) s++;
    let e = 0;
    while (e < from.length - s && e < to.length - s && from[from.length - 1 - e] === to[to.length - 1 - e]) e++;
    changes.push({ from: pos + s, to: pos + from.length - e, insert: to.slice(s, to.length - e) });
    pos += from.length;
  }
  return changes;
}
