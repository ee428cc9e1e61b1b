// Pictures pasted, dropped or picked: stored beside the document by the
// native side, then referenced from the text.

import { insertImage } from './edit/format.js';

export function createPictures(ctx) {
  const { t, bridge, notices, view, session } = ctx;

  // When a picture cannot be stored the text stays as it was and the writer
  // is told why.
  async function pasteImages(files) {
    if (session.readonly) { notices.show('image', t('imageReadOnly'), { kind: 'error', timeout: 6000 }); return; }
    if (!session.path) await session.save();
    for (const f of files) {
      const b64 = await fileBase64(f);
      if (!b64) { notices.show('image', t('imageUnreadable'), { kind: 'error', timeout: 6000 }); continue; }
      const ext = (f.type.split('/')[1] || 'png').replace('jpeg', 'jpg').replace('svg+xml', 'svg').replace(/[^a-z0-9]/g, '');
      const name = f.name && /\.[a-z0-9]+$/i.test(f.name) ? f.name : `image.${ext}`;
      const ref = await bridge.request('saveImage', { b64, name, doc: session.path ?? undefined });
      if (typeof ref === 'string' && ref) view.dispatch(insertImage(view.state, ref));
      else notices.show('image', t('imageFailed'), { kind: 'error', timeout: 8000 });
    }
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
    if (session.readonly) { notices.show('image', t('imageReadOnly'), { kind: 'error', timeout: 6000 }); return; }
    if (!session.path) await session.save();
    const ref = await bridge.request('pickImage', { doc: session.path ?? undefined });
    if (typeof ref === 'string' && ref) view.dispatch(insertImage(view.state, ref));
  }

  return { pasteImages, pickImage };
}
