// Copy, cut and paste: the program's own copies carry their HTML and the
// parts of the text that came from outside; pasted text goes to the side
// trays, which keep what came from outside.

import { renderer } from './lazy.js';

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
  // is nothing to copy from the editor.
  function clipPayload() {
    const text = selectionText();
    if (!text) return null;
    // A copy answers at once: its HTML comes from the renderer once that is
    // loaded (soon after the first paint), plain text until then.
    let html;
    const render = renderer.now();
    if (render) {
      try { html = render.renderMarkdown(text, { docPath: session.path ?? '', toc: false }).html; } catch { html = undefined; }
    } else {
      renderer().catch(() => {});
    }
    const { from, to } = view.state.selection.main;
    const ext = view.state.selection.ranges.length === 1 ? extOf(from, to) : undefined;
    const out = { text, own: true };
    if (html) out.html = html;
    if (ext) out.ext = ext;
    return out;
  }

  function cutSelection() {
    if (!session.readonly) view.dispatch({ ...view.state.replaceSelection(''), userEvent: 'delete.cut' });
  }

  // Copy and cut from the keyboard never reach the native side: the page
  // fills the clipboard event and hands the native side the same copy with
  // its own-copy marks.
  function domCopy(event, cut) {
    const p = clipPayload();
    if (!p || !event.clipboardData) return false;
    event.preventDefault();
    event.clipboardData.setData('text/plain', p.text);
    if (p.html) event.clipboardData.setData('text/html', p.html);
    bridge.send('clipWrite', p);
    if (cut) cutSelection();
    return true;
  }

  // oq.copyOut: the selection as text and HTML; a cut removes it. Null lets
  // the web view copy on its own (a text field of a panel or dialog has the
  // selection, or nothing is selected).
  function copyOut(cut) {
    const active = document.activeElement;
    if (active && (active.tagName === 'INPUT' || active.tagName === 'TEXTAREA')) return null;
    if (flags.read) {
      const sel = window.getSelection();
      const text = sel ? sel.toString() : '';
      if (!text) return null;
      const box = document.createElement('div');
      for (let i = 0; i < sel.rangeCount; i++) box.append(sel.getRangeAt(i).cloneContents());
      return { text, html: box.innerHTML, own: true };
    }
    const p = clipPayload();
    if (p && cut) cutSelection();
    return p;
  }

  // Text pasted from the keyboard: whether it is the program's own copy is
  // the native clipboard's to say.
  function pasteText(text) {
    if (session.readonly || flags.read) return;
    ctx.sideTrays.paste(text, bridge.request('clipInfo'));
  }

  function pastePlain(text, own, ext) {
    if (typeof text !== 'string' || session.readonly || flags.read) return;
    ctx.sideTrays.paste(text, own === true, ext);
  }

  return { copyMarkdown, domCopy, copyOut, pasteText, pastePlain };
}
