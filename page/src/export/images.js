// Picture helpers for the Word export: where a picture reference points on
// disk, and the pixel size written in a picture file's header.

import { imageURL } from '../render.js';

// The absolute file path of a picture reference, or null for pictures that
// are not local files (web addresses, data URLs).
export function localImagePath(src, docPath) {
  if (typeof src !== 'string' || !src) return null;
  const url = imageURL(src.trim(), docPath);
  try {
    if (url.startsWith('oq-img://local/')) {
      return '/' + url.slice('oq-img://local/'.length).split('/').map(decodeURIComponent).join('/');
    }
    if (/^file:\/\//i.test(url)) return decodeURIComponent(new URL(url).pathname);
  } catch { /* a malformed escape: not a usable path */ }
  return null;
}

export function base64Bytes(b64) {
  const bin = atob(b64);
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return bytes;
}

// {type, width, height} for PNG, JPEG, GIF and BMP files; null otherwise.
export function imageInfo(b) {
  const be16 = (i) => (b[i] << 8) | b[i + 1];
  const be32 = (i) => ((b[i] << 24) >>> 0) + (b[i + 1] << 16) + (b[i + 2] << 8) + b[i + 3];
  const le16 = (i) => b[i] | (b[i + 1] << 8);
  const le32 = (i) => (b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (b[i + 3] << 24));
  if (b.length >= 24 && b[0] === 0x89 && b[1] === 0x50 && b[2] === 0x4e && b[3] === 0x47) {
    return { type: 'png', width: be32(16), height: be32(20) };
  }
  if (b.length >= 10 && b[0] === 0x47 && b[1] === 0x49 && b[2] === 0x46) {
    return { type: 'gif', width: le16(6), height: le16(8) };
  }
  if (b.length >= 26 && b[0] === 0x42 && b[1] === 0x4d) {
    return { type: 'bmp', width: Math.abs(le32(18)), height: Math.abs(le32(22)) };
  }
  if (b.length >= 4 && b[0] === 0xff && b[1] === 0xd8) {
    let i = 2;
    while (i + 9 < b.length) {
      if (b[i] !== 0xff) { i++; continue; }
      const marker = b[i + 1];
      if (marker === 0xff) { i++; continue; }
      if (marker === 0xd8 || marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) { i += 2; continue; }
      const len = be16(i + 2);
      if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
        return { type: 'jpg', width: be16(i + 7), height: be16(i + 5) };
      }
      i += 2 + len;
    }
  }
  return null;
}
