// The commands of the main menu, its keys and the strip's buttons: one
// dispatch by name (oq.menu), editing commands going on to the editor.

import { runEdit, EDITING, COMMANDS } from './commands.js';
import { tidyText, minimalChange } from './edit/tidy.js';
import { openQuick } from './ui/quickopen.js';
import { $, focusedField } from './ui/dom.js';

// The main menu's shortcuts that are a text field's own editing keys: the
// menu takes them before the field sees them, so they go back to the field
// that has the keyboard, which edits as it would have with the key.
const FIELD_EDITS = new Set(['selectAll', 'undo', 'redo']);

const SIDE_VIEWS = new Set(['sidebar', 'outline', 'versions', 'gsearch', 'thoughts', 'addThought', 'thoughtJump', 'cuts', 'elsewhere']);

export function createMenuCommands(ctx) {
  const { t, bridge, log, notices, view, session, state } = ctx;
  const { flags } = state;

  function menuCommand(cmd) {
    const { docs, views, panels, sideTrays, clipboard, pictures, reports } = ctx;
    if (typeof cmd !== 'string') return;
    if (FIELD_EDITS.has(cmd) && focusedField()) {
      document.execCommand(cmd);
      return;
    }
    if (EDITING.has(cmd) && (session.readonly || session.status === 'gone' || flags.read)) {
      if (flags.read && !session.readonly) views.toggleRead(false); else return;
    }
    // Focus hides the sidebar and the side column; asking for one ends it,
    // and what focus hid is then back (a toggle would hide it again).
    if (flags.focus && SIDE_VIEWS.has(cmd)) {
      views.setFocus(false);
      if (cmd === 'sidebar' ? flags.sidebar : panels.current() === cmd) return;
    }
    switch (cmd) {
      case 'new': docs.newDraft(); return;
      case 'quickopen': openQuick(document.body, ctx.app); return;
      case 'gsearch': panels.gsearch(); return;
      case 'save': session.flush(false); return;
      case 'versions': panels.current() === 'versions' ? panels.hide() : panels.versions(); return;
      case 'outline': panels.toggleOutline(); return;
      case 'sidebar': flags.sidebar = !flags.sidebar; ctx.setPref('sidebar', flags.sidebar); reports.reportState(); return;
      case 'read': views.toggleRead(); return;
      case 'source': views.setSource(); return;
      case 'focus': views.setFocus(); return;
      case 'thoughts': sideTrays.showThoughts(); return;
      case 'addThought': sideTrays.addThought(); return;
      case 'nextThought': sideTrays.nextThought(1); return;
      case 'prevThought': sideTrays.nextThought(-1); return;
      case 'thoughtJump': sideTrays.jump(); return;
      case 'cuts': sideTrays.showCuts(); return;
      case 'elsewhere': sideTrays.showElsewhere(); return;
      case 'door': toggleDoor(); return;
      case 'light': case 'dark': case 'system': bridge.send('look', { k: 'theme', v: cmd }); return;
      case 'standard': case 'wide': case 'full': bridge.send('look', { k: 'width', v: cmd }); return;
      case 'image': pictures.pickImage(); return;
      case 'copyMd': clipboard.copyMarkdown(); return;
      case 'tidy': tidy(); return;
      case 'endprint': ctx.exporting.endPrint(); return;
      default:
        // A known command that does not apply here (a table command outside
        // a table) does nothing; an unknown one is worth a line in the log.
        if (!runEdit(view, cmd) && !COMMANDS.includes(cmd)) log(`unknown command ${cmd}`);
    }
  }

  function tidy() {
    const { from, to } = view.state.selection.main;
    const whole = from === to;
    const a = whole ? 0 : view.state.doc.lineAt(from).from;
    const b = whole ? view.state.doc.length : view.state.doc.lineAt(to).to;
    const before = view.state.sliceDoc(a, b);
    const change = minimalChange(before, tidyText(before));
    if (!change) { notices.show('tidy', t('tidyNothing'), { timeout: 3000 }); return; }
    view.dispatch({ changes: { from: a + change.from, to: a + change.to, insert: change.insert }, userEvent: 'input.tidy' });
    notices.show('tidy', t('tidied'), { timeout: 5000, actions: [{ label: t('undo'), run: () => runEdit(view, 'undo') }] });
  }

  function toggleDoor() {
    ctx.sideTrays.toggleDoor();
  }

  // ---- the strip --------------------------------------------------------------

  $('btn-sidebar').addEventListener('click', () => menuCommand('sidebar'));
  $('btn-search').addEventListener('click', () => menuCommand('quickopen'));
  $('btn-gsearch').addEventListener('click', () => menuCommand('gsearch'));
  $('btn-read').addEventListener('click', () => menuCommand('read'));
  $('btn-door').addEventListener('click', () => menuCommand('door'));
  $('btn-focus').addEventListener('click', () => menuCommand('focus'));
  $('btn-thoughts').addEventListener('click', () => menuCommand('thoughts'));
  $('btn-outside').addEventListener('click', () => {
    if (flags.elsewhere || flags.cuts) ctx.panels.hide(); else menuCommand('elsewhere');
  });
  $('btn-more').addEventListener('click', async (e) => {
    const { panels } = ctx;
    const r = e.currentTarget.getBoundingClientRect();
    const id = await ctx.files.menu([
      { title: t('outline'), id: 'outline', checked: panels.current() === 'outline' },
      { title: t('versions'), id: 'versions', checked: panels.current() === 'versions' },
      { title: t('thoughts'), id: 'thoughts', checked: panels.current() === 'thoughts' },
      { title: t('cuts'), id: 'cuts', checked: panels.current() === 'cuts' },
      { title: t('elsewhere'), id: 'elsewhere', checked: panels.current() === 'elsewhere' },
      { sep: true },
      { title: t('focus'), id: 'focus', checked: flags.focus, icon: 'scope' },
      { title: t('source'), id: 'source', checked: flags.source },
      { title: t('present'), id: 'present', icon: 'play.rectangle' },
    ], r.left, r.bottom);
    if (id === 'present') ctx.views.present(true);
    else if (id) menuCommand(id);
  });

  return { menuCommand, toggleDoor };
}
