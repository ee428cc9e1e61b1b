// A small text prompt drawn by the page (the native menus cannot ask for
// text). Resolves to the entered text, or null when cancelled.

import { h } from './dom.js';

export function prompt(host, { title, value = '', ok = 'OK', cancel = 'Cancel', select } = {}) {
  return new Promise((resolve) => {
    const input = h('input', { type: 'text', class: 'dialog-input', value, spellcheck: 'false' });
    const finish = (v) => { box.remove(); resolve(v); };
    const box = h('div', { class: 'overlay dialog-overlay', onmousedown: (e) => { if (e.target === box) finish(null); } },
      h('form', {
        class: 'dialog', onsubmit: (e) => { e.preventDefault(); finish(input.value); },
      },
      h('div', { class: 'dialog-title', text: title }),
      input,
      h('div', { class: 'dialog-buttons' },
        h('button', { type: 'button', text: cancel, onclick: () => finish(null) }),
        h('button', { type: 'submit', class: 'default', text: ok }))));
    input.addEventListener('keydown', (e) => { if (e.key === 'Escape') { e.preventDefault(); finish(null); } });
    host.append(box);
    input.focus();
    const [a, b] = select ?? [0, value.length];
    input.setSelectionRange(a, b);
  });
}
