// Pictures pasted, dropped or picked: stored beside the document by the
// native side, then referenced from the text.

import { insertImage } from './edit/format.js';

// Alt text from a picture's file name: its stem, with the characters that
// would end the alt text escaped.
export function altOf(name) {
  if (typeof name !== 'string') return '';
  return name.replace(/\.[^.]*$/, '').replace(/[\\[\]]/g, '\\$&');
}

export function createPictures(ctx) {
  const { t, bridge, notices, view, session } = ctx;

  const readOnly = () => notices.show('image', t('imageReadOnly'), { kind: 'error', timeout: 6000 });
  const failed = () => notices.show('image', t('imageFailed'), { kind: 'error', timeout: 8000 });

  function place(ref, name) {
    view.dispatch(insertImage(view.state, ref, altOf(name)));
  }

  // When a picture cannot be stored the text stays as it was and the writer
  // is told why.
  async function pasteImages(files) {
    if (session.readonly) { readOnly(); return; }
    if (!session.path) await session.save();
    for (const f of files) {
      const b64 = await fileBase64(f);
      if (!b64) { notices.show('image', t('imageUnreadable'), { kind: 'error', timeout: 6000 }); continue; }
      const ext = (f.type.split('/')[1] || 'png').replace('jpeg', 'jpg').replace('svg+xml', 'svg').replace(/[^a-z0-9]/g, '');
      const named = f.name && /\.[a-z0-9]+$/i.test(f.name);
      const ref = await bridge.request('saveImage', { b64, name: named ? f.name : `image.${ext}`, doc: session.path ?? undefined });
      if (typeof ref === 'string' && ref) place(ref, named ? f.name : '');
      else failed();
    }
  }

  // The pictures the web view does not hand the page, which the native side
  // reads: those on the clipboard ("clipboard") and those just dropped on the
  // window ("drop"). Answers whether there were any.
  async function takePictures(from) {
    if (session.readonly) { readOnly(); return from === 'drop'; }
    if (!session.path) await session.save();
    const r = await bridge.request('takePictures', { from, doc: session.path ?? undefined });
    if (!r || !Array.isArray(r.pictures)) return false;
    for (const p of r.pictures) if (typeof p?.ref === 'string' && p.ref) place(p.ref, p.name);
    if (r.failed > 0) failed();
    return true;
  }

  // What is dropped on the text goes in where it was dropped; dropped
  // anywhere else in the window, at the caret.
  function placeCaret(x, y) {
    const box = view.scrollDOM.getBoundingClientRect();
    const onText = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
    const pos = onText ? view.posAtCoords({ x, y }) : null;
    if (pos != null) view.dispatch({ selection: { anchor: pos } });
    view.focus();
  }

  // Pictures dropped on the read view go into the text, which comes back
  // to show them, as with Insert Image.
  function dropAt(x, y) {
    if (ctx.state.flags.read && !session.readonly) ctx.views.toggleRead(false);
    placeCaret(x, y);
    return takePictures('drop');
  }

  // Files that are no pictures or documents, as their paths; the read view
  // takes no text.
  function dropText(text, x, y) {
    if (typeof text !== 'string' || !text || session.readonly || ctx.state.flags.read) return;
    placeCaret(x, y);
    view.dispatch({ ...view.state.replaceSelection(text), userEvent: 'input.drop', scrollIntoView: true });
  }

  function fileBase64(file) {
    return new Promise((resolve) => {
      const r = new FileReader();
      r.onload = () => resolve(String(r.result).replace(/^data:[^,]*,/, ''));
      r.onerror = () => resolve('');
      r.readAsDataURL(file);
    });
  }

  async function pickImage() {
    if (session.readonly) { readOnly(); return; }
    if (!session.path) await session.save();
    const ref = await bridge.request('pickImage', { doc: session.path ?? undefined });
    if (typeof ref === 'string' && ref) place(ref, '');
  }

  return { pasteImages, takePictures, dropAt, dropText, pickImage };
}
