// A fresh page runs the editor's code cold: the script engine compiles a
// function to faster code only after it has run it many times, so the first
// few hundred keys a writer types are handled by slow code while the
// compiler threads work beside it, and on a busy machine the page falls
// behind a fast typist. Once the page has shown its document and is idle,
// a hidden editor of its own takes the typing path instead: keys go through
// the editor's key bindings, characters reach its text the way typed ones
// do (as a change of its DOM text that the editor reads back), and every
// extension of the real editor updates as it would for the writer. That
// editor is made like the real one but lies in a box of no size, so nothing
// of it is ever painted; its document is a sample of its own, never saved
// and in nobody's undo history, and it is thrown away when done.
//
// It types in short slices and stops for a while whenever the writer
// types (the writer's own keys warm the code then).

import { EditorView, runScopeHandlers } from '@codemirror/view';

const SAMPLE = [
  '# A heading',
  '',
  'A paragraph with *emphasis*, **strong words**, a [link](notes.md) and `code`.',
  '',
  '## Another heading',
  '',
  '- a list item',
  '- [ ] a task',
  '',
  '> a quote',
  '',
  'The paragraph the keys go to',
].join('\n');

// What is typed: words and spaces, now and then a new paragraph or a
// character taken back.
function keyAt(i) {
  if (i % 61 === 60) return 'Enter';
  if (i % 23 === 22) return 'Backspace';
  return i % 5 === 4 ? ' ' : 'abcdefgh'[i % 8];
}

const CODES = { Enter: 13, Backspace: 8, ' ': 32 };

function keyEvent(key) {
  const keyCode = CODES[key] ?? key.toUpperCase().charCodeAt(0);
  return new KeyboardEvent('keydown', { key, keyCode, bubbles: false, cancelable: true });
}

// A typed character as the editor meets it: the text of its DOM changes
// where the caret is and the editor reads the change back. Where the caret
// is not in text (an empty line), the editor's input handlers and default
// insertion take it directly.
function typeChar(view, ch) {
  const { from, to } = view.state.selection.main;
  const at = from === to ? view.domAtPos(from) : null;
  if (at && at.node.nodeType === Node.TEXT_NODE) {
    at.node.insertData(at.offset, ch);
    return;
  }
  const insert = () => view.state.update({
    changes: { from, to, insert: ch }, selection: { anchor: from + ch.length }, userEvent: 'input.type',
  });
  if (!view.state.facet(EditorView.inputHandler).some((h) => h(view, from, to, ch, insert))) view.dispatch(insert());
}

// Types `keys` keys into an empty editor made by `makeEditor(parent)`
// (which answers an object with its `view`). `width` is the real editor's
// width, so that lines wrap as they do there. Answers `done`, a promise of
// the number of keys typed, and `stop()`, which ends it early.
export function warmTyping({
  makeEditor, keys = 300, width = 700, slice = 6, quiet = 800, host = document.body,
  timers = globalThis, now = () => performance.now(), target = window,
}) {
  const box = document.createElement('div');
  box.className = 'oq-warm';
  box.setAttribute('aria-hidden', 'true');
  const inner = box.appendChild(document.createElement('div'));
  inner.style.width = `${Math.max(200, Math.round(width))}px`;
  host.appendChild(box);

  let stopped = false;
  let lastKey = -Infinity;
  const heard = () => { lastKey = now(); };
  target.addEventListener('keydown', heard, { capture: true, passive: true });

  let editor = null;
  let typed = 0;
  let timer = null;
  let settle;
  const done = new Promise((resolve, reject) => { settle = (err) => (err ? reject(err) : resolve(typed)); });

  const end = (err = null) => {
    if (stopped) return;
    stopped = true;
    if (timer !== null) timers.clearTimeout(timer);
    target.removeEventListener('keydown', heard, { capture: true });
    try { editor?.view.destroy(); } catch { /* gone with its box */ }
    box.remove();
    settle(err);
  };

  async function run() {
    timer = null;
    if (stopped) return;
    // The writer is typing: their keys come first.
    if (now() - lastKey < quiet) {
      timer = timers.setTimeout(step, quiet);
      return;
    }
    if (!editor) {
      editor = makeEditor(inner);
      editor.view.dispatch({ changes: { from: 0, insert: SAMPLE }, selection: { anchor: SAMPLE.length } });
    }
    const { view } = editor;
    const until = now() + slice;
    while (typed < keys && now() < until && !stopped) {
      const key = keyAt(typed++);
      if (!runScopeHandlers(view, keyEvent(key), 'editor') && key.length === 1) typeChar(view, key);
      // The editor reads its DOM back when its mutation observer runs.
      await null;
    }
    if (stopped) return;
    if (typed >= keys) end();
    else timer = timers.setTimeout(step, 0);
  }
  // A failure ends the warm-up; the page works as it would without it.
  const step = () => run().catch((err) => end(err));

  timer = timers.setTimeout(step, 0);
  return { done, stop: () => end() };
}
