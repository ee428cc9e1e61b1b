// The CodeMirror editor: the document text exactly as the file holds it,
// with Markdown (GFM) parsing, live styling, search, undo, snippets and the
// focus and typewriter options of the look.

import { EditorState, Compartment, EditorSelection, StateEffect, StateField } from '@codemirror/state';
import {
  EditorView, keymap, drawSelection, highlightSpecialChars, dropCursor,
  rectangularSelection, ViewPlugin, Decoration,
} from '@codemirror/view';
import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import { search, searchKeymap, highlightSelectionMatches } from '@codemirror/search';
import { syntaxHighlighting, indentOnInput } from '@codemirror/language';
import { classHighlighter } from '@lezer/highlight';
import { markdown, markdownLanguage, markdownKeymap } from '@codemirror/lang-markdown';
import { RangeSetBuilder } from '@codemirror/state';
import { liveStyling } from './live.js';
import { windowedMarkdown } from './window_parse.js';
import { headingNumbers } from './numbers.js';
import { renderedBlocks } from './blocks.js';
import { insertNewlineInList } from './lists.js';
import { tableTab } from './table.js';
import { slashMenu, formatBar } from './popups.js';
import { matchSnippet, expansionOf } from '../snippets.js';

// Dims every line outside the paragraph that holds the caret.
function focusDimming() {
  const dim = Decoration.line({ class: 'cm-dim' });
  const build = (view) => {
    const { state } = view;
    const head = state.selection.main.head;
    const doc = state.doc;
    let a = doc.lineAt(head).number;
    let b = a;
    while (a > 1 && doc.line(a - 1).text.trim() !== '') a--;
    while (b < doc.lines && doc.line(b + 1).text.trim() !== '') b++;
    const builder = new RangeSetBuilder();
    for (const { from, to } of view.visibleRanges) {
      for (let pos = from; pos <= to;) {
        const line = doc.lineAt(pos);
        if (line.number < a || line.number > b) builder.add(line.from, line.from, dim);
        pos = line.to + 1;
      }
    }
    return builder.finish();
  };
  // Tables and math drawn whole are never the caret's paragraph: the style
  // sheet dims them all.
  return [ViewPlugin.fromClass(class {
    constructor(view) { this.decorations = build(view); }
    update(u) { if (u.docChanged || u.selectionSet || u.viewportChanged) this.decorations = build(u.view); }
  }, { decorations: (v) => v.decorations }), EditorView.editorAttributes.of({ class: 'cm-dimming' })];
}

// Marks on passages that the side data knows about: pasted text in
// own-words mode, and the passages thoughts are anchored to. Set from
// outside; moved along with every edit.
function markLayer(cls) {
  const set = StateEffect.define();
  const deco = Decoration.mark({ class: cls });
  const field = StateField.define({
    create: () => Decoration.none,
    update(marks, tr) {
      for (const e of tr.effects) {
        if (!e.is(set)) continue;
        const len = tr.state.doc.length;
        const ranges = e.value
          .map(([a, b]) => [Math.max(0, Math.min(a, len)), Math.max(0, Math.min(b, len))])
          .filter(([a, b]) => b > a)
          .sort((x, y) => x[0] - y[0])
          .map(([a, b]) => deco.range(a, b));
        return Decoration.set(ranges, true);
      }
      return tr.docChanged ? marks.map(tr.changes) : marks;
    },
    provide: (f) => EditorView.decorations.from(f),
  });
  return { set, field };
}
const foreignLayer = markLayer('oq-foreign');
const thoughtLayer = markLayer('oq-thought');

// Tab in a table goes from cell to cell instead of indenting the row.
const tableKeys = { key: 'Tab', run: tableMove(1), shift: tableMove(-1) };
function tableMove(dir) {
  return (view) => {
    if (view.state.readOnly || view.state.selection.ranges.length > 1) return false;
    const spec = tableTab(view.state, dir);
    if (!spec) return false;
    view.dispatch(view.state.update({ ...spec, userEvent: spec.changes ? 'input' : 'select' }));
    return true;
  };
}

// Keeps the caret's line in the middle of the window.
const typewriter = EditorView.updateListener.of((u) => {
  if (!(u.selectionSet || u.docChanged) || !u.view.hasFocus) return;
  u.view.dispatch({ effects: EditorView.scrollIntoView(u.state.selection.main.head, { y: 'center' }) });
});

export function createEditor({ parent, nonce, phrases = {}, onChange, onSelection, docPath, snippets, onPasteFiles, onPastePictures, onFocus, clipboard, onPasteText, t = (k) => k, onFormat }) {
  const readOnly = new Compartment();
  const live = new Compartment();
  const focusMode = new Compartment();
  const lang = new Compartment();

  // Heading numbers belong to the styled text; source mode shows none.
  const liveExt = () => [liveStyling(docPath), renderedBlocks(docPath), syntaxHighlighting(classHighlighter), cfg.numbers ? headingNumbers() : []];
  const md = windowedMarkdown(markdown({ base: markdownLanguage, addKeymap: false }));

  // Snippets expand when the last typed character completes an abbreviation.
  const snippetInput = EditorView.inputHandler.of((view, from, to, text) => {
    const list = snippets();
    if (!list.length || text.length !== 1) return false;
    const line = view.state.doc.lineAt(from);
    const before = view.state.sliceDoc(line.from, from) + text;
    const s = matchSnippet(before, list);
    if (!s) return false;
    const insert = expansionOf(s);
    if (insert == null) return false;
    const start = from - (s.abbr.length - 1);
    view.dispatch({
      changes: { from: start, to, insert },
      selection: { anchor: start + insert.length },
      userEvent: 'input.snippet',
    });
    return true;
  });

  const paste = EditorView.domEventHandlers({
    paste(event) {
      const files = [...(event.clipboardData?.files ?? [])].filter((f) => f.type.startsWith('image/'));
      if (files.length) {
        event.preventDefault();
        onPasteFiles?.(files);
        return true;
      }
      const text = event.clipboardData?.getData('text/plain');
      // The web view hands the page neither a picture on the clipboard nor
      // the files of a file list: the native side reads them, and the text
      // is pasted when there are none.
      const listed = [...(event.clipboardData?.types ?? [])].includes('text/uri-list');
      if ((!text || listed) && onPastePictures && !view.state.readOnly) {
        event.preventDefault();
        onPastePictures(text ?? '');
        return true;
      }
      if (!text || !onPasteText || view.state.readOnly) return false;
      event.preventDefault();
      onPasteText(text);
      return true;
    },
    drop(event) {
      const files = [...(event.dataTransfer?.files ?? [])].filter((f) => f.type.startsWith('image/'));
      if (!files.length) return false;
      event.preventDefault();
      onPasteFiles?.(files);
      return true;
    },
    focus() { onFocus?.(); return false; },
    // Copies go through the page, which marks them as the writer's own.
    copy(event) { return clipboard?.(event, false) ?? false; },
    cut(event) { return clipboard?.(event, true) ?? false; },
  });

  const cfg = { phrases, readOnly: [], source: false, numbers: false, focus: [] };
  cfg.live = liveExt();
  const extensions = () => [
      // The editor's own style elements pass the page's policy with its nonce.
      nonce ? EditorView.cspNonce.of(nonce) : [],
      highlightSpecialChars(),
      history(),
      drawSelection(),
      dropCursor(),
      EditorState.allowMultipleSelections.of(true),
      rectangularSelection(),
      indentOnInput(),
      highlightSelectionMatches(),
      search({ top: true }),
      md.extension,
      // A line scrolled into view (the caret after Ctrl+End, a match of
      // Find) stays clear of the window's bottom edge and of the controls
      // that float there.
      EditorView.scrollMargins.of(() => ({ bottom: 48 })),
      EditorView.lineWrapping,
      // Our Enter already continues lists and quotes; Markdown's own would
      // walk the tree a second time before the plain line break.
      keymap.of([{ key: 'Enter', run: insertNewlineInList }, ...markdownKeymap.filter((b) => b.key !== 'Enter'), ...defaultKeymap, ...historyKeymap, ...searchKeymap, tableKeys, indentWithTab]),
      snippetInput,
      slashMenu(t),
      onFormat ? formatBar(t, onFormat) : [],
      paste,
      foreignLayer.field,
      thoughtLayer.field,
      lang.of(EditorState.phrases.of(cfg.phrases)),
      readOnly.of(cfg.readOnly),
      live.of(cfg.live),
      focusMode.of(cfg.focus),
      EditorView.updateListener.of((u) => {
        if (u.docChanged) onChange?.(u);
        if (u.selectionSet || u.docChanged) onSelection?.(u);
      }),
      EditorView.contentAttributes.of({ spellcheck: 'true', autocorrect: 'off', autocapitalize: 'off' }),
  ];
  const state = EditorState.create({ doc: '', extensions: extensions() });
  const view = new EditorView({ state, parent });

  return {
    view,
    text: () => view.state.doc.toString(),
    // Replaces the whole document (opening a file): no undo step back into
    // the previous document.
    load(text, sel = null) {
      const anchor = sel ? Math.min(sel[0], text.length) : 0;
      const head = sel ? Math.min(sel[1] ?? sel[0], text.length) : anchor;
      view.setState(EditorState.create({
        doc: text, selection: EditorSelection.single(anchor, head), extensions: extensions(),
      }));
      view.dispatch({ effects: EditorView.scrollIntoView(anchor, { y: 'center' }) });
    },
    setReadOnly(on) {
      cfg.readOnly = on ? [EditorState.readOnly.of(true), EditorView.editable.of(false)] : [];
      view.dispatch({ effects: readOnly.reconfigure(cfg.readOnly) });
    },
    setSource(on) {
      cfg.source = on;
      cfg.live = on ? [] : liveExt();
      view.dispatch({ effects: live.reconfigure(cfg.live) });
    },
    setNumbering(on) {
      if (cfg.numbers === on) return;
      cfg.numbers = on;
      cfg.live = cfg.source ? [] : liveExt();
      view.dispatch({ effects: live.reconfigure(cfg.live) });
    },
    setFocusMode(on, dim, center) {
      cfg.focus = on ? [dim ? focusDimming() : [], center ? typewriter : []] : [];
      view.dispatch({ effects: focusMode.reconfigure(cfg.focus) });
    },
    setPhrases(p) {
      cfg.phrases = p;
      view.dispatch({ effects: lang.reconfigure(EditorState.phrases.of(p)) });
    },
    setMarks(ranges) {
      view.dispatch({ effects: foreignLayer.set.of(ranges) });
    },
    setThoughtMarks(ranges) {
      view.dispatch({ effects: thoughtLayer.set.of(ranges) });
    },
    select(from, to = from) {
      const len = view.state.doc.length;
      const a = Math.max(0, Math.min(from, len));
      const b = Math.max(0, Math.min(to, len));
      view.dispatch({ selection: EditorSelection.single(a, b), effects: EditorView.scrollIntoView(Math.min(a, b), { y: 'center' }) });
    },
  };
}
