// An editor view in a simulated document, for tests of what the editor
// draws: the text, the Markdown language with its whole tree parsed, and
// the extensions under test.

import { JSDOM } from 'jsdom';
import { EditorState, EditorSelection } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { ensureSyntaxTree } from '@codemirror/language';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';

let installed = false;
// The simulated document's globals, once per process.
export function installDOM() {
  if (installed) return;
  installed = true;
  const { window: w } = new JSDOM('<!doctype html><html><body></body></html>', { pretendToBeVisual: true });
  // jsdom lays nothing out; the editor measures text ranges all the same.
  w.Range.prototype.getClientRects = () => [];
  w.Range.prototype.getBoundingClientRect = () => ({ left: 0, right: 0, top: 0, bottom: 0, width: 0, height: 0 });
  for (const k of Object.getOwnPropertyNames(w)) {
    if (k in globalThis) continue;
    try { Object.defineProperty(globalThis, k, { value: w[k], configurable: true, writable: true }); } catch { /* read-only */ }
  }
  Object.defineProperty(globalThis, 'navigator', { value: w.navigator, configurable: true });
  globalThis.window = w;
}

// `doc` with the selection at [anchor, head] (the end of the text when not
// given). The view is in the document until destroyed.
export function editorView(doc, extensions = [], sel = [doc.length, doc.length]) {
  installDOM();
  const parent = document.createElement('div');
  document.body.append(parent);
  const state = EditorState.create({
    doc, selection: EditorSelection.single(sel[0], sel[1] ?? sel[0]),
    extensions: [markdown({ base: markdownLanguage }), extensions],
  });
  const view = new EditorView({ state, parent });
  // The whole tree, so what is drawn does not depend on the parser's time
  // budget on a busy machine; the empty update hands the tree to the view.
  ensureSyntaxTree(view.state, view.state.doc.length, 5000);
  view.dispatch({});
  return view;
}
