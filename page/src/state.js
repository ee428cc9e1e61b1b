// What the page knows of its window, set from "init" and kept up to date by
// the native side's calls. One object, created by start() and handed to every
// part of the page that reads or changes it.

import { normalizeLook } from './look.js';

export function createWindowState() {
  return {
    folder: '',
    tree: [],
    lists: {},
    prefs: {},
    look: normalizeLook(null),
    snippets: [],
    // Where the window's own buttons sit ([x, y]), and the tab bar's height.
    tl: [66, 19],
    tabBottom: 0,
    full: false,
    tabbed: false,
    // What is on show; reported to the native side with "state".
    flags: { sidebar: true, outline: false, read: false, source: false, focus: false, thoughts: false, cuts: false, elsewhere: false, versions: false, gsearch: false, door: false },
  };
}
