// The whole editor page in a simulated document, with a native side the
// test scripts: every request is answered by `native[cmd](message)` (null
// when there is no such member), and every message is kept in `posted`.
// Each test file gets one page: the page's modules are loaded once per
// process.

import { JSDOM } from 'jsdom';
import { readFileSync } from 'node:fs';
import { EditorView } from '@codemirror/view';

export async function startPage(native) {
  const html = readFileSync(new URL('../../src/index.html', import.meta.url), 'utf8')
    .replace(/<script[^>]*><\/script>/, '');
  const dom = new JSDOM(html, { pretendToBeVisual: true, url: 'https://page.invalid/index.html' });
  const w = dom.window;
  // jsdom lays nothing out; the editor measures text ranges all the same.
  w.Range.prototype.getClientRects = () => [];
  w.Range.prototype.getBoundingClientRect = () => ({ left: 0, right: 0, top: 0, bottom: 0, width: 0, height: 0 });
  w.matchMedia = () => ({ matches: false, addEventListener() {}, removeEventListener() {} });
  for (const k of Object.getOwnPropertyNames(w)) {
    if (k in globalThis) continue;
    try { Object.defineProperty(globalThis, k, { value: w[k], configurable: true, writable: true }); } catch { /* read-only */ }
  }
  Object.defineProperty(globalThis, 'navigator', { value: w.navigator, configurable: true });
  globalThis.window = w;

  const posted = [];
  const post = (m) => {
    posted.push(m);
    if (m.id === undefined) return;
    Promise.resolve(native[m.cmd]?.(m) ?? null).then((v) => setTimeout(() => globalThis.oq.resolve(m.id, v), 0));
  };
  globalThis.webkit = { messageHandlers: { app: { postMessage: post } } };
  await import('../../src/oq.js');
  const { start } = await import('../../src/app.js');
  start();
  await until(() => posted.some((m) => m.cmd === 'ready'));

  const view = EditorView.findFromDOM(document.querySelector('.cm-editor'));
  return {
    posted,
    view,
    text: () => view.state.doc.toString(),
    type(text) {
      view.dispatch({ changes: { from: view.state.doc.length, insert: text }, userEvent: 'input.type' });
    },
    notices: () => [...document.querySelectorAll('#notices .notice-text')].map((n) => n.textContent),
    sent: (cmd) => posted.filter((m) => m.cmd === cmd),
  };
}

// Waits, on real time, until done() holds; fails after `ms`.
export async function until(done, ms = 5000) {
  const end = Date.now() + ms;
  while (!done()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${done}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}
