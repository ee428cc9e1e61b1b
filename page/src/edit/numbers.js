// Heading numbers in the editor, when the look asks for them: each heading
// line carries its number (drawn before it by the style sheet), counted
// over every heading of the whole text above it, whatever part of the text
// is on screen and however little of it the syntax tree covers.

import { ViewPlugin, Decoration } from '@codemirror/view';
import { RangeSetBuilder, StateField } from '@codemirror/state';
import { headingCounts } from '../numbering.js';
import { indexHeadings, updateHeadings } from './heading_index.js';

const headings = StateField.define({
  create: (state) => indexHeadings(state.doc),
  update: (index, tr) => updateHeadings(index, tr),
});

function build(view) {
  const { at, level } = view.state.field(headings);
  const builder = new RangeSetBuilder();
  const shown = view.visibleRanges;
  if (!shown.length) return builder.finish();
  const end = shown[shown.length - 1].to;
  const counts = headingCounts();
  let r = 0;
  for (let i = 0; i < at.length && at[i] <= end; i++) {
    const pos = at[i];
    const depth = counts.add(level[i]);
    while (r < shown.length && shown[r].to < pos) r++;
    if (depth >= 0 && r < shown.length && pos >= shown[r].from)
      builder.add(pos, pos, Decoration.line({ attributes: { 'data-num': counts.label(depth) } }));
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
