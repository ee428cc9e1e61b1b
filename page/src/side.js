// The writer's side data of the open document, never in its text: thoughts
// (notes on a passage), cuts (paragraphs the writer deleted), elsewhere (text
// pasted from outside) and provenance (where that text went). In own-words
// mode ("door") text pasted from outside goes to Outside instead of the
// draft, and pasted text the writer has not yet rewritten is marked.

import { prompt } from './ui/dialog.js';
import { debounce } from './ui/dom.js';
import { SideData, textOf } from './sidedata.js';
import { makeAnchor, locate, foundAt, unchangedSpans, cutOf } from './anchor.js';
import { KEYS } from './i18n.js';

const MAX_CUTS = 500;
const MAX_ELSEWHERE = 500;
const COLW_MIN = 200;
const COLW_MAX = 720;

export function createSideTrays(app, editor, panels, session, notices) {
  const t = app.t;
  const view = editor.view;
  let side = new SideData();
  let loadedFor = null;
  // Where each anchored entry stands in the text now, kept up to date
  // through every edit: entry -> {from, to}.
  let live = new Map();
  // Pasted text waiting for the answer to "is it the writer's own?".
  let pendingPastes = [];
  let door = false;

  const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

  // ---- loading and storing ----------------------------------------------------

  async function load() {
    // Whatever the previous document still had to store goes to that
    // document (its text is gone from the editor, so anchors stay as they
    // were last brought up to date).
    if (loadedFor && side.pending()) send(loadedFor, side.takeWrites());
    storeLater.cancel();
    reanchorLater.cancel();
    const path = session.path;
    side = new SideData();
    live = new Map();
    pendingPastes = [];
    loadedFor = path;
    if (path) {
      const all = await app.bridge.request('sideGet', { path, kind: '' });
      if (session.path !== path) return;
      side = new SideData(all);
      const aside = all?.aside;
      if (aside && typeof aside.file === 'string') {
        const mb = (Number(aside.size) / 1e6).toFixed(1);
        notices.show('sideAside', t('sideAside', mb, aside.file), { kind: 'warn' });
      }
    }
    // Passages still where they were stored are found in place; the whole
    // text is searched only for the others.
    const doc = view.state.doc;
    let flat = null;
    const place = (entry, anchor) => {
      const r = foundAt(doc, anchor) ?? locate(flat ??= doc.toString(), anchor);
      if (r) live.set(entry, r);
    };
    for (const e of side.list('provenance')) place(e, { ...e, text: textOf(e, 'text') });
    for (const e of side.list('thoughts')) place(e, { ...e, text: textOf(e, 'quote') });
    door = side.door === true;
    applyColw();
    app.doorChanged(door);
    refreshMarks();
    const open = panels.current();
    if (open === 'thoughts') showThoughts(true);
    else if (open === 'cuts') showCuts(true);
    else if (open === 'elsewhere') showElsewhere(true);
  }

  let storing = Promise.resolve();
  function send(path, writes) {
    storing = storing.then(async () => {
      for (const w of writes) {
        const ok = await app.bridge.request('sideSet', { path, kind: w.kind, data: w.data });
        if (ok !== true) app.log(`side data of ${path} not stored (${w.kind || 'all'})`);
      }
    });
    return storing;
  }

  async function store() {
    storeLater.cancel();
    reanchorLater.cancel();
    if (loadedFor === session.path) reanchor();
    if (!side.pending()) return;
    // Entries of an untitled page wait until it becomes a file; a thought
    // or a cut is worth making the file for.
    if (!loadedFor) {
      if (!session.path) {
        if (!side.list('thoughts').length && !side.list('cuts').length) return;
        await session.save();
      }
      if (!session.path) return;
      loadedFor = session.path;
    }
    await send(loadedFor, side.takeWrites());
  }
  const storeLater = debounce(() => store(), 800);
  // Positions alone move with every keystroke before them; storing them can
  // wait longer.
  const reanchorLater = debounce(() => store(), 4000);

  async function flush() {
    await store();
    await storing;
  }

  // The open document got a path (saved for the first time, renamed or
  // moved): its side data goes with it.
  function pathChanged() {
    if (!session.path) return;
    loadedFor = session.path;
    if (side.pending()) store();
  }

  // Brings the stored anchors of moved or edited passages up to date.
  function reanchor() {
    const text = view.state.doc;
    for (const [entry, r] of live) {
      const kind = side.list('provenance').includes(entry) ? 'provenance' : side.list('thoughts').includes(entry) ? 'thoughts' : null;
      if (!kind) { live.delete(entry); continue; }
      const a = makeAnchor(text, r.from, r.to);
      const fields = kind === 'thoughts' ? { pos: a.pos, quote: a.text, before: a.before, after: a.after } : { pos: a.pos, before: a.before, after: a.after };
      if (Object.entries(fields).some(([k, v]) => entry[k] !== v)) side.update(kind, entry, fields);
    }
  }

  // Entry time for display: any number that looks like a time.
  const when = (e) => (num(e.time) > 0 ? app.formatDate(num(e.time)) : '');

  // ---- edits --------------------------------------------------------------------

  function noteChange(u) {
    const changes = u.changes;
    for (const [entry, r] of live) {
      const from = changes.mapPos(r.from, 1);
      const to = Math.max(from, changes.mapPos(r.to, -1));
      live.set(entry, { from, to });
    }
    for (const p of pendingPastes) {
      p.from = changes.mapPos(p.from, 1);
      p.to = Math.max(p.from, changes.mapPos(p.to, -1));
    }
    let cut = false;
    for (const tr of u.transactions) {
      if (!tr.docChanged) continue;
      if (!(tr.isUserEvent('delete') || tr.isUserEvent('input.type') || tr.isUserEvent('input.paste'))) continue;
      tr.changes.iterChanges((fromA, toA) => {
        const text = cutOf(tr.startState.doc, fromA, toA);
        if (text) { side.add('cuts', { text }); cut = true; }
      });
    }
    if (cut) {
      side.trim('cuts', MAX_CUTS);
      storeLater();
      if (panels.current() === 'cuts') showCuts(true);
    }
    if (live.size) reanchorLater();
    if (door) marksLater();
  }

  // ---- thoughts -------------------------------------------------------------------

  async function addThought() {
    const sel = view.state.selection.main;
    const note = await prompt(document.body, { title: t('addThought'), ok: t('add'), cancel: t('cancel') });
    // The writer goes on writing where they were.
    view.focus();
    if (!note || !note.trim()) return;
    // The selection may have moved while the prompt was open; the thought
    // belongs to the passage that was selected when it was asked for.
    const text = view.state.doc;
    const from = Math.min(sel.from, text.length);
    const to = Math.min(sel.to, text.length);
    const a = makeAnchor(text, from, to);
    const entry = side.add('thoughts', { text: note.trim(), quote: a.text, pos: a.pos, before: a.before, after: a.after });
    live.set(entry, { from, to });
    refreshMarks();
    await store();
    showThoughts(true);
  }

  const anchorOf = (e) => live.get(e)?.from ?? Math.min(num(e.pos), view.state.doc.length);

  function showThoughts(keep = false) {
    if (!keep && panels.current() === 'thoughts') { panels.hide(); return; }
    const entries = [...side.list('thoughts')].sort((a, b) => anchorOf(a) - anchorOf(b));
    panels.tray('thoughts', entries.map((e) => ({
      entry: e, text: textOf(e, 'text', 'note'), quote: live.has(e) ? view.state.sliceDoc(live.get(e).from, live.get(e).to) : textOf(e, 'quote'), when: when(e),
    })), {
      pickLabel: t('goTo'),
      action: { label: t('addThought'), title: t('withKeys', t('addThought'), KEYS.addThought), run: () => addThought() },
      onPick: ({ entry }) => goTo(entry),
      onRemove: ({ entry }) => { remove('thoughts', entry); showThoughts(true); },
      width: colw(),
      onResize: setColw,
    });
  }

  function goTo(e) {
    const r = live.get(e);
    if (r) editor.select(r.from, r.to); else editor.select(anchorOf(e));
    view.focus();
  }

  function nextThought(dir) {
    const list = side.list('thoughts');
    if (!list.length) { notices.show('thought', t('thoughtsEmpty'), { timeout: 3000 }); return; }
    // Measured from the start of the selection: a jump selects the whole
    // passage, so its end would be past the thought it came to.
    const at = view.state.selection.main.from;
    const anchors = list.map((e) => [anchorOf(e), e]).sort((a, b) => a[0] - b[0]);
    const pick = dir > 0 ? anchors.find(([p]) => p > at) ?? anchors[0] : [...anchors].reverse().find(([p]) => p < at) ?? anchors[anchors.length - 1];
    goTo(pick[1]);
  }

  function jump() {
    const panel = document.getElementById('panel');
    if (panels.current() !== 'thoughts') { showThoughts(true); return; }
    if (panel.contains(document.activeElement)) view.focus();
    else panel.querySelector('button, .tray-item')?.focus?.();
  }

  function remove(kind, entry) {
    side.remove(kind, entry);
    live.delete(entry);
    if (kind === 'thoughts') refreshMarks();
    store();
  }

  // ---- the side column's width -------------------------------------------------

  function colw() {
    const w = side.colw;
    return typeof w === 'number' && Number.isFinite(w) ? Math.min(COLW_MAX, Math.max(COLW_MIN, Math.round(w))) : null;
  }

  function applyColw() {
    const w = colw();
    document.documentElement.style.setProperty('--colw', w ? `${w}px` : '');
  }

  function setColw(w) {
    side.setColw(Math.min(COLW_MAX, Math.max(COLW_MIN, Math.round(w))));
    applyColw();
    storeLater();
  }

  // ---- cuts ---------------------------------------------------------------------------

  const newestFirst = (list) => [...list].sort((a, b) => num(b.time) - num(a.time));

  function showCuts(keep = false) {
    if (!keep && panels.current() === 'cuts') { panels.hide(); return; }
    panels.tray('cuts', newestFirst(side.list('cuts')).map((e) => ({ entry: e, text: textOf(e, 'text'), when: when(e) })), {
      pickLabel: t('insert'),
      onPick: ({ text }) => insertText(text),
      onRemove: ({ entry }) => { remove('cuts', entry); showCuts(true); },
      tabs: outsideTabs(),
    });
  }

  // ---- pasting, elsewhere and provenance ------------------------------------------

  // Inserts at the selection, or in place of [at.from, at.to); answers the
  // range the text now takes.
  function insertText(text, at = null) {
    if (session.readonly || !text) return null;
    if (at) view.dispatch({ changes: { from: at.from, to: at.to, insert: text }, selection: { anchor: at.from + text.length }, userEvent: 'input.paste', scrollIntoView: true });
    else view.dispatch(view.state.replaceSelection(text), { userEvent: 'input.paste', scrollIntoView: true });
    view.focus();
    const head = view.state.selection.main.head;
    return { from: head - text.length, to: head };
  }

  // Whether pasted text is the writer's own: the program's copy (`own`, or
  // the promise of the clipboard's answer {internal, ext}), or text the
  // writer's folder already holds. Answers {own, ext}.
  async function ownership(text, own, ext) {
    if (own && typeof own.then === 'function') {
      const info = await own.catch(() => null);
      own = info?.internal === true;
      ext = info?.ext ?? null;
    }
    if (own) return { own: true, ext };
    try { return { own: (await app.bridge.request('ownWords', { text })) === true, ext: null }; } catch { return { own: false, ext: null }; }
  }

  // Text pasted into the document: the program's own copies are the writer's
  // words (with any foreign parts they carried along); anything else is
  // foreign unless the writer's folder already holds it. `own` may be a
  // promise of the clipboard's answer {internal, ext}: the text goes in at
  // once and is sorted out when the answer comes.
  async function paste(text, own, ext) {
    text = text.replace(/\r\n?/g, '\n');
    if (door) { await pasteBehindDoor(text, own, ext); return; }
    const range = insertText(text);
    if (!range) return;
    const pending = { ...range, text };
    pendingPastes.push(pending);
    try {
      const mine = await ownership(text, own, ext);
      if (mine.own) {
        if (mine.ext) carryForeign(pending, mine.ext);
        return;
      }
      recordForeign(pending.from, pending.to, text);
      await store();
    } finally {
      pendingPastes = pendingPastes.filter((p) => p !== pending);
    }
  }

  // Own words on: only the writer's own text comes into the draft, where the
  // selection was when it was pasted; text from outside waits in Outside.
  async function pasteBehindDoor(text, own, ext) {
    if (session.readonly || !text) return;
    const { from, to } = view.state.selection.main;
    const pending = { from, to, text };
    pendingPastes.push(pending);
    try {
      const mine = await ownership(text, own, ext);
      if (mine.own) {
        const range = insertText(text, pending);
        if (range && mine.ext) carryForeign(range, mine.ext);
        return;
      }
      side.add('elsewhere', { text });
      side.trim('elsewhere', MAX_ELSEWHERE);
      if (panels.current() === 'elsewhere') showElsewhere(true);
      notices.show('door', t('keptOutside'), { timeout: 8000, actions: [{ label: t('showOutside'), run: () => showElsewhere(true) }] });
      await store();
    } finally {
      pendingPastes = pendingPastes.filter((p) => p !== pending);
    }
  }

  function recordForeign(from, to, original) {
    side.add('elsewhere', { text: original });
    side.trim('elsewhere', MAX_ELSEWHERE);
    markForeign(from, to, original);
  }

  // Where text from outside now stands in the draft.
  function markForeign(from, to, original) {
    const doc = view.state.doc;
    const a = makeAnchor(doc, from, to);
    const entry = side.add('provenance', { text: original, pos: a.pos, before: a.before, after: a.after });
    live.set(entry, { from, to });
    if (panels.current() === 'elsewhere') showElsewhere(true);
    refreshMarks();
  }

  // Extra data of the program's own copy: which parts of the copied text
  // came from outside, so a copy of pasted text stays marked where it goes.
  function carryForeign(range, ext) {
    let foreign = null;
    try { foreign = typeof ext === 'string' ? JSON.parse(ext)?.foreign : ext?.foreign; } catch { foreign = null; }
    if (!Array.isArray(foreign)) return;
    const doc = view.state.doc;
    let added = false;
    for (const f of foreign) {
      if (!Array.isArray(f) || !Number.isInteger(f[0]) || !Number.isInteger(f[1])) continue;
      const from = range.from + Math.max(0, f[0]);
      const to = Math.min(range.to, range.from + f[1]);
      if (to <= from) continue;
      const a = makeAnchor(doc, from, to);
      const entry = side.add('provenance', { text: a.text, pos: a.pos, before: a.before, after: a.after });
      live.set(entry, { from, to });
      added = true;
    }
    if (added) { refreshMarks(); store(); }
  }

  // The foreign parts of [from, to): offsets relative to `from`.
  function foreignIn(from, to) {
    const out = [];
    for (const [a, b] of foreignSpans()) {
      const x = Math.max(a, from);
      const y = Math.min(b, to);
      if (y > x) out.push([x - from, y - from]);
    }
    return out;
  }

  function showElsewhere(keep = false) {
    if (!keep && panels.current() === 'elsewhere') { panels.hide(); return; }
    panels.tray('elsewhere', newestFirst(side.list('elsewhere')).map((e) => ({ entry: e, text: textOf(e, 'text'), when: when(e) })), {
      pickLabel: t('insert'),
      // Taken into the draft, it is still not the writer's own words.
      onPick: ({ text }) => { const r = insertText(text); if (r) { markForeign(r.from, r.to, text); store(); } },
      onRemove: ({ entry }) => { remove('elsewhere', entry); showElsewhere(true); },
      tabs: outsideTabs(),
    });
  }

  // Outside and Cuts share one control; their trays switch between them.
  function outsideTabs() {
    return [
      { name: 'elsewhere', title: t('elsewhere'), run: () => showElsewhere(true) },
      { name: 'cuts', title: t('cuts'), run: () => showCuts(true) },
    ];
  }

  // ---- own words -------------------------------------------------------------------

  // Pasted text that still reads as it was pasted, as document ranges.
  function foreignSpans() {
    const spans = [];
    for (const entry of side.list('provenance')) {
      const r = live.get(entry);
      if (!r || r.to <= r.from) continue;
      const now = view.state.sliceDoc(r.from, r.to);
      for (const [a, b] of unchangedSpans(now, textOf(entry, 'text'))) spans.push([r.from + a, r.from + b]);
    }
    return spans.sort((x, y) => x[0] - y[0]);
  }

  // The passages the thoughts are anchored to.
  function thoughtSpans() {
    return side.list('thoughts').map((e) => live.get(e)).filter((r) => r && r.to > r.from).map((r) => [r.from, r.to]);
  }

  function refreshMarks() {
    marksLater.cancel();
    editor.setMarks(door ? foreignSpans() : []);
    editor.setThoughtMarks(thoughtSpans());
  }
  const marksLater = debounce(refreshMarks, 250);

  function toggleDoor() {
    door = !door;
    side.setDoor(door);
    refreshMarks();
    app.doorChanged(door);
    notices.show('door', door ? t('doorClosed') : t('doorOpen'), { timeout: 3000 });
    store();
  }

  return {
    load, flush, addThought, showThoughts, nextThought, jump, noteChange, showCuts, showElsewhere,
    paste, foreignIn, toggleDoor, pathChanged,
  };
}
