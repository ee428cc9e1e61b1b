// window.oq: the functions the native side calls. It exists before anything
// else on the page runs. Until the editor has set itself up, calls are kept
// and replayed in order; replies (oq.resolve) go straight to the bridge.

import { createBridge, defaultPost } from './bridge.js';

const post = defaultPost() ?? ((msg) => console.debug('bridge:', msg));
export const bridge = createBridge(post);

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
  guard: { toggleDoor: event('toggleDoor') },
  async exportDocx(o) { return app?.exportDocx ? app.exportDocx(o) : unavailable('Word export'); },
  async exportHTML(o) { return app?.exportHTML ? app.exportHTML(o) : unavailable('HTML export'); },
  async preparePrint(o) { return app?.preparePrint ? app.preparePrint(o) : unavailable('Printing'); },
};

export function attach(handlers) {
  app = handlers;
  while (early.length) {
    const [name, args] = early.shift();
    try { app[name]?.(...args); } catch (err) { app.log?.(`early ${name}: ${err?.message ?? err}`); }
  }
}

globalThis.oq = oq;
