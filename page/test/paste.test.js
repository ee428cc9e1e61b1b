import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startPage, until } from './support/page_dom.js';

// The writer's folder holds the words "Already in the folder."
const native = {
  init: () => ({ open: '/w/a.md', folder: '/w', tree: [], lang: 'en' }),
  read: () => ({ text: 'Draft.\n', stamp: { m: 1, s: 7 }, eol: '\n' }),
  write: () => ({ mtime: 2, stamp: { m: 2, s: 9 }, changed: false }),
  sideGet: (m) => (m.kind === '' ? {} : null),
  sideSet: () => true,
  ownWords: (m) => m.text === 'Already in the folder.',
};

test('with Own Words on, text pasted from outside goes to Outside and the writer\'s own text comes in', async () => {
  const page = await startPage(native);
  const stored = (kind, text) => page.sent('sideSet').some((m) =>
    (m.kind === kind || m.kind === '') && JSON.stringify(m.data).includes(text));
  const paste = async (text, own) => {
    const asked = page.sent('ownWords').length;
    globalThis.oq.pastePlain(text, own, null);
    // The page has its answer about the text once it asked, or at once for
    // its own copy.
    if (!own) await until(() => page.sent('ownWords').length > asked);
  };

  // Off: pasted text comes into the draft and is kept in Outside too.
  await paste('From a web page.', false);
  await until(() => stored('elsewhere', 'From a web page.'));
  assert.match(page.text(), /From a web page\./);

  globalThis.oq.guard.toggleDoor();
  await paste('From another page.', false);
  await until(() => stored('elsewhere', 'From another page.'));
  assert.doesNotMatch(page.text(), /From another page/);
  assert.ok(page.notices().some((n) => n.includes('Outside')), page.notices().join(' | '));

  // The program's own copy and words the folder already holds come in.
  await paste('Copied from my draft.', true);
  await paste('Already in the folder.', false);
  await until(() => page.text().includes('Already in the folder.'));
  assert.match(page.text(), /Copied from my draft\./);
  assert.ok(!stored('elsewhere', 'Already in the folder.') && !stored('elsewhere', 'Copied from my draft.'));
});
