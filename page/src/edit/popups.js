// The editor's two small popups: the slash menu at the start of a line and
// the formatting bar over a selection. Both leave the keyboard in the text;
// Alt+F10 takes it to the bar.

import { StateField, StateEffect, Prec, EditorSelection } from '@codemirror/state';
import { EditorView, showTooltip, keymap } from '@codemirror/view';
import { autocompletion } from '@codemirror/autocomplete';
import { slashAt, slashEntries, slashInsert } from './slash.js';
import { icon, h } from '../ui/dom.js';

// Scrolls the whole inserted block into view, not only the caret at its
// start: a table inserted at the bottom of the window shows all its rows.
// The scroll is aimed at the block's end, which the editor may not have
// drawn yet; its start is where the caret was.
function showBlock({ changes }) {
  let from = null;
  let to = 0;
  changes.iterChangedRanges((_a, _b, fromB, toB) => {
    from = Math.min(from ?? fromB, fromB);
    to = Math.max(to, toB);
  });
  return EditorView.scrollIntoView(EditorSelection.range(from ?? 0, to), { y: 'nearest' });
}

// The slash menu is the editor's completion list: arrows move, Enter or a
// click inserts, Escape closes, typing filters.
export function slashMenu(t) {
  const source = (ctx) => {
    const at = slashAt(ctx.state);
    if (!at) return null;
    const entries = slashEntries(at.query);
    if (!entries.length) return null;
    return {
      from: at.from,
      filter: false,
      options: entries.map((e, i) => ({
        label: t(e.key),
        detail: e.mark,
        boost: -i,
        apply: (view, _c, from, to) => {
          const spec = slashInsert(view.state, from, to, e.id);
          if (!spec) return;
          view.dispatch({ ...spec, userEvent: 'input.slash' });
          // A transaction of its own: a scroll target past the end of the
          // text before the change would be cut short to that end.
          view.dispatch({ effects: showBlock(spec) });
        },
      })),
    };
  };
  return autocompletion({
    override: [source], icons: false, defaultKeymap: true, closeOnBlur: true,
    tooltipClass: () => 'oq-slash',
  });
}

// ---- the formatting bar ---------------------------------------------------

const BAR = [
  { cmd: 'bold', face: () => icon('bold') },
  { cmd: 'italic', face: () => icon('italic') },
  // No icon theme has a highlighter: the button shows what it does.
  { cmd: 'highlight', face: () => h('span', { class: 'oq-fb-mark', 'aria-hidden': 'true', text: 'ab' }) },
  { cmd: 'link', face: () => icon('link') },
];

// Whether a mouse button is held in the text: the bar waits for the end of
// a drag instead of following it.
const setDragging = StateEffect.define();
const dragging = StateField.define({
  create: () => false,
  update: (v, tr) => tr.effects.reduce((d, e) => (e.is(setDragging) ? e.value : d), v),
});

function barTooltip(state, t, onFormat) {
  const sel = state.selection.main;
  if (sel.empty || state.readOnly || state.field(dragging)) return null;
  // Within one paragraph only: a bar over half the document helps nobody.
  if (state.doc.lineAt(sel.from).number !== state.doc.lineAt(sel.to).number) return null;
  return {
    pos: sel.from,
    above: true,
    strictSide: false,
    arrow: false,
    create() {
      const dom = document.createElement('div');
      dom.className = 'oq-formatbar';
      dom.setAttribute('role', 'toolbar');
      for (const { cmd, face } of BAR) {
        const b = document.createElement('button');
        b.type = 'button';
        b.className = `oq-fb-${cmd}`;
        b.append(face());
        b.title = t(cmd);
        b.setAttribute('aria-label', t(cmd));
        // The text keeps the focus and the selection.
        b.addEventListener('mousedown', (e) => e.preventDefault());
        b.addEventListener('click', () => onFormat(cmd));
        dom.append(b);
      }
      // From the keyboard (Alt+F10 from the text): arrows move between the
      // buttons, Escape goes back to the text.
      dom.addEventListener('keydown', (e) => {
        const buttons = [...dom.querySelectorAll('button')];
        const i = buttons.indexOf(document.activeElement);
        if (e.key === 'ArrowRight' || e.key === 'ArrowLeft') {
          e.preventDefault();
          buttons[(i + (e.key === 'ArrowRight' ? 1 : buttons.length - 1)) % buttons.length].focus();
        } else if (e.key === 'Escape') {
          e.preventDefault();
          onFormat(null);
        }
      });
      return { dom };
    },
  };
}

export function formatBar(t, onFormat) {
  const field = StateField.define({
    create: (state) => barTooltip(state, t, onFormat),
    update(tip, tr) {
      if (!tr.docChanged && !tr.selection && !tr.effects.some((e) => e.is(setDragging)) &&
          tr.startState.readOnly === tr.state.readOnly) return tip;
      // A match that Find selected is being looked at, not formatted: the
      // bar would cover the matches around it.
      if (tr.isUserEvent('select.search')) return null;
      return barTooltip(tr.state, t, onFormat);
    },
    provide: (f) => showTooltip.from(f),
  });
  const mouse = EditorView.domEventHandlers({
    mousedown(e, view) {
      if (e.button !== 0) return false;
      view.dispatch({ effects: setDragging.of(true) });
      const up = () => {
        window.removeEventListener('mouseup', up, true);
        view.dispatch({ effects: setDragging.of(false) });
      };
      window.addEventListener('mouseup', up, true);
      return false;
    },
  });
  const keys = Prec.high(keymap.of([{
    key: 'Alt-F10',
    run(view) {
      const first = view.dom.querySelector('.oq-formatbar button');
      if (!first) return false;
      first.focus();
      return true;
    },
  }]));
  return [dragging, field, mouse, keys];
}
