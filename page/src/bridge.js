// The page's side of the message bridge. Requests carry an integer id and
// wait for the native side to call oq.resolve(id, value) exactly once;
// commands that are never answered are posted without an id, so nothing
// waits for them.

// Strip undefined members: the message crosses into native code as plain
// JSON-like data, and an undefined value would arrive as an odd null.
function clean(obj) {
  const out = {};
  for (const [k, v] of Object.entries(obj)) if (v !== undefined) out[k] = v;
  return out;
}

export function defaultPost() {
  const h = globalThis.webkit?.messageHandlers?.app;
  if (!h) return null;
  return (msg) => h.postMessage(msg);
}

export function createBridge(post, firstId = 1) {
  let nextId = firstId;
  const pending = new Map();

  function request(cmd, args = {}) {
    const id = nextId++;
    return new Promise((resolve) => {
      pending.set(id, resolve);
      try {
        post({ ...clean(args), cmd, id });
      } catch (err) {
        pending.delete(id);
        resolve(null);
      }
    });
  }

  function send(cmd, args = {}) {
    try {
      post({ ...clean(args), cmd });
    } catch (err) {
      // A page without a native side (a plain browser) has nobody to tell.
    }
  }

  // Settles the request once; unknown or already settled ids are ignored.
  function resolve(id, value) {
    const settle = pending.get(id);
    if (!settle) return false;
    pending.delete(id);
    settle(value === undefined ? null : value);
    return true;
  }

  return { request, send, resolve, pendingCount: () => pending.size };
}

// Resolves to `fallback` when `promise` does not settle within `ms`.
export function withTimeout(promise, ms, fallback, timers = globalThis) {
  return new Promise((resolve) => {
    let done = false;
    const t = timers.setTimeout(() => {
      if (!done) { done = true; resolve(fallback); }
    }, ms);
    promise.then(
      (v) => { if (!done) { done = true; timers.clearTimeout(t); resolve(v); } },
      () => { if (!done) { done = true; timers.clearTimeout(t); resolve(fallback); } });
  });
}
