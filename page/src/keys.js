// Keys on their way to the page. The native side counts the key presses it
// hands to the web view; they reach the page one after another, each once
// the page has handled the one before, so a fast typist's last keys can
// still wait in the web engine when a quit or a close asks the page to save.
// Before such a flush the native side asks the page to wait here until it
// has seen as many presses, so the flush saves them too. The page's side of
// the count (`oqKeysSeen` on the window) is kept by a script the native side
// puts into the document before anything else runs in it, so that no press
// the document gets goes uncounted.

// An input method keeps some presses for itself (they reach the page as
// composition, not as keys), so with one at work the count may never be
// reached: then, once no key has come for this long, none is on its way.
export const KEY_QUIET = 1500;
// The longest wait, well inside the native side's limit for one wait (5 s):
// a page still taking keys then says how far it got, and is asked again.
export const KEY_BUDGET = 2500;
// How long a command waits for keys typed before it while none arrives.
// Without an input method every press counted is on its way: on a machine
// so busy that the engine hands one on only every second or two, giving up
// sooner would let the command (a search field opening, say) take the keys
// the writer typed into the text. The limit only bounds a count that went
// wrong.
export const KEY_STALL = 10000;

export function createKeyCount({ target, timers = globalThis, now = () => Date.now() } = {}) {
  const seen = () => Number(target?.oqKeysSeen) || 0;
  let lastAt = -Infinity;
  let composing = false;
  const waiting = new Set();

  const heard = () => {
    lastAt = now();
    for (const check of [...waiting]) check();
  };
  // Capturing on the window, behind the count and ahead of the page.
  target?.addEventListener('keydown', heard, true);
  target?.addEventListener('keyup', heard, true);
  for (const type of ['compositionstart', 'compositionupdate', 'compositionend']) {
    target?.addEventListener(type, () => { composing = true; heard(); }, true);
  }

  // Resolves true once `n` presses have been seen and the last one handled,
  // or (with an input method at work) when none came for KEY_QUIET; false
  // when they had not all come after KEY_BUDGET.
  function until(n) {
    if (!(n > seen())) return Promise.resolve(true);
    const start = now();
    return new Promise((resolve) => {
      let timer = null;
      const check = () => {
        const t = now();
        const quietAt = composing ? lastAt + KEY_QUIET : Infinity;
        const left = Math.min(quietAt, start + KEY_BUDGET) - t;
        if (seen() < n && left > 0) {
          if (timer !== null) timers.clearTimeout(timer);
          timer = timers.setTimeout(check, left);
          return;
        }
        waiting.delete(check);
        if (timer !== null) timers.clearTimeout(timer);
        const all = seen() >= n || t >= quietAt;
        // The press that made the count is still being handled (its text
        // goes in after its keydown): answer once that is over.
        timers.setTimeout(() => resolve(all), 0);
      };
      waiting.add(check);
      check();
    });
  }

  // Waits as `until` does, and again for as long as presses keep arriving:
  // however far the page lags behind a fast typist, the wait ends once the
  // `n` have come, or none came for KEY_STALL.
  async function allOf(n) {
    const start = now();
    for (;;) {
      if (await until(n)) return true;
      if (now() - Math.max(start, lastAt) >= KEY_STALL) return false;
    }
  }

  // A command the writer gave runs once the `n` presses handed to the page
  // before it have arrived (allOf), and after the commands given before it:
  // only the waits are in line, not the commands' own work, so a long
  // export does not hold up what follows. Answers run's result.
  let lastWait = Promise.resolve();
  function inTurn(n, run) {
    const wait = lastWait.then(() => allOf(n));
    lastWait = wait;
    return wait.then(() => run());
  }

  return { seen, until, inTurn };
}
