// How the text is shown: the read view (rendered by the lazily loaded
// renderer), read straight through or one section at a time, and the links
// in it and in the text, focus mode, source mode, the look, and presenting.

import { renderer } from './lazy.js';
import { normalizeLook, applyLook } from './look.js';
import { normalizeSnippets } from './snippets.js';
import { baseName } from './title.js';
import { $, h } from './ui/dom.js';
import { pictureFormat } from './edit/live.js';
import { sectionsOf } from './sections.js';

export function createViews(ctx) {
  const { t, bridge, notices, editor, view, session, state, root } = ctx;
  const { flags } = state;
  const systemDark = window.matchMedia?.('(prefers-color-scheme: dark)');

  // A callout's kind in the page's language.
  const calloutTitle = (kind) => view.state.phrase(kind[0].toUpperCase() + kind.slice(1));

  // The renderer is loaded the first time the read view opens. Until the
  // text is rendered the editor stays on show: the read view never comes
  // up empty. A text changed or a read view left meanwhile wins over an
  // older rendering.
  let readerRun = 0;
  async function renderReader() {
    const run = ++readerRun;
    let loaded;
    try {
      loaded = await renderer();
    } catch {
      if (run === readerRun && flags.read) {
        notices.show('doc', t('cantRender'), { kind: 'error' });
        toggleRead(false);
      }
      return;
    }
    const { renderMarkdown, typesetMath } = loaded;
    if (run !== readerRun || !flags.read) return;
    const article = $('reader');
    const { html } = renderMarkdown(editor.text(), { docPath: session.path ?? '', calloutTitle, numbered: state.look.numbering });
    article.innerHTML = html;
    showSections();
    typesetMath(article);
    for (const img of article.querySelectorAll('img')) {
      const format = img.src.startsWith('oq-img:') ? pictureFormat(img.src) : null;
      const unshown = (text) => img.replaceWith(h('span', { class: 'cm-picture unshown', text }));
      if (format) unshown(t('pictureFormat', format.toUpperCase()));
      else img.addEventListener('error', () => unshown(t('pictureMissing')), { once: true });
    }
    showReader(true);
  }

  function showReader(on) {
    $('reader').hidden = !on;
    $('read-bar').hidden = !on;
    $('editor').hidden = on;
  }

  function toggleRead(on = !flags.read) {
    flags.read = on;
    if (on) {
      renderReader();
    } else {
      showReader(false);
      view.focus();
    }
    ctx.reports.reportState();
  }

  // ---- one section at a time ---------------------------------------------------

  const reading = { bySection: false, at: 0, count: 0 };

  // Marks each block of the read view with its section and shows the
  // current one only, when reading by section; the bar follows.
  function showSections() {
    const blocks = [...$('reader').children];
    const ids = sectionsOf(blocks.map((el) => Number(/^H([1-6])$/.exec(el.tagName)?.[1] ?? 0)));
    reading.count = blocks.length ? ids[ids.length - 1] + 1 : 0;
    reading.at = Math.max(0, Math.min(reading.at, reading.count - 1));
    blocks.forEach((el, i) => {
      el.dataset.section = String(ids[i]);
      el.hidden = reading.bySection && ids[i] !== reading.at;
    });
    $('read-mode').textContent = t(reading.bySection ? 'wholeText' : 'bySection');
    $('read-mode').classList.toggle('on', reading.bySection);
    document.querySelector('#read-bar .read-nav').hidden = !reading.bySection;
    $('read-at').textContent = t('sectionOf', reading.at + 1, reading.count);
    $('read-prev').disabled = reading.at <= 0;
    $('read-next').disabled = reading.at >= reading.count - 1;
  }

  function readBySection(on = !reading.bySection) {
    reading.bySection = on;
    showSections();
    $('reader').scrollTop = 0;
  }

  function goSection(to) {
    if (to < 0 || to >= reading.count || to === reading.at) return;
    reading.at = to;
    showSections();
    $('reader').scrollTop = 0;
  }

  $('read-mode').addEventListener('click', () => readBySection());
  $('read-prev').addEventListener('click', () => goSection(reading.at - 1));
  $('read-next').addEventListener('click', () => goSection(reading.at + 1));
  // The arrow keys turn the sections, as they turn a book's pages.
  document.addEventListener('keydown', (e) => {
    if (!flags.read || !reading.bySection || e.defaultPrevented || e.altKey || e.ctrlKey || e.metaKey) return;
    if (e.target instanceof HTMLElement && e.target.closest('input, textarea, [contenteditable="true"]')) return;
    const step = e.key === 'ArrowRight' || e.key === 'PageDown' && atEnd() ? 1 : e.key === 'ArrowLeft' ? -1 : 0;
    if (!step) return;
    e.preventDefault();
    goSection(reading.at + step);
  });
  const atEnd = () => { const r = $('reader'); return r.scrollTop + r.clientHeight >= r.scrollHeight - 2; };

  $('reader').addEventListener('click', (e) => {
    const a = e.target.closest?.('a[href]');
    if (!a) return;
    e.preventDefault();
    const href = a.getAttribute('href');
    if (href.startsWith('#')) {
      const target = document.getElementById(decodeURIComponent(href.slice(1)));
      // A link into another section goes to that section.
      const section = target?.closest('#reader > *')?.dataset.section;
      if (reading.bySection && section !== undefined) goSection(Number(section));
      target?.scrollIntoView({ block: 'start' });
    } else if (/^(https?|mailto):/i.test(href)) {
      bridge.send('openURL', { url: href });
    } else if (/\.(md|markdown)(#.*)?$/i.test(href) && session.path) {
      openLinkedDoc(href);
    }
  });

  // A link to another document: beside this one, else found by name in the
  // folder.
  async function openLinkedDoc(href) {
    const { openDoc } = ctx.docs;
    let rel;
    try { rel = decodeURI(href.replace(/#.*$/, '')); } catch { rel = href; }
    const target = normalizePath(rel.startsWith('/') ? rel : session.path.slice(0, session.path.lastIndexOf('/') + 1) + rel);
    const reply = await session.read(target);
    if (typeof reply.text === 'string' || reply.downloading) { openDoc(target); return; }
    const found = await bridge.request('findFile', { name: baseName(rel), path: session.path });
    if (typeof found === 'string' && found) openDoc(found);
    else notices.show('doc', t('linkNotFound', baseName(rel)), { kind: 'error', timeout: 6000 });
  }

  // Ctrl-click (or Cmd-click) on a web address in the text opens it.
  view.dom.addEventListener('mousedown', (e) => {
    if (!(e.ctrlKey || e.metaKey) || e.button !== 0) return;
    const pos = view.posAtCoords({ x: e.clientX, y: e.clientY });
    if (pos == null) return;
    const line = view.state.doc.lineAt(pos);
    for (const m of line.text.matchAll(/\]\(([^)\s]+)[^)]*\)|<?(https?:\/\/[^\s>)]+|mailto:[^\s>)]+)>?/g)) {
      const start = line.from + m.index;
      if (pos < start || pos > start + m[0].length) continue;
      const url = m[1] ?? m[2];
      e.preventDefault();
      if (/^(https?|mailto):/i.test(url)) bridge.send('openURL', { url });
      else if (/\.(md|markdown)(#.*)?$/i.test(url) && session.path) openLinkedDoc(url);
      return;
    }
  }, true);

  function normalizePath(p) {
    const parts = [];
    for (const s of p.split('/')) {
      if (!s || s === '.') continue;
      if (s === '..') parts.pop(); else parts.push(s);
    }
    return '/' + parts.join('/');
  }

  function setFocus(on = !flags.focus) {
    flags.focus = on;
    editor.setFocusMode(on, state.look.focusDim, state.look.focusCenter);
    bridge.send('focus', { on });
    ctx.reports.reportState();
  }

  function setSource(on = !flags.source) {
    flags.source = on;
    editor.setSource(on);
    ctx.reports.reportState();
  }

  function headings() {
    const out = [];
    const doc = view.state.doc;
    let fence = false;
    for (let n = 1; n <= doc.lines; n++) {
      const line = doc.line(n);
      if (/^ {0,3}(```|~~~)/.test(line.text)) fence = !fence;
      if (fence) continue;
      const m = /^ {0,3}(#{1,6})[ \t]+(.+?)[ \t#]*$/.exec(line.text);
      if (m) out.push({ level: m[1].length, text: m[2], pos: line.from });
    }
    return out;
  }

  // ---- look -----------------------------------------------------------------

  let numbered = false;
  function setLook(l, s) {
    if (l && typeof l === 'object') state.look = normalizeLook(l);
    if (Array.isArray(s)) state.snippets = normalizeSnippets(s);
    const { look } = state;
    const renumbered = look.numbering !== numbered;
    numbered = look.numbering;
    applyLook(root, look, systemDark?.matches ?? false);
    editor.setNumbering(look.numbering);
    if (renumbered && flags.read) renderReader();
    if (flags.focus) editor.setFocusMode(true, look.focusDim, look.focusCenter);
    root.classList.toggle('only-mine', look.onlyMine);
  }
  systemDark?.addEventListener?.('change', () => applyLook(root, state.look, systemDark.matches));

  // ---- presenting -----------------------------------------------------------

  let presenting = false;
  function present(on) {
    presenting = on;
    root.classList.toggle('presenting', on);
    if (on && !flags.read) toggleRead(true);
    bridge.send('present', { on, lights: false });
  }
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && presenting) { e.preventDefault(); present(false); }
  });

  return { calloutTitle, renderReader, toggleRead, setFocus, setSource, headings, setLook, present };
}
