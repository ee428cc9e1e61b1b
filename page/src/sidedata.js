// The side object of one document as the page keeps it: four lists of
// entries (elsewhere, provenance, cuts, thoughts), the record of deleted
// entries ("gone"), the own-words switch ("door", "doorAt") and the width of
// the side column ("colw"). The native side stores it beside the document
// and merges copies that sync services leave behind; the rules here are the
// ones that merge relies on:
//   - every entry has "id", "time" (made) and "mtime" (last changed), in ms;
//   - an entry the writer deletes is recorded in "gone" under its key with
//     the time of deletion, so the deletion wins over an older copy;
//   - "door" travels together with "doorAt", the time it was last set.
// A change goes back as the one kind that changed; "door" and "colw" can only
// be stored as part of the whole object.

export const LISTS = ['elsewhere', 'provenance', 'cuts', 'thoughts'];

const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// The identity of an entry within its list: its "id", or "t" and its time.
export function entryKey(e) {
  if (typeof e?.id === 'string') return e.id;
  return `t${Math.trunc(num(e?.time))}`;
}

// When an entry last changed: what decides against a deletion.
export function entryStamp(e) {
  if (typeof e?.mtime === 'number' && Number.isFinite(e.mtime)) return e.mtime;
  return num(e?.time);
}

let lastId = '';
export function newId(now = Date.now()) {
  let id;
  do id = `${now.toString(36)}${Math.random().toString(36).slice(2, 8)}`;
  while (id === lastId);
  lastId = id;
  return id;
}

export class SideData {
  // `stored` is whatever "sideGet" answered for the whole object; anything
  // of an unexpected shape is read as far as it makes sense.
  constructor(stored = null) {
    const src = isObject(stored) ? stored : {};
    this.gone = {};
    if (isObject(src.gone)) {
      for (const [k, t] of Object.entries(src.gone)) this.gone[k] = Math.max(0, num(t));
    }
    this.lists = {};
    for (const kind of LISTS) {
      const list = Array.isArray(src[kind]) ? src[kind] : [];
      // Entries deleted at or after their last change stay deleted, as they
      // would after a merge.
      this.lists[kind] = list.filter((e) => isObject(e) && !this.isGone(e)).map((e) => ({ ...e }));
    }
    this.door = typeof src.door === 'boolean' ? src.door : null;
    this.doorAt = 'doorAt' in src && typeof src.door === 'boolean' ? src.doorAt : undefined;
    this.hasColw = 'colw' in src;
    this.colw = src.colw;
    this.dirty = new Set();
    this.wholeDirty = false;
  }

  isGone(e) {
    const key = entryKey(e);
    return key in this.gone && entryStamp(e) <= this.gone[key];
  }

  list(kind) { return this.lists[kind]; }

  add(kind, fields, now = Date.now()) {
    const entry = { ...fields, id: newId(now), time: now, mtime: now };
    this.lists[kind].push(entry);
    this.dirty.add(kind);
    return entry;
  }

  // Changes members of an entry in place; its mtime moves on.
  update(kind, entry, fields, now = Date.now()) {
    if (!this.lists[kind].includes(entry)) return false;
    Object.assign(entry, fields);
    entry.mtime = Math.max(now, entryStamp(entry) + 1);
    this.dirty.add(kind);
    return true;
  }

  remove(kind, entry, now = Date.now()) {
    const list = this.lists[kind];
    const i = list.indexOf(entry);
    if (i < 0) return false;
    list.splice(i, 1);
    const key = entryKey(entry);
    // The deletion must outlive the entry's last change, even when the clock
    // of the machine that changed it ran ahead.
    this.gone[key] = Math.max(this.gone[key] ?? 0, now, entryStamp(entry));
    this.dirty.add(kind);
    this.dirty.add('gone');
    return true;
  }

  // Keeps at most `max` entries of a list, deleting the oldest.
  trim(kind, max, now = Date.now()) {
    const list = this.lists[kind];
    if (list.length <= max) return;
    const old = [...list].sort((a, b) => num(a.time) - num(b.time)).slice(0, list.length - max);
    for (const e of old) this.remove(kind, e, now);
  }

  setDoor(on, now = Date.now()) {
    this.door = on === true;
    this.doorAt = now;
    this.wholeDirty = true;
  }

  setColw(w) {
    this.colw = w;
    this.hasColw = true;
    this.wholeDirty = true;
  }

  whole() {
    const o = { v: 1 };
    for (const kind of LISTS) o[kind] = this.lists[kind];
    if (Object.keys(this.gone).length) o.gone = { ...this.gone };
    if (this.door !== null) {
      o.door = this.door;
      if (this.doorAt !== undefined) o.doorAt = this.doorAt;
    }
    if (this.hasColw) o.colw = this.colw;
    return o;
  }

  // The "sideSet" requests that store every change since the last call: the
  // whole object when a setting changed, else one request per changed kind.
  takeWrites() {
    let out;
    if (this.wholeDirty) out = [{ kind: '', data: this.whole() }];
    else {
      out = [];
      for (const kind of LISTS) if (this.dirty.has(kind)) out.push({ kind, data: this.lists[kind] });
      if (this.dirty.has('gone')) out.push({ kind: 'gone', data: { ...this.gone } });
    }
    this.dirty.clear();
    this.wholeDirty = false;
    return out;
  }

  pending() { return this.wholeDirty || this.dirty.size > 0; }
}

// A readable string member of an entry from a side file of any age.
export function textOf(e, ...keys) {
  for (const k of keys) if (typeof e?.[k] === 'string') return e[k];
  return '';
}
