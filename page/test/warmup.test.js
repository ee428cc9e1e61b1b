import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';

const dom = new JSDOM('<!doctype html><body><div id="editor"></div></body>', { pretendToBeVisual: true });
for (const k of Object.getOwnPropertyNames(dom.window)) {
  if (k in globalThis) continue;
  try { Object.defineProperty(globalThis, k, { value: dom.window[k], configurable: true, writable: true }); } catch { /* read-only */ }
}
Object.defineProperty(globalThis, 'navigator', { value: dom.window.navigator, configurable: true });
globalThis.window = dom.window;
dom.window.Range.prototype.getClientRects = () => [];
dom.window.Range.prototype.getBoundingClientRect = () => ({ left: 0, right: 0, top: 0, bottom: 0, width: 0, height: 0 });

const { undoDepth } = await import('@codemirror/commands');
const { createEditor } = await import('../src/edit/editor.js');
const { warmTyping } = await import('../src/edit/warmup.js');

const host = document.getElementById('editor');
const real = createEditor({ parent: host, docPath: () => '/w/a.md', snippets: () => [] });
real.load('# The writer\n\nTheir words.');
const before = real.view.state;

// The hidden editors made, each with the text it held when it was thrown away.
function maker() {
  const made = [];
  return {
    made,
    makeEditor(parent) {
      const e = createEditor({ parent, docPath: () => '', snippets: () => [], onFormat: () => {} });
      const entry = { view: e.view, text: null };
      made.push(entry);
      const destroy = e.view.destroy.bind(e.view);
      e.view.destroy = () => { entry.text = e.view.state.doc.toString(); destroy(); };
      return e;
    },
  };
}

test('the warm-up types into a hidden editor of its own and leaves nothing behind', async () => {
  const m = maker();
  const typed = await warmTyping({ makeEditor: m.makeEditor, keys: 120, host }).done;
  assert.equal(typed, 120);
  assert.equal(m.made.length, 1);
  // Keys reached the hidden editor's text, new paragraphs and all.
  const text = m.made[0].text;
  assert.ok(text.startsWith('# A heading'), text);
  assert.ok(text.split('\n').length > 12, text);
  assert.match(text.slice(text.lastIndexOf('The paragraph')), /[a-h]{4} /);
  // The writer's editor and document are as they were, and the hidden box is gone.
  assert.equal(real.view.state, before);
  assert.equal(undoDepth(real.view.state), 0);
  assert.equal(host.querySelector('.oq-warm'), null);
  assert.equal(host.querySelectorAll('.cm-editor').length, 1);
});

test('the warm-up waits while the writer types, and stops when told', async () => {
  let clock = 0;
  const pending = [];
  const timers = {
    setTimeout: (fn, ms) => { pending.push({ fn, at: clock + ms }); return pending.length; },
    clearTimeout: (id) => { if (pending[id - 1]) pending[id - 1].fn = null; },
  };
  const runDue = async () => {
    for (const p of pending.splice(0)) {
      if (p.fn && p.at <= clock) await p.fn();
      else if (p.fn) pending.push(p);
    }
  };
  const m = maker();
  // Time moves on a little whenever it is read.
  const now = () => (clock += 0.5);
  const w = warmTyping({ makeEditor: m.makeEditor, keys: 1000, host, timers, now, slice: 1, quiet: 800 });

  // A key of the writer's just before the warm-up's first slice: nothing is
  // typed until no key has come for a while.
  window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }));
  await runDue();
  assert.equal(m.made.length, 0);
  clock = 700;
  await runDue();
  assert.equal(m.made.length, 0);
  clock = 900;
  await runDue();
  assert.equal(m.made.length, 1);

  w.stop();
  assert.ok((await w.done) < 1000);
  assert.equal(host.querySelector('.oq-warm'), null);
  assert.equal(pending.filter((p) => p.fn).length, 0);
});

test('an editor that cannot be made ends the warm-up with its failure', async () => {
  const w = warmTyping({ makeEditor: () => { throw new Error('no editor'); }, host });
  await assert.rejects(w.done, /no editor/);
  assert.equal(host.querySelector('.oq-warm'), null);
});
