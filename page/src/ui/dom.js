// Small DOM helpers shared by the page's panels.

export function h(tag, attrs = {}, ...children) {
  const el = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (v === undefined || v === null || v === false) continue;
    if (k === 'class') el.className = v;
    else if (k === 'text') el.textContent = v;
    else if (k.startsWith('on')) el.addEventListener(k.slice(2), v);
    else if (k === 'dataset') Object.assign(el.dataset, v);
    else el.setAttribute(k, v === true ? '' : v);
  }
  for (const c of children.flat()) {
    if (c === null || c === undefined || c === false) continue;
    el.append(c instanceof Node ? c : document.createTextNode(String(c)));
  }
  return el;
}

export function clear(el) {
  while (el.firstChild) el.firstChild.remove();
  return el;
}

// An icon from the native side's set, or a text glyph when it is missing.
const FALLBACK = {
  'sidebar.left': '☰', 'magnifyingglass': '⌕', 'xmark': '×', 'xmark.circle.fill': '×', 'pin': '⚲',
  'pin.fill': '⚲', 'folder': '▸', 'doc.text': '¶', 'chevron.right': '›', 'clock.arrow.circlepath': '⟲',
  'book': '▤', 'tray': '⌂', 'scope': '◎', 'bubble.left': '“', 'arrow.uturn.backward': '↶',
  'square.and.pencil': '✎', 'door.closed': '▯', 'door.open': '▭', 'text.insert': '✎',
  'exclamationmark.triangle': '!', 'internaldrive': '⌂', 'chevron.left.2': '«', 'sidebar.right': '☰',
  'play.rectangle': '▶', 'chevron.left.forwardslash.chevron.right': '</>', 'arrow.up.arrow.down': '⇅',
  'bold': 'B', 'italic': 'I', 'link': 'ab', 'scissors': '✂',
};
let icons = {};
export function setIcons(map) { icons = map && typeof map === 'object' ? map : {}; }

export function icon(name) {
  const url = icons[name];
  if (typeof url === 'string' && url.startsWith('data:image/')) {
    return h('img', { class: 'icon', src: url, alt: '', draggable: 'false' });
  }
  return h('span', { class: 'icon glyph', 'aria-hidden': 'true', text: FALLBACK[name] ?? '•' });
}

export function debounce(fn, ms) {
  let t = null;
  const d = (...args) => {
    clearTimeout(t);
    t = setTimeout(() => { t = null; fn(...args); }, ms);
  };
  d.cancel = () => { clearTimeout(t); t = null; };
  return d;
}

// The nonce the page's Content-Security-Policy gives style elements (the
// program puts a fresh one into the policy on every load), or undefined when
// the policy names none.
export function styleNonce(doc = document) {
  const policy = doc.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content ?? '';
  const styles = policy.split(';').map((d) => d.trim()).find((d) => d.startsWith('style-src '));
  return styles?.match(/'nonce-([A-Za-z0-9+/=_-]+)'/)?.[1];
}

export const $ = (id) => document.getElementById(id);

// The text field of the page's own that has the keyboard (the find and
// replace fields, a dialog's field, the sidebar's search), or null: the
// document's text is not one.
const TYPED_INPUTS = new Set(['text', 'search', 'url', 'email', 'tel', 'password', 'number']);
export function focusedField(doc = document) {
  const el = doc.activeElement;
  if (!el || el.closest('.cm-content')) return null;
  if (el.tagName === 'TEXTAREA' || (el.tagName === 'INPUT' && TYPED_INPUTS.has(el.type))) return el;
  return el.isContentEditable ? el : null;
}
