// Reports to the native side: the document's title, caret and scroll
// ("doc"), what is on show ("state"), the strip's clickable places ("hot"),
// what a context click lies on ("ctx"), and the strip's layout.

import { titleOfDoc, stem, shownName } from './title.js';
import { $, icon, debounce } from './ui/dom.js';
import { findTable } from './edit/table.js';
import { scrollSpot } from './edit/scroll.js';

export function createReports(ctx) {
  const { t, bridge, editor, view, session, state, root } = ctx;
  const { flags } = state;

  function docTitle() {
    return titleOfDoc(view.state.doc) || (session.path ? shownName(stem(session.path)) : '');
  }

  let lastTitle = null;
  const titleChanged = debounce(() => {
    const title = docTitle();
    if (title !== lastTitle) reportDoc();
  }, 500);

  function reportDoc() {
    const title = docTitle();
    lastTitle = title;
    $('doc-title').textContent = title || t('untitled');
    bridge.send('doc', {
      path: session.path ?? '',
      sel: view.state.selection.main.head,
      scroll: scrollSpot(view),
      title,
    });
  }
  const reportDocLater = debounce(reportDoc, 800);
  // Scrolling away from the caret is where the writer was, too.
  view.scrollDOM.addEventListener('scroll', () => reportDocLater(), { passive: true });

  function reportState() {
    const { panels } = ctx;
    flags.outline = panels.current() === 'outline';
    flags.versions = panels.current() === 'versions';
    flags.gsearch = panels.current() === 'gsearch';
    flags.thoughts = panels.current() === 'thoughts';
    flags.cuts = panels.current() === 'cuts';
    flags.elsewhere = panels.current() === 'elsewhere';
    bridge.send('state', { ...flags });
    root.classList.toggle('no-sidebar', !flags.sidebar);
    root.classList.toggle('reading', flags.read);
    root.classList.toggle('source', flags.source);
    root.classList.toggle('focus-mode', flags.focus);
    root.classList.toggle('door-closed', flags.door);
    $('btn-read').classList.toggle('on', flags.read);
    $('btn-focus').classList.toggle('on', flags.focus);
    $('btn-thoughts').classList.toggle('on', flags.thoughts);
    $('btn-outside').classList.toggle('on', flags.elsewhere || flags.cuts);
    $('btn-door').replaceChildren(icon(flags.door ? 'door.closed' : 'door.open'));
    requestAnimationFrame(reportHot);
  }

  // The clickable controls in the top strip, where clicks must reach the
  // page instead of dragging the window.
  function reportHot() {
    const strip = 2 * state.tl[1] + 6;
    const rects = [];
    for (const el of document.querySelectorAll('#strip button, #strip .hot')) {
      const r = el.getBoundingClientRect();
      if (r.width > 0 && r.height > 0 && r.top < strip + state.tabBottom) rects.push([r.left, r.top, r.width, r.height].map((v) => Math.round(v)));
    }
    bridge.send('hot', { rects });
  }

  // A context click: tell the native menu what lies under it.
  view.dom.addEventListener('contextmenu', () => {
    const { state: es } = view;
    const kind = findTable(es.doc, es.selection.main.head) ? 'table' : 'text';
    bridge.send('ctx', { kind });
    const sel = es.selection.main;
    bridge.send('ctxSel', { text: es.sliceDoc(sel.from, sel.to) });
  }, true);

  function layout() {
    const { full, tl, tabbed, tabBottom } = state;
    const strip = full ? 36 : Math.max(36, 2 * tl[1] + 6);
    root.style.setProperty('--strip', `${strip}px`);
    root.style.setProperty('--tl-x', `${full ? 8 : Math.max(8, tl[0] + 8)}px`);
    root.style.setProperty('--tab-bottom', `${tabbed || tabBottom ? tabBottom : 0}px`);
    root.classList.toggle('full', full);
    requestAnimationFrame(reportHot);
  }

  return { docTitle, titleChanged, reportDoc, reportDocLater, reportState, reportHot, layout };
}
