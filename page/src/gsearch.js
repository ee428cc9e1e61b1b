// Find in files: every query carries a rising token, and only the answer to
// the newest query is shown. The native side drops superseded searches, but
// an answer may still cross a newer request on the way.

export class FolderSearch {
  constructor(bridge) {
    this.bridge = bridge;
    this.tok = 0;
  }

  // Resolves to the reply of this query, or null when a newer query was
  // started meanwhile (or the answer is not for this query).
  async run(q, { cs = false, word = false, rx = false } = {}) {
    const tok = ++this.tok;
    if (!q) return { tok, groups: [], matches: 0, files: 0, cut: false, ms: 0, error: null };
    const reply = await this.bridge.request('gsearch', { q, tok, cs, word, rx });
    if (tok !== this.tok) return null;
    if (!reply || typeof reply !== 'object' || reply.tok !== tok) return null;
    return {
      tok,
      groups: Array.isArray(reply.groups) ? reply.groups : [],
      matches: Number(reply.matches) || 0,
      files: Number(reply.files) || 0,
      // The files after these, in path order, were left out at the cap.
      cut: reply.cut === true,
      ms: Number(reply.ms) || 0,
      error: typeof reply.error === 'string' ? reply.error : null,
    };
  }

  // Forget the running query (the panel closed): its answer is dropped.
  cancel() { this.tok++; }
}

// Offsets in hits count UTF-16 code units, as JavaScript strings do.
export function hitRange(hit) {
  const f = Number.isInteger(hit?.f) ? hit.f : 0;
  const t = Number.isInteger(hit?.t) ? hit.t : f;
  return [f, Math.max(f, t)];
}
