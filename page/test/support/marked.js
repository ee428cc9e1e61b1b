// Editor states written as text: "|" marks the caret, "«" and "»" a
// selection.

import { EditorState, EditorSelection } from '@codemirror/state';

export function state(marked, extensions = []) {
  let doc = marked;
  let anchor;
  let head;
  const c = doc.indexOf('|');
  if (c >= 0 && !doc.includes('«')) {
    doc = doc.slice(0, c) + doc.slice(c + 1);
    anchor = head = c;
  } else {
    anchor = doc.indexOf('«');
    doc = doc.replace('«', '');
    head = doc.indexOf('»');
    doc = doc.replace('»', '');
  }
  return EditorState.create({ doc, selection: EditorSelection.single(anchor, head), extensions });
}

export function show(st) {
  const { from, to } = st.selection.main;
  const d = st.doc.toString();
  return from === to ? d.slice(0, from) + '|' + d.slice(from) : d.slice(0, from) + '«' + d.slice(from, to) + '»' + d.slice(to);
}
