// Tables and display math ($$ … $$) drawn whole, as the read view draws
// them, in place of their Markdown while the selection is outside them; a
// click or the caret moving in shows the Markdown to edit. Replacing whole
// lines takes a state field; it looks only at the part of the text around
// what is on screen (a window the view plugin below moves along), so a long
// text costs no more per keystroke than a short one.

import { StateField, StateEffect, RangeSetBuilder } from '@codemirror/state';
import { EditorView, ViewPlugin, Decoration, WidgetType } from '@codemirror/view';
import { syntaxTree } from '@codemirror/language';
import { renderer } from '../lazy.js';
import { MathWidget, mathBlockAt } from './live.js';

// How far the window reaches beyond the editor's own viewport, in characters.
const MARGIN = 20000;

class TableWidget extends WidgetType {
  constructor(src, docPath) { super(); this.src = src; this.docPath = docPath; }
  eq(other) { return other.src === this.src && other.docPath === this.docPath; }
  toDOM(view) {
    const box = document.createElement('div');
    box.className = 'cm-table-block';
    const fill = (r) => {
      // The renderer's output is sanitised; math is set through KaTeX's DOM.
      box.innerHTML = r.renderMarkdown(this.src, { docPath: this.docPath, toc: false }).html;
      r.typesetMath(box).then(() => view.requestMeasure());
    };
    const loaded = renderer.now();
    if (loaded) fill(loaded);
    else {
      box.textContent = this.src;
      renderer().then((r) => { fill(r); view.requestMeasure(); }, () => {});
    }
    return box;
  }
  ignoreEvent() { return false; }
}

// Blocks that hold other blocks.
const HOLDERS = new Set(['Document', 'Blockquote', 'BulletList', 'OrderedList', 'ListItem']);

// The tables and $$ blocks among the blocks that meet [from, to].
function findBlocks(state, from, to) {
  const { doc } = state;
  const out = [];
  let after = -1;
  syntaxTree(state).iterate({
    from, to,
    enter(node) {
      if (node.from <= after) return false;
      if (HOLDERS.has(node.name)) return undefined;
      if (node.name === 'Table') {
        const a = doc.lineAt(node.from);
        const b = doc.lineAt(node.to);
        out.push({ from: a.from, to: b.to, kind: 'table', src: doc.sliceString(a.from, b.to) });
        after = b.to;
      } else if (node.name === 'Paragraph') {
        // A $$ line may start the paragraph or any line of it.
        const last = doc.lineAt(node.to).number;
        for (let n = doc.lineAt(node.from).number; n <= last;) {
          const line = doc.line(n);
          const m = /^\s*\$\$/.test(line.text) ? mathBlockAt(doc, line) : null;
          if (m && m.tex) {
            out.push({ ...m, kind: 'math' });
            after = m.to;
            n = doc.lineAt(m.to).number + 1;
          } else {
            n++;
          }
        }
      }
      return false;
    },
  });
  return out;
}

function decorate(blocks, state, docPath) {
  const { ranges } = state.selection;
  const builder = new RangeSetBuilder();
  for (const b of blocks) {
    if (ranges.some((r) => r.from <= b.to && r.to >= b.from)) continue;
    const widget = b.kind === 'table' ? new TableWidget(b.src, docPath()) : new MathWidget(b.tex, true);
    builder.add(b.from, b.to, Decoration.replace({ widget, block: true }));
  }
  return builder.finish();
}

export function renderedBlocks(docPath) {
  const setWindow = StateEffect.define();
  const field = StateField.define({
    create(state) {
      const win = { from: 0, to: Math.min(state.doc.length, 2 * MARGIN) };
      const blocks = findBlocks(state, win.from, win.to);
      return { win, blocks, deco: decorate(blocks, state, docPath) };
    },
    update(value, tr) {
      let { win, blocks, deco } = value;
      for (const e of tr.effects) if (e.is(setWindow)) win = e.value;
      if (tr.docChanged) win = { from: tr.changes.mapPos(win.from, -1), to: tr.changes.mapPos(win.to, 1) };
      const rescan = win !== value.win || syntaxTree(tr.startState) !== syntaxTree(tr.state);
      if (rescan) blocks = findBlocks(tr.state, win.from, win.to);
      if (rescan || tr.selection) deco = decorate(blocks, tr.state, docPath);
      else if (tr.docChanged) deco = deco.map(tr.changes);
      return { win, blocks, deco };
    },
    provide: (f) => EditorView.decorations.from(f, (v) => v.deco),
  });
  // Moves the window along with the editor's viewport, a transaction of its
  // own once the view's update is done.
  const follow = ViewPlugin.fromClass(class {
    constructor(view) { this.view = view; this.check(); }
    update(u) { if (u.viewportChanged) this.check(); }
    check() {
      const { from, to } = this.view.viewport;
      const { win } = this.view.state.field(field);
      if (from >= win.from && to <= win.to) return;
      const next = { from: Math.max(0, from - MARGIN), to: Math.min(this.view.state.doc.length, to + MARGIN) };
      queueMicrotask(() => { if (!this.done) this.view.dispatch({ effects: setWindow.of(next) }); });
    }
    destroy() { this.done = true; }
  });
  return [field, follow];
}
