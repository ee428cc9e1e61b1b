// Heading numbers in the editor, when the look asks for them: each heading
// line carries its number (drawn before it by the style sheet), counted
// over every heading of the whole text above it, whatever part of the text
// is on screen and however little of it the syntax tree covers.

import { ViewPlugin, Decoration } from '@codemirror/view';
import { RangeSetBuilder, StateField } from '@codemirror/state';
import { headingCounter } from '../numbering.js';
import { indexHeadings, updateHeadings } from './heading_index.js';

const headings = StateField.define({
  create: (state) => indexHeadings(state.doc),
  update: (index, tr) => updateHeadings(index, tr),
});

function build(view) {
  const { heads } = view.state.field(headings);
  const builder = new RangeSetBuilder();
  const shown = view.visibleRanges;
  if (!shown.length) return builder.finish();
  const end = shown[shown.length - 1].to;
  const next = headingCounter();
  let r = 0;
  for (const [pos, level] of heads) {
    if (pos > end) break;
    const label = next(level);
    while (r < shown.length && shown[r].to < pos) r++;
    if (label && r < shown.length && pos >= shown[r].from)
      builder.add(pos, pos, Decoration.line({ attributes: { 'data-num': label } }));
  }
  return builder.finish();
}

export function headingNumbers() {
  return [headings, ViewPlugin.fromClass(class {
    constructor(view) { this.decorations = build(view); }
    update(u) {
      if (u.docChanged || u.viewportChanged) this.decorations = build(u.view);
    }
  }, { decorations: (v) => v.decorations })];
}
