// window.oq: the functions the native side calls. It exists before anything
// else on the page runs. Until the editor has set itself up, calls are kept
// and replayed in order; replies (oq.resolve) go straight to the bridge.

import { createBridge, defaultPost } from './bridge.js';
import { createKeyCount } from './keys.js';

const post = defaultPost() ?? ((msg) => console.debug('bridge:', msg));
// A page loaded again in the same window numbers its requests above every
// request of the page before it, so a late answer meant for that page can
// never settle one of this page's.
const firstId = Math.floor(globalThis.performance?.timeOrigin ?? 0) * 1000 + 1;
export const bridge = createBridge(post, firstId);
const keys = createKeyCount({ target: typeof globalThis.addEventListener === 'function' ? globalThis : null });

let app = null;
const early = [];

function call(name, args) {
  if (app) return app[name]?.(...args);
  early.push([name, args]);
  return undefined;
}

// Event calls return nothing useful; they answer undefined at once so the
// native side never waits on page work.
function event(name) {
  return (...args) => { call(name, args); };
}

// The export calls fail loudly (a rejected promise the native side reports)
// until the editor has set itself up.
function unavailable(what) {
  throw new Error(`${what} is not available in this version of the page`);
}

export const oq = {
  resolve(id, value) { bridge.resolve(id, value); },
  copyOut(cut) {
    // The copy, or a promise of it while the renderer loads: the native side
    // awaits the answer.
    return app ? app.copyOut(cut === true) : null;
  },
  async flush(closing) {
    if (!app) return true;
    return app.flush(closing === true);
  },
  // `pressed`: the key presses the native side has handed to the page so
  // far. Answers true once those still on their way have arrived; when they
  // had not all come at the page's limit, the number seen so far, so that
  // the native side can ask again while they keep coming.
  async keysIn(pressed) {
    if (!app || !Number.isInteger(pressed)) return true;
    return (await keys.until(pressed)) || keys.seen();
  },
  // A command the writer gave (a menu command, an export, a copy), with
  // the key presses the native side had handed to the page before it: it
  // runs once they have arrived, so that it acts on every key typed before
  // it, and after the commands given before it. Answers run's result.
  afterKeys(pressed, run) {
    return keys.inTurn(app && Number.isInteger(pressed) ? pressed : 0, run);
  },
  setFull: event('setFull'),
  pathGone: event('pathGone'),
  listsChanged: event('listsChanged'),
  setFolder: event('setFolder'),
  pathMoved: event('pathMoved'),
  selectRange: event('selectRange'),
  openPath: event('openPath'),
  setLook: event('setLook'),
  setTabbed: event('setTabbed'),
  downloaded: event('downloaded'),
  external: event('external'),
  goneElsewhere: event('goneElsewhere'),
  linked: event('linked'),
  listChanged: event('listChanged'),
  conflict: event('conflict'),
  menu: event('menu'),
  pastePlain: event('pastePlain'),
  dropPictures: event('dropPictures'),
  dropText: event('dropText'),
  guard: { toggleDoor: event('toggleDoor') },
  async exportDocx(o) { return app?.exportDocx ? app.exportDocx(o) : unavailable('Word export'); },
  async exportHTML(o) { return app?.exportHTML ? app.exportHTML(o) : unavailable('HTML export'); },
  async exportText(id, i) { return app?.exportText ? app.exportText(id, i) : unavailable('Export'); },
  async preparePrint(o) { return app?.preparePrint ? app.preparePrint(o) : unavailable('Printing'); },
  async printText(id, i) { return app?.printText ? app.printText(id, i) : unavailable('Printing'); },
};

export function attach(handlers) {
  app = handlers;
  while (early.length) {
    const [name, args] = early.shift();
    try { app[name]?.(...args); } catch (err) { app.log?.(`early ${name}: ${err?.message ?? err}`); }
  }
}

globalThis.oq = oq;
