// Timings for the page benchmark, reported through "log" lines. Off unless
// the page's preference "benchmark" is true (the benchmark script sets it in
// a home folder of its own); then the page reports
//   bench load-to-editable ms=… chars=…   once, when the first document can be typed in
//   bench tree-apply nodes=… ms=…          each time a folder tree is applied
//   bench keystroke-to-paint n=… p50=… p95=… max=…   after every 100 keystrokes

const REPORT_EVERY = 100;

// Runs `fn` once the frame that follows has been painted: a message posted
// from the animation frame is handled after the frame's rendering.
export function afterPaint(fn) {
  requestAnimationFrame(() => {
    const ch = new MessageChannel();
    ch.port1.onmessage = () => { ch.port1.close(); fn(); };
    ch.port2.postMessage(0);
  });
}

export function percentile(sorted, p) {
  if (!sorted.length) return 0;
  const i = Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1));
  return sorted[i];
}

const ms = (v) => v.toFixed(1);

export function createBench(log) {
  let on = false;
  let editableSent = false;
  const samples = [];

  function onKey(e) {
    if (e.key.length !== 1 && e.key !== 'Backspace' && e.key !== 'Enter') return;
    const now = performance.now();
    const t0 = e.timeStamp > 0 && e.timeStamp <= now ? e.timeStamp : now;
    afterPaint(() => {
      samples.push(performance.now() - t0);
      if (samples.length % REPORT_EVERY) return;
      const sorted = [...samples].sort((a, b) => a - b);
      log(`bench keystroke-to-paint n=${sorted.length} p50=${ms(percentile(sorted, 50))} p95=${ms(percentile(sorted, 95))} max=${ms(sorted[sorted.length - 1])}`);
    });
  }

  return {
    enable(yes) {
      if (yes === on) return;
      on = yes;
      if (on) window.addEventListener('keydown', onKey, true);
      else window.removeEventListener('keydown', onKey, true);
    },
    get on() { return on; },
    // The open document can be typed in once this frame is painted.
    editable(chars) {
      if (!on || editableSent) return;
      editableSent = true;
      afterPaint(() => log(`bench load-to-editable ms=${ms(performance.now())} chars=${chars}`));
    },
    // Times applying a folder tree, up to the painted sidebar.
    tree(count, apply) {
      if (!on) { apply(); return; }
      const t0 = performance.now();
      apply();
      afterPaint(() => log(`bench tree-apply nodes=${count} ms=${ms(performance.now() - t0)}`));
    },
  };
}

export function countNodes(tree) {
  let n = 0;
  const walk = (list) => { for (const node of list ?? []) { n++; walk(node.children); } };
  walk(tree);
  return n;
}
