// Messages to the writer: a bar above the text with optional actions. A
// message with a key replaces an earlier one with the same key.

import { h, clear } from './dom.js';

export function createNotices(root) {
  const shown = new Map();

  function show(key, text, { actions = [], kind = 'info', timeout = 0 } = {}) {
    hide(key);
    const bar = h('div', { class: `notice ${kind}`, role: kind === 'error' ? 'alert' : 'status' },
      h('span', { class: 'notice-text', text }));
    for (const a of actions) {
      bar.append(h('button', {
        class: 'notice-action', text: a.label,
        onclick: () => { if (a.keep !== true) hide(key); a.run?.(); },
      }));
    }
    bar.append(h('button', { class: 'notice-close', 'aria-label': 'close', text: '×', onclick: () => hide(key) }));
    root.append(bar);
    const entry = { bar, timer: timeout ? setTimeout(() => hide(key), timeout) : null };
    shown.set(key, entry);
    return bar;
  }

  function hide(key) {
    const e = shown.get(key);
    if (!e) return;
    clearTimeout(e.timer);
    e.bar.remove();
    shown.delete(key);
  }

  function hideAll() { for (const k of [...shown.keys()]) hide(k); clear(root); }

  return { show, hide, hideAll, has: (k) => shown.has(k) };
}
