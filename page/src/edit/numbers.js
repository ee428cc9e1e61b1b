// Heading numbers in the editor, when the look asks for them: each heading
// line carries its number (drawn before it by the style sheet), counted
// over every heading of the syntax tree above it, whatever part of the text
// is on screen.

import { ViewPlugin, Decoration } from '@codemirror/view';
import { RangeSetBuilder } from '@codemirror/state';
import { syntaxTree } from '@codemirror/language';
import { headingCounter } from '../numbering.js';

const HEADING = /^(?:ATXHeading|SetextHeading)(\d)$/;
// Blocks that may hold headings; the grammar puts none anywhere else.
const HOLDERS = new Set(['Document', 'Blockquote', 'BulletList', 'OrderedList', 'ListItem']);

function build(view) {
  const { state } = view;
  const next = headingCounter();
  const builder = new RangeSetBuilder();
  const shown = view.visibleRanges;
  const end = shown.length ? shown[shown.length - 1].to : 0;
  syntaxTree(state).iterate({
    to: end,
    enter(node) {
      const m = HEADING.exec(node.name);
      if (!m) return HOLDERS.has(node.name) ? undefined : false;
      const label = next(Number(m[1]));
      const from = state.doc.lineAt(node.from).from;
      if (label && shown.some((r) => from >= r.from && from <= r.to))
        builder.add(from, from, Decoration.line({ attributes: { 'data-num': label } }));
      return false;
    },
  });
  return builder.finish();
}

export function headingNumbers() {
  return ViewPlugin.fromClass(class {
    constructor(view) { this.decorations = build(view); }
    update(u) {
      if (u.docChanged || u.viewportChanged || syntaxTree(u.startState) !== syntaxTree(u.state))
        this.decorations = build(u.view);
    }
  }, { decorations: (v) => v.decorations });
}
