// Copy, cut and paste: the program's own copies carry their HTML and the
// parts of the text that came from outside; pasted text goes to the side
// trays, which keep what came from outside.

import { renderer } from './lazy.js';
import { focusedField } from './ui/dom.js';

export function createClipboard(ctx) {
  const { bridge, editor, view, session, state } = ctx;
  const { flags } = state;

  function selectionText() {
    const { state: es } = view;
    return es.selection.ranges.map((r) => es.sliceDoc(r.from, r.to)).join('\n');
  }

  function copyMarkdown() {
    const text = selectionText() || editor.text();
    const { from, to } = view.state.selection.main;
    bridge.send('clipWrite', { text, own: true, ext: extOf(from === to ? 0 : from, from === to ? view.state.doc.length : to) });
  }

  // Extra data of the program's own copy: the parts that came from outside.
  function extOf(from, to) {
    const foreign = ctx.sideTrays.foreignIn(from, to);
    return foreign.length ? JSON.stringify({ foreign }) : undefined;
  }

  // What a copy of the editor's selection holds: the text, its HTML and the
  // marks that tell a later paste it is the writer's own. Null when there
  // is nothing to copy from the editor. The HTML comes from the renderer,
  // which loads soon after the first paint; a copy asked for before it is
  // in waits for it (`html` is then a promise), so no copy lacks its HTML.
  // Should the renderer fail to load, the copy is text alone.
  function clipPayload() {
    const text = selectionText();
    if (!text) return null;
    const docPath = session.path ?? '';
    const render = (loaded) => {
      try { return loaded.renderMarkdown(text, { docPath, toc: false }).html; } catch { return undefined; }
    };
    const loaded = renderer.now();
    const html = loaded ? render(loaded) : renderer().then(render, () => undefined);
    const { from, to } = view.state.selection.main;
    const ext = view.state.selection.ranges.length === 1 ? extOf(from, to) : undefined;
    const out = { text, own: true };
    if (html) out.html = html;
    if (ext) out.ext = ext;
    return out;
  }

  // The payload once its HTML is made: at once when the renderer is in,
  // else a promise of it.
  function settled(p) {
    if (!(p.html instanceof Promise)) return p;
    return p.html.then((html) => {
      const { html: _, ...rest } = p;
      return html ? { ...rest, html } : rest;
    });
  }

  function cutSelection() {
    if (!session.readonly) view.dispatch({ ...view.state.replaceSelection(''), userEvent: 'delete.cut' });
  }

  // A selection in what the page shows of the writer's own words outside
  // the editor: the read view (with its HTML) and the document's versions.
  // Null for a selection anywhere else.
  function shownSelection() {
    const sel = window.getSelection();
    if (!sel || !sel.rangeCount || sel.isCollapsed) return null;
    const common = sel.getRangeAt(0).commonAncestorContainer;
    const at = (common.nodeType === Node.ELEMENT_NODE ? common : common.parentElement)?.closest('#reader, .version-view');
    const text = at ? sel.toString() : '';
    if (!text) return null;
    if (at.id !== 'reader') return { text, own: true };
    const box = document.createElement('div');
    for (let i = 0; i < sel.rangeCount; i++) box.append(sel.getRangeAt(i).cloneContents());
    return { text, html: box.innerHTML, own: true };
  }

  // Copied from the keyboard there, the text is marked as the writer's own
  // as the editor's copies are; anywhere else the web view copies alone.
  document.addEventListener('copy', (event) => {
    if (event.defaultPrevented || !event.clipboardData) return;
    const p = shownSelection();
    if (!p) return;
    event.preventDefault();
    event.clipboardData.setData('text/plain', p.text);
    if (p.html) event.clipboardData.setData('text/html', p.html);
    bridge.send('clipWrite', p);
  });

  // Copy and cut from the keyboard never reach the native side: the page
  // fills the clipboard event and hands the native side the same copy with
  // its own-copy marks. The event must be filled at once; the native side
  // writes the clipboard again once the HTML is made.
  function domCopy(event, cut) {
    const p = clipPayload();
    if (!p || !event.clipboardData) return false;
    event.preventDefault();
    event.clipboardData.setData('text/plain', p.text);
    if (typeof p.html === 'string') event.clipboardData.setData('text/html', p.html);
    const copy = settled(p);
    if (copy instanceof Promise) copy.then((c) => bridge.send('clipWrite', c));
    else bridge.send('clipWrite', copy);
    if (cut) cutSelection();
    return true;
  }

  // oq.copyOut: the selection as text and HTML (or a promise of it, while
  // the renderer loads); a cut removes the selection at once. Null lets the
  // web view copy on its own (a text field of a panel or dialog has the
  // selection, or nothing is selected).
  function copyOut(cut) {
    const active = document.activeElement;
    if (active && (active.tagName === 'INPUT' || active.tagName === 'TEXTAREA')) return null;
    const shown = shownSelection();
    if (shown || flags.read) return shown;
    const p = clipPayload();
    if (!p) return null;
    if (cut) cutSelection();
    return settled(p);
  }

  // Text pasted from the keyboard: whether it is the program's own copy is
  // the native clipboard's to say.
  function pasteText(text) {
    if (session.readonly || flags.read) return;
    ctx.sideTrays.paste(text, bridge.request('clipInfo'));
  }

  // Paste as Plain Text: into the page's text field that has the keyboard,
  // else into the document.
  function pastePlain(text, own, ext) {
    if (typeof text !== 'string') return;
    if (focusedField()) { document.execCommand('insertText', false, text); return; }
    if (session.readonly || flags.read) return;
    ctx.sideTrays.paste(text, own === true, ext);
  }

  return { copyMarkdown, domCopy, copyOut, pasteText, pastePlain };
}
