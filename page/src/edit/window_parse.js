// Markdown in very large documents. CodeMirror parses a Markdown text from
// its start up to what is on screen, and again (reusing what it can, but
// walking every block before) after each key: on a manuscript of millions of
// characters that is seconds of parsing per key near its end, and a syntax
// tree several times the text's size. Above LARGE_DOC characters the parse
// covers only a window of text around what is on screen, from a paragraph
// break before it to a line end after it; the live styling and the list
// commands only ever look there. When the view leaves the window, the
// language is swapped for its twin, which makes CodeMirror parse the new
// window from scratch.

import { Parser, Tree, NodeProp } from '@lezer/common';
import { Language, LanguageSupport, ParseContext, syntaxTree, syntaxTreeAvailable } from '@codemirror/language';
import { Compartment } from '@codemirror/state';
import { ViewPlugin, EditorView } from '@codemirror/view';

export const LARGE_DOC = 2_000_000;
// Text parsed on either side of the viewport: several screens, so scrolling
// and typing stay inside it, and little enough to parse in a few ms.
const MARGIN = 10_000;
const LOOK = 4096;

// The start of the paragraph at or before `pos`: after a blank line when
// one is near, else at a line start.
export function windowStart(input, pos) {
  if (pos <= 0) return 0;
  const from = Math.max(0, pos - LOOK);
  const text = input.read(from, pos);
  const blank = text.lastIndexOf('\n\n');
  if (blank >= 0) return from + blank + 2;
  const line = text.lastIndexOf('\n');
  return line >= 0 ? from + line + 1 : from;
}

// The end of the line at or after `pos`.
export function windowEnd(input, pos) {
  if (pos >= input.length) return input.length;
  const to = Math.min(input.length, pos + LOOK);
  const i = input.read(pos, to).indexOf('\n');
  return i >= 0 ? pos + i : to;
}

class WindowedParser extends Parser {
  constructor(inner) {
    super();
    this.inner = inner;
    this.window = null;  // the range the last large parse covered
  }

  createParse(input, fragments, ranges) {
    const length = input.length;
    if (length < LARGE_DOC) {
      this.window = null;
      return this.inner.createParse(input, fragments, ranges);
    }
    const vp = ParseContext.get()?.viewport ?? { from: 0, to: 0 };
    const from = windowStart(input, Math.max(0, vp.from - MARGIN));
    const to = windowEnd(input, Math.min(length, vp.to + MARGIN));
    this.window = { from, to };
    const parse = this.inner.createParse(input, fragments, [{ from, to }]);
    return {
      get parsedPos() { return parse.parsedPos; },
      get stoppedAt() { return parse.stoppedAt; },
      stopAt(pos) { parse.stopAt(Math.max(pos, from)); },
      advance() {
        const tree = parse.advance();
        if (!tree) return null;
        // A parse of a range answers a tree that starts where the range
        // does; the editor's tree starts at the top of the text and spans
        // all of it, so CodeMirror counts it as done and the next parse
        // reuses its nodes. Outside the window it holds none.
        const hash = tree.prop(NodeProp.contextHash);
        return new Tree(tree.type, tree.children, tree.positions.map((p) => p + from),
          Math.max(tree.length + from, length), hash === undefined ? undefined : [[NodeProp.contextHash, hash]]);
      },
    };
  }
}

function covers(w, vp, length) {
  return (vp.from >= w.from || w.from === 0) && (vp.to <= w.to || w.to >= length);
}

// The transaction spec that scrolls as `tr` did, or null when it did not.
// (CodeMirror does not export the type of its scroll effect; any of its
// effects carries it.)
const SCROLL = EditorView.scrollIntoView(0).type;
function jumpOf(tr) {
  const effect = tr.effects.find((e) => e.is(SCROLL));
  if (effect) return { effects: effect };
  return tr.scrollIntoView ? { scrollIntoView: true } : null;
}

// The Markdown language support of the editor (`base`, from markdown()),
// parsed in windows in large documents. Answers the extension to install
// and a plugin that moves the window along with the view.
export function windowedMarkdown(base) {
  const parser = new WindowedParser(base.language.parser);
  const make = () => new LanguageSupport(new Language(base.language.data, parser, [], 'markdown'), base.support);
  const twins = [make(), make()];
  const slot = new Compartment();
  let pending = false;

  const follow = ViewPlugin.fromClass(class {
    constructor() { this.jump = null; }

    update(u) {
      this.keepJump(u);
      if (!u.viewportChanged && !u.docChanged) return;
      const w = parser.window;
      if (!w || u.state.doc.length < LARGE_DOC) return;
      if (covers(w, u.view.viewport, u.state.doc.length)) return;
      if (pending) return;
      pending = true;
      // Not during an update: the swap is a transaction of its own.
      const view = u.view;
      requestAnimationFrame(() => {
        pending = false;
        const next = slot.get(view.state) === twins[0] ? twins[1] : twins[0];
        view.dispatch({ effects: slot.reconfigure(next) });
      });
    }

    // The scroll of the last jump, kept until the window has settled.
    keepJump(u) {
      if (u.docChanged) this.jump = null;
      for (const tr of u.transactions) {
        // Typing scrolls too, but never far.
        const jump = tr.docChanged ? null : jumpOf(tr);
        if (jump) this.jump = jump;
        else if (tr.selection) this.jump = null;
      }
      if (!this.jump) return;
      const again = syntaxTree(u.startState) !== syntaxTree(u.state) ? this.jump : null;
      const w = parser.window;
      const vp = u.view.viewport;
      if (!w || (!pending && covers(w, vp, u.state.doc.length) && syntaxTreeAvailable(u.state, vp.to))) this.jump = null;
      if (again) {
        const view = u.view;
        queueMicrotask(() => { if (view.state.doc === u.state.doc) view.dispatch(again); });
      }
    }
  }, {
    eventHandlers: {
      // The writer takes the view over.
      wheel() { this.jump = null; },
      mousedown() { this.jump = null; },
      touchstart() { this.jump = null; },
    },
  });

  return { extension: [slot.of(twins[0]), follow], parser };
}
