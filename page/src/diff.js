// A line diff for comparing a version with the current text: the common
// prefix and suffix are cut first, and the middle is compared by longest
// common subsequence when it is small enough, else shown as replaced.

export function lineDiff(a, b, limit = 4000000) {
  const x = a.split('\n');
  const y = b.split('\n');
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
