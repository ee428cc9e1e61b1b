// The open document: reading it, saving it while the writer types, and
// keeping track of what the disk holds. Every save sends the stamp of the
// last version this page saw ("base"), so the native side can put a version
// that someone else wrote into the history before overwriting it.
//
// The native side keeps the text it last read or wrote for the page under a
// revision ("rev"); while the page knows the editor's changes since it saved
// that text, a save sends only those (positions in the saved text and the
// inserted text), not the whole document, which on a large one would be
// flattened, copied across and converted on every save. When the native side
// no longer keeps that revision, it says so and the page sends everything.

import { Text } from '@codemirror/state';
import { withTimeout } from './bridge.js';
import { titleOf, titleOfDoc, baseName, movedPath } from './title.js';

export const SAVE_DELAY = 600;      // ms after the last keystroke
export const MAX_SAVE_DELAY = 4000; // save at least this often while typing goes on
export const RETRY_DELAY = 5000;    // after a failed save
export const MAX_RETRY_DELAY = 60000; // a save that keeps failing is tried again at least this often
export const CLOSE_BUDGET = 2400;   // the native side gives a page that never answers longer
export const NAME_DELAY = 2500;     // rename after the title settles

// A name for a draft's rescue copy, so that drafts of different windows never
// share one.
function draftName() {
  const bytes = new Uint8Array(4);
  globalThis.crypto.getRandomValues(bytes);
  return [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');
}

export class DocSession {
  // `getDoc`, when given, answers the editor's document (a CodeMirror Text)
  // that getText would flatten: the saved state is then kept as such a
  // document, which shares its unchanged parts with the editor's, instead of
  // a second copy of the whole text, and is compared without flattening.
  constructor({ bridge, getText, getDoc = null, timers = globalThis, now = () => Date.now(),
    emit = () => {} }) {
    this.bridge = bridge;
    this.getText = getText;
    this.getDoc = getDoc;
    this.timers = timers;
    this.now = now;
    this.emit = emit;
    this.folder = '';
    this.reset(null);
  }

  reset(path) {
    this.cancelTimers();
    this.path = path;
    this.savedText = '';
    this.rev = null;
    this.base = null;
    this.eol = undefined;
    this.bom = false;
    this.enc = 'UTF-8';
    this.readonly = null;
    this.create = false;
    this.createdHere = false;
    this.autoName = false;
    this.namedTitle = null;
    this.status = 'ok';          // ok | gone | error
    this.failure = null;         // the last failed reply
    this.firstDirtyAt = 0;
    this.refusedClose = false;
    this.retryDelay = 0;         // the wait before the next try of a failed save
    this.writing = false;        // a "write" is waiting for its answer
    this.rescued = null;         // the text the rescue copy (failure.copy) holds
    this.draft = null;           // the name of a draft's rescue copy
    this.edits = 0;              // edits so far, to tell whether one came during a save
    this.chain = Promise.resolve(true);
  }

  cancelTimers() {
    if (this.saveTimer) this.timers.clearTimeout(this.saveTimer);
    if (this.nameTimer) this.timers.clearTimeout(this.nameTimer);
    this.saveTimer = null;
    this.nameTimer = null;
  }

  get untitled() { return !this.path; }

  // What the disk holds as this page last saw it: a string, or the editor
  // document that was saved.
  get savedText() {
    return typeof this.saved === 'string' ? this.saved : this.saved.toString();
  }

  set savedText(text) {
    this.saved = text;
    // The changes since are not known from here on.
    this.delta = null;
  }

  // The editor now shows the saved text as `doc`.
  adoptDoc(doc) {
    if (doc && doc.length === this.saved.length) {
      this.saved = doc;
      this.delta = null;
    }
  }

  // The editor's changes since the saved text, as far as the page knows
  // them: `changes` (a CodeMirror change set, null for none) lead from the
  // saved document to `doc`. Answers the message keys of a save of `doc` that
  // carries only those, or null when the whole text must go.
  changedRanges(doc) {
    const d = this.delta;
    if (!doc || !d || d.doc !== doc || !d.changes || this.rev === null || typeof this.saved === 'string') return null;
    if (d.changes.length !== this.saved.length || d.changes.newLength !== doc.length) return null;
    const changes = [];
    const inserted = [];
    let whole = true;
    d.changes.iterChanges((fromA, toA, _fromB, _toB, text) => {
      const s = text.toString();
      // Half of a character goes as U+FFFD, which only the whole text does.
      if (s.isWellFormed?.() === false) whole = false;
      changes.push(fromA, toA, s.length);
      inserted.push(s);
    });
    if (!whole) return null;
    return { changes, text: inserted.join(''), rev: this.rev, from: this.saved.length, length: doc.length };
  }

  // Whether `text` (and `doc`, the document it was flattened from) is what
  // was saved.
  isSaved(text, doc = this.getDoc?.()) {
    if (doc && typeof this.saved !== 'string') return doc.eq(this.saved);
    return (text ?? this.getText()) === this.savedText;
  }

  isDirty() {
    return !this.isSaved(null);
  }

  // Loads a successful read reply. Returns false for the failure shapes.
  load(path, reply) {
    const text = textOf(reply);
    if (text === null) return false;
    this.reset(path);
    this.savedText = text;
    this.base = reply.stamp ?? null;
    this.rev = revOf(reply);
    this.eol = typeof reply.eol === 'string' ? reply.eol : undefined;
    this.bom = reply.bom === true;
    this.enc = typeof reply.enc === 'string' ? reply.enc : 'UTF-8';
    this.readonly = typeof reply.readonly === 'string' ? reply.readonly : null;
    return true;
  }

  async read(path, asDoc = false) {
    const reply = await this.bridge.request('read', { path });
    return this.whole(reply ?? { error: 'No answer', detail: '' }, asDoc);
  }

  // A read answer with its text: a large document's comes in pieces, asked
  // for one after the other, so that no message is the size of the whole.
  // With `asDoc`, such a document comes as an editor document (`doc`, see
  // textOf) made from the pieces themselves: joined into one string first,
  // the pieces and that string would both be in memory until the script
  // engine collects the pieces, which on a 100 MB document it does many
  // seconds later.
  async whole(reply, asDoc = false) {
    if (!reply || typeof reply.text === 'string' || !Number.isSafeInteger(reply.pieces) || revOf(reply) === null) {
      return reply;
    }
    const parts = [];
    for (let at = 0; at !== null;) {
      const part = await this.bridge.request('readPart', { rev: reply.rev, at });
      if (typeof part?.text !== 'string') {
        return { error: String(part?.error ?? 'No answer'), detail: '', stamp: reply.stamp };
      }
      parts.push(part.text);
      at = Number.isSafeInteger(part.next) && part.next > at ? part.next : null;
    }
    const { pieces, ...rest } = reply;
    return asDoc ? { ...rest, doc: docOfParts(parts) } : { ...rest, text: parts.join('') };
  }

  // Starts a fresh blank page; it becomes a file on its first save.
  blank() {
    this.reset(null);
  }

  // Adopts a file that "newFile" just made for this page.
  adoptNew(path) {
    this.reset(path);
    this.create = true;
    this.createdHere = true;
    this.autoName = true;
  }

  canSave() {
    return !this.readonly && this.status !== 'gone';
  }

  // The editor changed the text; `update`, when given, is the editor's
  // update that did it.
  edited(update = null) {
    this.edits++;
    const d = this.delta;
    if (update?.changes && d && d.doc === update.startState.doc) {
      this.delta = { changes: d.changes ? d.changes.compose(update.changes) : update.changes, doc: update.state.doc };
    } else if (update?.changes && this.saved === update.startState.doc) {
      this.delta = { changes: update.changes, doc: update.state.doc };
    } else {
      this.delta = null;
    }
    if (!this.canSave()) return;
    const now = this.now();
    if (!this.firstDirtyAt) this.firstDirtyAt = now;
    if (this.saveTimer) this.timers.clearTimeout(this.saveTimer);
    // While a write is under way, the maximum delay counts from its end: a
    // save queued at once behind it would send the whole text again.
    const due = this.status === 'error' ? RETRY_DELAY
      : this.writing ? SAVE_DELAY
        : Math.max(0, Math.min(SAVE_DELAY, this.firstDirtyAt + MAX_SAVE_DELAY - now));
    this.saveTimer = this.timers.setTimeout(() => {
      this.saveTimer = null;
      this.save();
    }, due);
  }

  // Queues one save behind any that is running; resolves true when the
  // page's text is on disk afterwards (or there was nothing to save).
  save() {
    const run = this.chain.then(() => this.saveNow(), () => this.saveNow());
    this.chain = run.catch(() => false);
    return run;
  }

  async saveNow() {
    if (this.saveTimer) { this.timers.clearTimeout(this.saveTimer); this.saveTimer = null; }
    if (this.status === 'gone') return this.keepGone();
    if (!this.canSave()) return !this.isDirty();
    const doc = this.getDoc?.() ?? null;
    if (this.path && !this.create && doc && this.isSaved(null, doc)) {
      this.firstDirtyAt = 0;
      return true;
    }
    const ranges = this.path && !this.create ? this.changedRanges(doc) : null;
    let text = ranges ? null : this.wholeText(doc);
    if (!this.path) {
      if (text.trim() === '') return true;
      const made = await this.bridge.request('newFile', { dir: this.folder || undefined });
      if (!made || typeof made.path !== 'string') {
        // A draft that cannot become a file is kept like any failed save.
        this.draft ??= draftName();
        const copy = await this.rescue({ draft: this.draft, text });
        this.fail({ error: made?.error || 'write', newFile: true, copy });
        return false;
      }
      this.path = made.path;
      this.create = true;
      this.createdHere = true;
      this.autoName = true;
      this.emit('path', { path: this.path, made: true });
    }
    if (!ranges && !this.create && this.isSaved(text, doc)) {
      this.firstDirtyAt = 0;
      return true;
    }
    const path = this.path;
    const edits = this.edits;
    // Edits from here on are changes of `doc`, which becomes the saved text
    // when the save succeeds.
    const sent = this.delta;
    this.delta = doc ? { changes: null, doc } : null;
    this.writing = true;
    const write = (keys) => this.bridge.request('write', {
      path, eol: this.eol, bom: this.bom, base: this.base ?? undefined, create: this.create, ...keys,
    });
    let reply;
    try {
      reply = await write(ranges ?? { text });
      if (ranges && reply?.resend === true) {
        text = this.wholeText(doc);
        reply = await write({ text });
      }
    } finally {
      this.writing = false;
    }
    if (path !== this.path) {
      // The document was renamed while the save ran; the reply still tells
      // us what happened to the text.
    }
    if (reply && !reply.error && !reply.gone && 'stamp' in reply) {
      this.base = reply.stamp ?? null;
      this.rev = revOf(reply);
      this.saved = doc ?? text;
      this.create = false;
      // Typing that went on during the save is due at its own time.
      this.firstDirtyAt = this.edits === edits ? 0 : this.now();
      const recovered = this.status === 'error';
      this.status = 'ok';
      this.failure = null;
      this.retryDelay = 0;
      this.refusedClose = false;
      if (recovered) this.emit('recovered', {});
      if (reply.changed === true) this.emit('changed', { path });
      this.emit('saved', { path, mtime: reply.mtime });
      this.scheduleName(text ?? doc);
      return true;
    }
    // Not saved: the changes since the saved text are those sent and those
    // made meanwhile.
    const later = this.delta;
    this.delta = sent && later && later.doc && sent.doc === doc
      ? { changes: sent.changes && later.changes ? sent.changes.compose(later.changes) : sent.changes ?? later.changes, doc: later.doc }
      : null;
    if (reply && reply.gone === true) {
      this.status = 'gone';
      this.failure = reply;
      this.rescued = typeof reply.copy === 'string' ? text : null;
      this.cancelTimers();
      this.emit('gone', { path, copy: reply.copy ?? null, reason: 'save' });
      return false;
    }
    this.rescued = typeof reply?.copy === 'string' ? text : null;
    // A failed write that changed the file all the same (its old bytes could
    // not all be put back) answers with the file's stamp: that change is
    // ours, not another program's, and must not be reported as one.
    if (reply && reply.error && 'stamp' in reply) this.base = reply.stamp ?? null;
    this.fail(reply ?? { error: 'No answer' });
    return false;
  }

  // Writes `text` to a rescue copy only (for a document, by its path; for a
  // draft, by its name). Answers the copy's path, or null.
  async rescue(args) {
    const reply = await this.bridge.request('rescue', { ...args, eol: this.eol, bom: this.bom });
    const copy = typeof reply?.copy === 'string' && reply.copy ? reply.copy : null;
    this.rescued = copy ? args.text : null;
    return copy;
  }

  // The document vanished: its text is nowhere but here until a rescue copy
  // holds it. False: the text is not in the document.
  async keepGone() {
    const text = this.getText();
    if (this.failure?.copy && this.rescued === text) return false;
    const copy = await this.rescue({ path: this.path, text });
    this.failure = { gone: true, copy };
    if (copy) this.emit('gone', { path: this.path, copy, reason: 'kept' });
    return false;
  }

  // The whole text of `doc` (or the editor's), ready to be written.
  wholeText(doc) {
    const text = doc ? doc.toString() : this.getText();
    // A lone surrogate (half of a character, as a broken paste can leave)
    // cannot be written as UTF-8; it becomes U+FFFD rather than stop the save.
    return text.isWellFormed?.() === false ? text.toWellFormed() : text;
  }

  fail(reply) {
    this.status = 'error';
    this.failure = reply;
    this.emit('error', {
      path: this.path, error: String(reply.error ?? ''), perm: reply.perm === true,
      copy: reply.copy ?? null, newFile: reply.newFile === true,
    });
    this.retryLater();
  }

  // The cause of a failed save may go away without the writer doing anything
  // (a full disk is cleared, a drive comes back): the save is tried again on
  // its own, less often the longer it keeps failing.
  retryLater() {
    this.retryDelay = Math.min(this.retryDelay ? this.retryDelay * 2 : RETRY_DELAY, MAX_RETRY_DELAY);
    if (this.saveTimer) this.timers.clearTimeout(this.saveTimer);
    this.saveTimer = this.timers.setTimeout(() => {
      this.saveTimer = null;
      if (this.status === 'error') this.save();
    }, this.retryDelay);
  }

  // The writer chose to write the document again after it vanished.
  saveAgain() {
    this.status = 'ok';
    this.create = true;
    this.base = null;
    return this.save();
  }

  // Rename after the title once it has settled, for documents named
  // automatically (the native side leaves hand-named files alone).
  scheduleName(text) {
    if (!this.autoName || !this.path) return;
    const title = typeof text === 'string' ? titleOf(text) : titleOfDoc(text);
    if (!title || title === this.namedTitle) return;
    if (this.nameTimer) this.timers.clearTimeout(this.nameTimer);
    this.nameTimer = this.timers.setTimeout(() => {
      this.nameTimer = null;
      this.applyName(title);
    }, NAME_DELAY);
  }

  async applyName(title) {
    const path = this.path;
    if (!path || !this.autoName) return;
    const r = await this.bridge.request('autoName', { path, name: title });
    if (!r || typeof r.path !== 'string') return;
    this.namedTitle = title;
    if (r.path !== path && this.path === path) {
      this.path = r.path;
      this.emit('path', { path: r.path, old: path });
    }
  }

  // Save what is pending. With `closing`, answer within the close budget:
  // true only when the text on screen is on disk or in a rescue copy. A save
  // still running when the budget ends, or one that failed with no rescue
  // copy, refuses the close (false), once: the writer is told, and closing
  // again while the text is still unsaved lets it go.
  async flush(closing = false) {
    if (this.saveTimer) { this.timers.clearTimeout(this.saveTimer); this.saveTimer = null; }
    const naming = this.nameTimer !== null;
    if (naming) { this.timers.clearTimeout(this.nameTimer); this.nameTimer = null; }
    if (!closing) {
      const ok = await this.save();
      // A rename that was waiting for the title to settle happens now.
      const title = typeof this.saved === 'string' ? titleOf(this.saved) : titleOfDoc(this.saved);
      if (ok && naming && title) await this.applyName(title);
      return ok;
    }
    const result = await withTimeout(this.save(), CLOSE_BUDGET, 'late', this.timers);
    if (result === true) {
      if (this.createdHere && this.path && this.getText() === '' &&
          baseName(this.path).startsWith('Untitled')) {
        this.bridge.send('discardEmpty', { path: this.path });
      }
      return true;
    }
    // A document that vanished holds its text nowhere else, saved or not.
    const gone = this.status === 'gone';
    if (!this.isDirty() && !gone) return true;
    if (this.readonly && !gone) return true;
    // The copy of a failed save holds the text that save was given; a save
    // still running may be behind an older failure whose copy is stale.
    if (result === false && this.failure?.copy) return true;
    if (this.refusedClose) return true;
    this.refusedClose = true;
    this.emit('closeRefused', { path: this.path, late: result === 'late' });
    return false;
  }

  // Paths moved or vanished outside of the page.
  moved(from, to) {
    const p = movedPath(this.path, from, to);
    if (p === null || p === this.path) return false;
    this.path = p;
    this.emit('path', { path: p, old: from });
    return true;
  }

  vanished(p, reason) {
    if (!this.path || movedPath(this.path, p, p) === null) return false;
    this.status = 'gone';
    this.cancelTimers();
    // No save runs any more: an earlier failure's rescue copy does not hold
    // what is typed from now on.
    this.failure = null;
    this.emit('gone', { path: this.path, copy: null, reason });
    return true;
  }

  // "convert": rewrite the file as UTF-8, after which it may be edited.
  async convert() {
    if (!this.path) return { error: 'No document' };
    const r = await this.bridge.request('convert', { path: this.path });
    if (r && r.ok === true) {
      const reply = await this.read(this.path);
      if (typeof reply.text === 'string') {
        this.base = reply.stamp ?? null;
        this.savedText = reply.text;
        this.rev = revOf(reply);
        this.eol = typeof reply.eol === 'string' ? reply.eol : this.eol;
        this.bom = reply.bom === true;
        this.enc = reply.enc ?? 'UTF-8';
        this.readonly = typeof reply.readonly === 'string' ? reply.readonly : null;
        return { ok: true, text: reply.text };
      }
      this.readonly = null;
      return { ok: true };
    }
    return { error: String(r?.error ?? '') };
  }

  // The file changed on disk. A clean page reloads; a dirty one asks.
  async external() {
    if (!this.path) return { action: 'none' };
    if (this.isDirty()) return { action: 'ask' };
    const reply = await this.read(this.path);
    if (typeof reply.text !== 'string') return { action: 'none', reply };
    if (this.isDirty()) return { action: 'ask' };
    const same = reply.text === this.savedText;
    this.base = reply.stamp ?? null;
    const delta = this.delta;
    const saved = this.saved;
    this.savedText = reply.text;
    this.rev = revOf(reply);
    // The same text: the editor's document still is what was saved.
    if (same && typeof saved !== 'string') {
      this.saved = saved;
      this.delta = delta;
    }
    this.eol = typeof reply.eol === 'string' ? reply.eol : this.eol;
    this.bom = reply.bom === true;
    this.readonly = typeof reply.readonly === 'string' ? reply.readonly : null;
    return same ? { action: 'none' } : { action: 'reload', text: reply.text };
  }

  // Take the disk version over the page's text: the page's text goes into
  // the history first, so nothing is lost; when the history cannot hold it,
  // the page keeps its text. Answers { text } or { error: 'history' | 'read' }.
  async takeTheirs() {
    if (!this.path) return { error: 'read' };
    const kept = await this.bridge.request('hsnap', {
      path: this.path, text: this.getText(), eol: this.eol, bom: this.bom,
    });
    if (kept !== true) return { error: 'history' };
    const reply = await this.read(this.path);
    if (typeof reply.text !== 'string') return { error: 'read' };
    this.base = reply.stamp ?? null;
    this.savedText = reply.text;
    this.rev = revOf(reply);
    this.eol = typeof reply.eol === 'string' ? reply.eol : this.eol;
    this.bom = reply.bom === true;
    return { text: reply.text };
  }
}

// The text of a read answer: its string, or the editor document a large one
// comes as (DocSession.whole); null when it has none.
export function textOf(reply) {
  if (typeof reply?.text === 'string') return reply.text;
  return reply?.doc instanceof Text ? reply.doc : null;
}

// The editor document of a text given in consecutive pieces, its lines split
// as the editor splits a string ("\r\n", "\r" and "\n" each end a line) and
// kept as parts of the pieces.
export function docOfParts(parts) {
  const lines = [];
  let carry = '';
  let afterCR = false;
  for (const piece of parts) {
    // A "\r\n" cut between two pieces is one line end: the "\r" has ended
    // the line already.
    const part = afterCR && piece.startsWith('\n') ? piece.slice(1) : piece;
    afterCR = part.endsWith('\r');
    const split = part.split(/\r\n?|\n/);
    split[0] = carry + split[0];
    carry = split.pop();
    for (const line of split) lines.push(line);
  }
  lines.push(carry);
  return Text.of(lines);
}

// The native side's name for the text of a read or save answer, or null.
function revOf(reply) {
  return Number.isSafeInteger(reply?.rev) && reply.rev > 0 ? reply.rev : null;
}
