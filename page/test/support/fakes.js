// Test doubles: a native side that records requests and is answered by the
// test, and timers that only move when the test says so.

// Like the real bridge, undefined members are not sent.
function clean(obj) {
  return Object.fromEntries(Object.entries(obj).filter(([, v]) => v !== undefined));
}

export function fakeBridge(answer = () => undefined) {
  const calls = [];
  const waiting = [];
  return {
    calls,
    waiting,
    request(cmd, args = {}) {
      const call = { cmd, ...clean(args) };
      calls.push(call);
      const auto = answer(call);
      if (auto !== undefined) return Promise.resolve(auto);
      return new Promise((resolve) => waiting.push({ call, resolve }));
    },
    send(cmd, args = {}) { calls.push({ cmd, ...clean(args), noReply: true }); },
    // Answers the oldest waiting request of that command.
    answer(cmd, value) {
      const i = waiting.findIndex((w) => w.call.cmd === cmd);
      if (i < 0) throw new Error(`no waiting ${cmd}`);
      const [w] = waiting.splice(i, 1);
      w.resolve(value);
      return w.call;
    },
    of(cmd) { return calls.filter((c) => c.cmd === cmd); },
  };
}

export function fakeTimers() {
  let now = 0;
  let seq = 0;
  const timers = new Map();
  return {
    now: () => now,
    setTimeout(fn, ms) { const id = ++seq; timers.set(id, { at: now + ms, fn }); return id; },
    clearTimeout(id) { timers.delete(id); },
    pending: () => timers.size,
    async advance(ms) {
      const end = now + ms;
      for (;;) {
        let next = null;
        for (const [id, t] of timers) if (t.at <= end && (!next || t.at < next[1].at)) next = [id, t];
        if (!next) break;
        timers.delete(next[0]);
        now = next[1].at;
        next[1].fn();
        await flushMicrotasks();
      }
      now = end;
      await flushMicrotasks();
    },
  };
}

export async function flushMicrotasks() {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}
