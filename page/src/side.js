// Side data kept beside the document, never in it: thoughts (notes on a
// passage), cuts (paragraphs the writer deleted) and elsewhere (text that came
// from outside). Each kind is one array in the document's side object.

import { prompt } from './ui/dialog.js';
import { debounce } from './ui/dom.js';

const MAX_ENTRIES = 300;
const CUT_MIN = 40;

export function createSideTrays(app, editor, panels, session, notices) {
  const t = app.t;
  const view = editor.view;
  let data = { thoughts: [], cuts: [], elsewhere: [] };
  let loadedFor = null;

  async function load() {
    const path = session.path;
    data = { thoughts: [], cuts: [], elsewhere: [] };
    loadedFor = path;
    if (!path) return;
    const all = await app.bridge.request('sideGet', { path, kind: '' });
    if (session.path !== path || !all || typeof all !== 'object') return;
    for (const k of Object.keys(data)) if (Array.isArray(all[k])) data[k] = all[k].filter((e) => e && typeof e === 'object');
    const open = panels.current();
    if (open === 'thoughts') showThoughts(true);
    else if (open === 'cuts') showCuts(true);
    else if (open === 'elsewhere') showElsewhere(true);
  }

  const store = {};
  async function save(kind) {
    // Entries of an untitled page wait until it becomes a file.
    if (!session.path) {
      if (!data[kind].length) return;
      await session.save();
      if (!session.path) return;
      loadedFor = session.path;
    }
    if (loadedFor !== session.path) return;
    data[kind] = data[kind].slice(-MAX_ENTRIES);
    await app.bridge.request('sideSet', { path: session.path, kind, data: data[kind] });
  }
  for (const k of ['thoughts', 'cuts', 'elsewhere']) store[k] = debounce(() => save(k), 800);

  // Thoughts ------------------------------------------------------------------

  function anchorOf(e) {
    const text = editor.text();
    if (!e.quote) return Math.min(e.pos ?? 0, text.length);
    let best = -1;
    let from = 0;
    for (;;) {
      const i = text.indexOf(e.quote, from);
      if (i < 0) break;
      if (best < 0 || Math.abs(i - (e.pos ?? 0)) < Math.abs(best - (e.pos ?? 0))) best = i;
      from = i + 1;
    }
    return best >= 0 ? best : Math.min(e.pos ?? 0, text.length);
  }

  async function addThought() {
    const sel = view.state.selection.main;
    const quote = view.state.sliceDoc(sel.from, sel.to).slice(0, 400);
    const note = await prompt(document.body, { title: t('addThought'), ok: t('add'), cancel: t('cancel') });
    if (!note || !note.trim()) return;
    data.thoughts.push({ id: `${Date.now().toString(36)}${Math.random().toString(36).slice(2, 6)}`, quote, note: note.trim(), pos: sel.from, at: Date.now() });
    store.thoughts();
    showThoughts(true);
  }

  function showThoughts(keep = false) {
    if (!keep && panels.current() === 'thoughts') { panels.hide(); return; }
    const entries = [...data.thoughts].sort((a, b) => anchorOf(a) - anchorOf(b));
    panels.tray('thoughts', entries.map((e) => ({ ...e, text: e.note })), {
      pickLabel: t('goTo'),
      onPick: (e) => { const p = anchorOf(e); editor.select(p, p + (e.quote?.length ?? 0)); view.focus(); },
      onRemove: (e) => { data.thoughts = data.thoughts.filter((x) => x.id !== e.id); store.thoughts(); showThoughts(true); },
    });
  }

  function nextThought(dir) {
    if (!data.thoughts.length) { notices.show('thought', t('thoughtsEmpty'), { timeout: 3000 }); return; }
    const head = view.state.selection.main.head;
    const anchors = data.thoughts.map((e) => [anchorOf(e), e]).sort((a, b) => a[0] - b[0]);
    let pick = dir > 0 ? anchors.find(([p]) => p > head) ?? anchors[0] : [...anchors].reverse().find(([p]) => p < head) ?? anchors[anchors.length - 1];
    const [p, e] = pick;
    editor.select(p, p + (e.quote?.length ?? 0));
    view.focus();
  }

  function jump() {
    const panel = document.getElementById('panel');
    if (panels.current() !== 'thoughts') { showThoughts(true); return; }
    if (panel.contains(document.activeElement)) view.focus();
    else panel.querySelector('button, .tray-item')?.focus?.();
  }

  // Cuts --------------------------------------------------------------------------

  function noteChange(u) {
    for (const tr of u.transactions) {
      if (!tr.docChanged || !(tr.isUserEvent('delete') || tr.isUserEvent('input.type'))) continue;
      tr.changes.iterChanges((fromA, toA) => {
        const gone = tr.startState.sliceDoc(fromA, toA);
        if (gone.trim().length >= CUT_MIN && (gone.includes('\n') || gone.length >= 200)) {
          data.cuts.push({ text: gone, at: Date.now() });
          store.cuts();
        }
      });
    }
  }

  function showCuts(keep = false) {
    if (!keep && panels.current() === 'cuts') { panels.hide(); return; }
    panels.tray('cuts', [...data.cuts].reverse(), {
      pickLabel: t('insert'),
      onPick: (e) => insertText(e.text),
      onRemove: (e) => { data.cuts = data.cuts.filter((x) => x !== e); store.cuts(); showCuts(true); },
    });
  }

  // Elsewhere and the door -------------------------------------------------------

  function insertText(text) {
    if (session.readonly) return;
    view.dispatch(view.state.replaceSelection(text), { userEvent: 'input.paste', scrollIntoView: true });
    view.focus();
  }

  function keepOutside(text) {
    data.elsewhere.push({ text, at: Date.now() });
    store.elsewhere();
  }

  // Pasted text with the door closed: the program's own copies, and text
  // found in the writer's own documents, go in; anything else is kept in the
  // Outside tray.
  async function paste(text, own) {
    const closed = document.documentElement.classList.contains('door-closed');
    if (!own && closed) own = (await app.bridge.request('ownWords', { text })) === true;
    if (own || !closed) {
      insertText(text);
      if (!own) keepOutside(text);
      return;
    }
    keepOutside(text);
    notices.show('door', t('keptOutside'), { actions: [{ label: t('insertAnyway'), run: () => insertText(text) }], timeout: 8000 });
  }

  function showElsewhere(keep = false) {
    if (!keep && panels.current() === 'elsewhere') { panels.hide(); return; }
    panels.tray('elsewhere', [...data.elsewhere].reverse(), {
      pickLabel: t('insert'),
      onPick: (e) => insertText(e.text),
      onRemove: (e) => { data.elsewhere = data.elsewhere.filter((x) => x !== e); store.elsewhere(); showElsewhere(true); },
    });
  }

  return { load, addThought, showThoughts, nextThought, jump, noteChange, showCuts, showElsewhere, paste };
}
