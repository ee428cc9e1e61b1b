// Where the text is scrolled to, as the one number the session keeps for a
// document: the position of the first character of the visual line at the
// window's top edge, with how far that line starts above the edge in its
// three decimals (pixels, offset by 500). A pixel offset from the top would
// not do: after a restart the editor has not measured the lines above, so
// the same offset shows other text.

import { EditorView } from '@codemirror/view';

const SHIFT = 500;

export function scrollSpot(view) {
  const scroller = view.scrollDOM;
  if (scroller.scrollTop <= 0) return 0;
  const box = scroller.getBoundingClientRect();
  const content = view.contentDOM.getBoundingClientRect();
  const pos = view.posAtCoords({ x: content.left + 1, y: box.top + 1 }, false);
  const at = view.coordsAtPos(pos, 1);
  if (!at) return 0;
  const above = Math.max(-SHIFT + 1, Math.min(SHIFT - 1, Math.round(box.top - at.top)));
  return pos + (above + SHIFT) / 1000;
}

// The effect that scrolls the view back to a spot scrollSpot answered; 0 is
// the start of the text.
export function scrollTo(spot) {
  if (!(Number.isFinite(spot) && spot > 0)) return EditorView.scrollIntoView(0, { y: 'start', yMargin: 1e6 });
  const pos = Math.floor(spot);
  const above = Math.round((spot - pos) * 1000) - SHIFT;
  return EditorView.scrollIntoView(pos, { y: 'start', yMargin: -above });
}
