// Where a picture reference of a document points: relative references
// resolve against the document's folder and are shown through the window's
// picture scheme.

export function imageURL(src, docPath) {
  if (!src || /^[a-z][a-z0-9+.-]*:/i.test(src)) return src;
  let path;
  if (src.startsWith('/')) path = src;
  else if (docPath) path = docPath.slice(0, docPath.lastIndexOf('/') + 1) + src;
  else return src;
  try { path = decodeURI(path); } catch { /* keep as written */ }
  const parts = [];
  for (const part of path.split('/')) {
    if (part === '' || part === '.') continue;
    if (part === '..') parts.pop(); else parts.push(part);
  }
  return 'oq-img://local/' + parts.map(encodeURIComponent).join('/');
}
