import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Text } from '@codemirror/state';
import { DocSession, docOfParts, textOf, SAVE_DELAY, MAX_SAVE_DELAY, CLOSE_BUDGET, NAME_DELAY, RETRY_DELAY, MAX_RETRY_DELAY } from '../src/session.js';
import { fakeBridge, fakeTimers, flushMicrotasks } from './support/fakes.js';

const STAMP1 = { m: 100.5, s: 5 };
const STAMP2 = { m: 101.25, s: 9 };

function setup({ answer } = {}) {
  const bridge = fakeBridge(answer);
  const timers = fakeTimers();
  const events = [];
  let text = '';
  const s = new DocSession({
    bridge, timers, now: timers.now, getText: () => text,
    emit: (kind, info) => events.push([kind, info]),
  });
  return { s, bridge, timers, events, type: (t) => { text = t; s.edited(); }, setText: (t) => { text = t; } };
}

function opened(env, path = '/w/a.md', text = 'hello') {
  env.s.load(path, { text, stamp: STAMP1, eol: '\r\n', bom: true, enc: 'UTF-8', mtime: 100.5 });
  env.setText(text);
}

test('typing saves once after the pause, with the text, line ending, BOM and base', async () => {
  const env = setup();
  opened(env);
  env.type('hello w');
  env.type('hello wo');
  env.type('hello wor');
  await env.timers.advance(SAVE_DELAY - 1);
  assert.equal(env.bridge.of('write').length, 0);
  await env.timers.advance(1);
  const writes = env.bridge.of('write');
  assert.equal(writes.length, 1);
  assert.deepEqual(
    { path: writes[0].path, text: writes[0].text, eol: writes[0].eol, bom: writes[0].bom, base: writes[0].base, create: writes[0].create },
    { path: '/w/a.md', text: 'hello wor', eol: '\r\n', bom: true, base: STAMP1, create: false });
});

test('the stamp of each answer is the base of the next save', async () => {
  const env = setup();
  opened(env);
  env.type('one');
  await env.timers.advance(SAVE_DELAY);
  env.bridge.answer('write', { mtime: 101.25, stamp: STAMP2, changed: false });
  await flushMicrotasks();
  env.type('two');
  await env.timers.advance(SAVE_DELAY);
  assert.deepEqual(env.bridge.of('write')[1].base, STAMP2);
  // A stamp the native side could not read (null) means: no base next time.
  env.bridge.answer('write', { mtime: 0, stamp: null, changed: false });
  await flushMicrotasks();
  env.type('three');
  await env.timers.advance(SAVE_DELAY);
  assert.equal('base' in env.bridge.of('write')[2], false);
});

test('long typing without a pause still saves within the maximum delay', async () => {
  const env = setup({ answer: (c) => (c.cmd === 'write' ? { mtime: 1, stamp: STAMP2, changed: false } : undefined) });
  opened(env);
  let t = 'x';
  for (let ms = 0; ms < MAX_SAVE_DELAY + SAVE_DELAY; ms += 100) {
    t += 'y';
    env.type(t);
    await env.timers.advance(100);
  }
  assert.ok(env.bridge.of('write').length >= 1, 'saved while typing went on');
});

test('typing on through a save writes once per maximum delay, not twice back to back', async () => {
  const env = setup();
  opened(env);
  let t = 'x';
  let waitingSince = null;
  // 25 keys a second for two maximum delays and a bit; each write takes 80 ms
  // to be answered.
  for (let ms = 0; ms < 2 * MAX_SAVE_DELAY + 1000; ms += 40) {
    t += 'y';
    env.type(t);
    await env.timers.advance(40);
    if (env.bridge.waiting.length) {
      waitingSince ??= ms;
      if (ms - waitingSince >= 80) {
        env.bridge.answer('write', { mtime: 2, stamp: STAMP2, changed: false });
        await flushMicrotasks();
        waitingSince = null;
      }
    }
  }
  assert.equal(env.bridge.of('write').length, 2);
  // Once the writer stops, the last text is written.
  await env.timers.advance(SAVE_DELAY);
  env.bridge.answer('write', { mtime: 3, stamp: STAMP2, changed: false });
  await flushMicrotasks();
  const w = env.bridge.of('write');
  assert.equal(w.length, 3);
  assert.equal(w[2].text, t);
  assert.equal(env.s.isDirty(), false);
});

test('saves never overlap: an edit during a save is written after it', async () => {
  const env = setup();
  opened(env);
  env.type('first');
  const f1 = env.s.flush();
  await flushMicrotasks();
  env.setText('second');
  const f2 = env.s.flush();
  await flushMicrotasks();
  assert.equal(env.bridge.of('write').length, 1, 'second save waits for the first');
  env.bridge.answer('write', { mtime: 2, stamp: STAMP2, changed: false });
  assert.equal(await f1, true);
  await flushMicrotasks();
  const w = env.bridge.of('write');
  assert.equal(w.length, 2);
  assert.equal(w[1].text, 'second');
  assert.deepEqual(w[1].base, STAMP2);
  env.bridge.answer('write', { mtime: 3, stamp: { m: 3, s: 6 }, changed: false });
  assert.equal(await f2, true);
  assert.equal(env.s.isDirty(), false);
});

test('replies: changed is reported, gone stops saving, errors keep the text dirty', async () => {
  const env = setup();
  opened(env);
  env.type('a');
  const p = env.s.flush();
  await flushMicrotasks();
  env.bridge.answer('write', { mtime: 2, stamp: STAMP2, changed: true });
  assert.equal(await p, true);
  assert.ok(env.events.some(([k]) => k === 'changed'));

  env.type('b');
  const p2 = env.s.flush();
  await flushMicrotasks();
  env.bridge.answer('write', { error: 'disk full', perm: false, copy: '/s/unsaved/a.md' });
  assert.equal(await p2, false);
  assert.equal(env.s.isDirty(), true);
  const err = env.events.find(([k]) => k === 'error')[1];
  assert.equal(err.copy, '/s/unsaved/a.md');
  assert.equal(err.error, 'disk full');

  env.type('c');
  const p3 = env.s.flush();
  await flushMicrotasks();
  env.bridge.answer('write', { gone: true, copy: null });
  assert.equal(await p3, false);
  assert.ok(env.events.some(([k]) => k === 'gone'));
  env.type('d');
  await env.timers.advance(60000);
  assert.equal(env.bridge.of('write').length, 3, 'no save after the file vanished');
  // Saving again asks to create the file, without a base.
  const p4 = env.s.saveAgain();
  await flushMicrotasks();
  const again = env.bridge.of('write')[3];
  assert.equal(again.create, true);
  assert.equal('base' in again, false);
  env.bridge.answer('write', { mtime: 5, stamp: STAMP2, changed: false });
  assert.equal(await p4, true);
});

test('a failed save is tried again on its own, less often while it keeps failing', async () => {
  const env = setup();
  opened(env);
  env.type('typed on a full disk');
  await env.timers.advance(SAVE_DELAY);
  const full = { error: 'the disk is full.', perm: false, copy: null };
  env.bridge.answer('write', full);
  await flushMicrotasks();
  // No key is pressed from here on.
  await env.timers.advance(RETRY_DELAY);
  assert.equal(env.bridge.of('write').length, 2);
  env.bridge.answer('write', full);
  await flushMicrotasks();
  await env.timers.advance(RETRY_DELAY);
  assert.equal(env.bridge.of('write').length, 2, 'the second wait is longer');
  await env.timers.advance(RETRY_DELAY);
  assert.equal(env.bridge.of('write').length, 3);
  for (let i = 0; i < 6; i++) {
    env.bridge.answer('write', full);
    await flushMicrotasks();
    await env.timers.advance(MAX_RETRY_DELAY);
  }
  assert.equal(env.bridge.of('write').length, 9, 'never rarer than the longest wait');
  // The disk has room again.
  env.bridge.answer('write', { mtime: 2, stamp: STAMP2, changed: false });
  await flushMicrotasks();
  assert.equal(env.s.isDirty(), false);
  assert.ok(env.events.some(([k]) => k === 'recovered'));
  await env.timers.advance(10 * MAX_RETRY_DELAY);
  assert.equal(env.bridge.of('write').length, 9);
  assert.equal(env.bridge.of('write')[8].text, 'typed on a full disk');
});

test('a failed write that changed the file all the same makes its stamp the base', async () => {
  const env = setup();
  opened(env);
  env.type('one');
  await env.timers.advance(SAVE_DELAY);
  env.bridge.answer('write', { error: 'the disk is full.', perm: false, copy: null });
  await flushMicrotasks();
  await env.timers.advance(RETRY_DELAY);
  assert.deepEqual(env.bridge.of('write')[1].base, STAMP1, 'a write that left the file as it was keeps the base');
  env.bridge.answer('write', { error: 'the disk is full.', perm: false, copy: null, stamp: STAMP2 });
  await flushMicrotasks();
  await env.timers.advance(2 * RETRY_DELAY);
  assert.deepEqual(env.bridge.of('write')[2].base, STAMP2);
});

test('a blank page becomes a file on its first save, and an empty one never does', async () => {
  const env = setup();
  env.s.folder = '/w';
  env.s.blank();
  env.setText('   ');
  assert.equal(await env.s.flush(), true);
  assert.equal(env.bridge.calls.length, 0);
  env.type('# Plan\n\nsome text');
  const p = env.s.flush();
  await flushMicrotasks();
  assert.deepEqual(env.bridge.answer('newFile', { path: '/w/Untitled.md', error: null }).dir, '/w');
  await flushMicrotasks();
  const w = env.bridge.of('write')[0];
  assert.equal(w.path, '/w/Untitled.md');
  assert.equal(w.create, true);
  env.bridge.answer('write', { mtime: 1, stamp: STAMP1, changed: false });
  assert.equal(await p, true);
  // Named after its heading once the title has settled.
  await env.timers.advance(NAME_DELAY);
  const an = env.bridge.answer('autoName', { path: '/w/Plan.md' });
  assert.deepEqual([an.path, an.name], ['/w/Untitled.md', 'Plan']);
  await flushMicrotasks();
  assert.equal(env.s.path, '/w/Plan.md');
});

test('a draft that cannot become a file is kept in a rescue copy of its own', async () => {
  const env = setup();
  env.s.blank();
  env.type('text');
  const p = env.s.flush();
  await flushMicrotasks();
  env.bridge.answer('newFile', { path: null, error: 'missing' });
  await flushMicrotasks();
  const asked = env.bridge.answer('rescue', { copy: '/s/unsaved/Untitled 1.md' });
  assert.equal(asked.text, 'text');
  assert.match(asked.draft, /^[0-9a-f]{8}$/);
  assert.equal(asked.path, undefined);
  assert.equal(await p, false);
  assert.equal(env.bridge.of('write').length, 0);
  assert.deepEqual(env.events.find(([k]) => k === 'error')[1],
    { path: null, error: 'missing', perm: false, copy: '/s/unsaved/Untitled 1.md', newFile: true });

  // A close finds the text in the copy, made again under the same name.
  env.type('text and more');
  const q = env.s.flush(true);
  await flushMicrotasks();
  env.bridge.answer('newFile', { path: null, error: 'missing' });
  await flushMicrotasks();
  assert.deepEqual(env.bridge.answer('rescue', { copy: '/s/unsaved/Untitled 1.md' }),
    { cmd: 'rescue', draft: asked.draft, text: 'text and more', bom: false });
  assert.equal(await q, true);

  // Another draft never shares that copy.
  env.s.blank();
  env.type('other');
  const r = env.s.flush();
  await flushMicrotasks();
  env.bridge.answer('newFile', { path: null, error: 'missing' });
  await flushMicrotasks();
  assert.notEqual(env.bridge.answer('rescue', { copy: null }).draft, asked.draft);
  assert.equal(await r, false);
});

test('a vanished document goes to a rescue copy before a close, saved or not', async () => {
  for (const typed of [null, 'hello, more']) {
    const env = setup();
    opened(env);
    if (typed) env.type(typed);
    assert.equal(env.s.vanished('/w/a.md', 'elsewhere'), true);
    const p = env.s.flush(true);
    await flushMicrotasks();
    const asked = env.bridge.answer('rescue', { copy: '/s/unsaved/a 1.md' });
    assert.deepEqual({ path: asked.path, text: asked.text, eol: asked.eol, bom: asked.bom },
      { path: '/w/a.md', text: typed ?? 'hello', eol: '\r\n', bom: true });
    assert.equal(await p, true, 'the copy holds the text');
    assert.deepEqual(env.events.at(-1), ['gone', { path: '/w/a.md', copy: '/s/unsaved/a 1.md', reason: 'kept' }]);
    // The copy is not written again for the same text, and the file never.
    assert.equal(await env.s.flush(true), true);
    assert.equal(env.bridge.of('rescue').length, 1);
    assert.equal(env.bridge.of('write').length, 0);
  }

  // Without a copy the close is refused once, like other unsaved text.
  const env = setup({ answer: (c) => (c.cmd === 'rescue' ? { copy: null } : undefined) });
  opened(env);
  env.s.vanished('/w/a.md', 'trash');
  assert.equal(await env.s.flush(true), false);
  assert.ok(env.events.some(([k]) => k === 'closeRefused'));
  assert.equal(await env.s.flush(true), true, 'a second close goes through');
});

test('a read-only document is never written', async () => {
  const env = setup();
  env.s.load('/w/big5.md', { text: '中文', stamp: STAMP1, eol: '\n', bom: false, enc: 'Big5', readonly: 'encoding' });
  env.type('中文!');
  await env.timers.advance(60000);
  assert.equal(await env.s.flush(), false);
  assert.equal(env.bridge.of('write').length, 0);
  assert.equal(await env.s.flush(true), true, 'a read-only document never blocks a close');
});

test('flush(true) keeps the window while the newest text is not on disk yet', async () => {
  const env = setup();
  opened(env);
  // A save is running when more is typed and the window is asked to close.
  env.type('first');
  await env.timers.advance(SAVE_DELAY);
  assert.equal(env.bridge.of('write').length, 1);
  env.type('first second');
  let answer = 'pending';
  env.s.flush(true).then((v) => { answer = v; });
  await env.timers.advance(CLOSE_BUDGET - 1);
  assert.equal(answer, 'pending');
  // The budget ends with the running save unanswered: the close is refused
  // within the budget, and the writer is told why.
  await env.timers.advance(1);
  assert.equal(answer, false);
  assert.ok(CLOSE_BUDGET < 3000);
  assert.deepEqual(env.events.find(([k]) => k === 'closeRefused')[1], { path: '/w/a.md', late: true });
  // The running save lands, and the newest text follows it to disk; the next
  // close finds nothing unsaved.
  env.bridge.answer('write', { mtime: 2, stamp: STAMP2, changed: false });
  await flushMicrotasks();
  assert.equal(env.bridge.answer('write', { mtime: 3, stamp: STAMP1, changed: false }).text, 'first second');
  await flushMicrotasks();
  assert.equal(await env.s.flush(true), true);
});

test('flush(true) answers true when the slow save has landed within the budget', async () => {
  const env = setup();
  opened(env);
  env.type('typed');
  const p = env.s.flush(true);
  await env.timers.advance(CLOSE_BUDGET - 100);
  env.bridge.answer('write', { mtime: 2, stamp: STAMP2, changed: false });
  assert.equal(await p, true);
});

test('flush(true) refuses the close once when the text is nowhere on disk', async () => {
  const env = setup({ answer: (c) => (c.cmd === 'write' ? { error: 'denied', perm: true, copy: null } : undefined) });
  opened(env);
  env.type('precious');
  assert.equal(await env.s.flush(true), false);
  assert.ok(env.events.some(([k]) => k === 'closeRefused'));
  assert.equal(await env.s.flush(true), true, 'a second close goes through');

  const env2 = setup({ answer: (c) => (c.cmd === 'write' ? { error: 'denied', perm: true, copy: '/s/unsaved/a.md' } : undefined) });
  opened(env2);
  env2.type('precious');
  assert.equal(await env2.s.flush(true), true, 'a rescue copy holds the text');

  // The copy holds what its save was given; text typed after it, once the
  // file has vanished (no save runs any more), is in no copy.
  const env3 = setup({
    answer: (c) => (c.cmd === 'write' ? { error: 'denied', perm: true, copy: '/s/unsaved/a.md' }
      : c.cmd === 'rescue' ? { copy: null } : undefined),
  });
  opened(env3);
  env3.type('precious');
  assert.equal(await env3.s.flush(), false);
  env3.type('precious and more');
  assert.equal(env3.s.vanished('/w/a.md'), true);
  assert.equal(await env3.s.flush(true), false, 'a stale rescue copy does not let the close lose newer text');
});

test('closing an empty untitled file this page made discards it', async () => {
  const env = setup({ answer: (c) => (c.cmd === 'write' ? { mtime: 1, stamp: STAMP1, changed: false } : undefined) });
  env.s.adoptNew('/w/Untitled 2.md');
  env.setText('');
  assert.equal(await env.s.flush(true), true);
  assert.deepEqual(env.bridge.of('discardEmpty').map((c) => c.path), ['/w/Untitled 2.md']);
});

test('moves and removals outside the page follow the document', () => {
  const env = setup();
  opened(env, '/w/sub/a.md');
  assert.equal(env.s.moved('/w/other.md', '/w/x.md'), false);
  assert.equal(env.s.moved('/w/sub', '/w/renamed'), true);
  assert.equal(env.s.path, '/w/renamed/a.md');
  assert.equal(env.s.moved('/w/renamed/a.md', '/w/b.md'), true);
  assert.equal(env.s.path, '/w/b.md');
  assert.equal(env.s.vanished('/w/bb.md'), false, 'a name that only starts alike is another file');
  assert.equal(env.s.vanished('/w'), true);
  assert.equal(env.s.status, 'gone');
});

test('an outside change reloads a clean page and asks for a dirty one', async () => {
  const env = setup();
  opened(env);
  const p = env.s.external();
  await flushMicrotasks();
  env.bridge.answer('read', { text: 'theirs', stamp: STAMP2, eol: '\n', bom: false, enc: 'UTF-8', mtime: 2 });
  assert.deepEqual(await p, { action: 'reload', text: 'theirs' });
  assert.deepEqual(env.s.base, STAMP2);
  env.setText('theirs');
  env.type('mine');
  assert.deepEqual(await env.s.external(), { action: 'ask' });
  // Taking theirs keeps the writer's text in the history first.
  const q = env.s.takeTheirs();
  await flushMicrotasks();
  const snap = env.bridge.answer('hsnap', true);
  assert.equal(snap.text, 'mine');
  await flushMicrotasks();
  env.bridge.answer('read', { text: 'theirs 2', stamp: STAMP1, eol: '\n', bom: false });
  assert.deepEqual(await q, { text: 'theirs 2' });
  assert.equal(env.s.savedText, 'theirs 2');

  // When the history cannot keep the writer's text, theirs is not even read.
  env.type('mine again');
  const r = env.s.takeTheirs();
  await flushMicrotasks();
  env.bridge.answer('hsnap', false);
  assert.deepEqual(await r, { error: 'history' });
  assert.equal(env.bridge.of('read').length, 2);
  assert.equal(env.s.savedText, 'theirs 2');
});

test('a flush saves first and then renames after the settled title', async () => {
  const env = setup({ answer: (c) => (c.cmd === 'write' ? { mtime: 1, stamp: STAMP2, changed: false } : undefined) });
  env.s.adoptNew('/w/Untitled.md');
  env.type('# Trip');
  await env.timers.advance(SAVE_DELAY);
  const f = env.s.flush();
  await flushMicrotasks();
  const order = env.bridge.calls.map((c) => c.cmd);
  assert.deepEqual(order.slice(-2), ['write', 'autoName']);
  env.bridge.answer('autoName', { path: '/w/Trip.md' });
  assert.equal(await f, true);
  assert.equal(env.s.path, '/w/Trip.md');
});

// A native side that keeps the text of its last read or write under a
// revision, as the program does, and applies a save's changes to it; a
// revision it no longer keeps is answered with "resend". `fail` decides
// which writes fail.
function keepingNative(fail = () => false) {
  const disk = { text: '', rev: 1, kept: new Map(), resends: 0, ranged: 0 };
  disk.kept.set(1, '');
  const next = (text) => { disk.rev++; disk.kept.clear(); disk.kept.set(disk.rev, text); return disk.rev; };
  const apply = (base, { changes, text, from, length }) => {
    assert.equal(base.length, from, 'the changes start from the kept text');
    let out = '';
    let at = 0;
    let ins = 0;
    for (let i = 0; i < changes.length; i += 3) {
      const [a, b, n] = changes.slice(i, i + 3);
      assert.ok(a >= at && b >= a && b <= base.length, 'in order, inside the text');
      out += base.slice(at, a) + text.slice(ins, ins + n);
      ins += n;
      at = b;
    }
    out += base.slice(at);
    assert.equal(ins, text.length, 'every insert used');
    assert.equal(out.length, length);
    return out;
  };
  const answer = (c) => {
    if (c.cmd !== 'write') return undefined;
    let text = c.text;
    if (c.changes) {
      if (!disk.kept.has(c.rev)) { disk.resends++; return { resend: true }; }
      text = apply(disk.kept.get(c.rev), c);
      disk.ranged++;
    }
    if (fail(c)) return { error: 'disk full', perm: false, copy: null };
    disk.text = text;
    return { mtime: 1, stamp: STAMP2, changed: false, rev: next(text) };
  };
  return { disk, answer, read: (text) => ({ text, stamp: STAMP1, rev: next(text) }) };
}

// An editor whose edits reach the session as the editor's updates do.
function withEditor(env, state) {
  const ed = {
    state,
    edit(spec) {
      const tr = ed.state.update(spec);
      const startState = ed.state;
      ed.state = tr.state;
      env.s.edited({ changes: tr.changes, startState, state: tr.state });
    },
  };
  return ed;
}

test('saves send only the changes since the kept text; one the native side lost, or failed writes, never lose a change', async () => {
  const { EditorState } = await import('@codemirror/state');
  // Writes 3 and 6 fail; before write 9 the native side forgets its text.
  let writes = 0;
  const native = keepingNative(() => [3, 6].includes(++writes));
  // In some rounds the writer goes on typing while a write is under way.
  let slow = false;
  const bridge = fakeBridge((c) => (slow && c.cmd === 'write' ? undefined : native.answer(c)));
  const timers = fakeTimers();
  let ed = null;
  const s = new DocSession({
    bridge, timers, now: timers.now, getText: () => ed.state.doc.toString(), getDoc: () => ed.state.doc,
  });
  const env = { s };
  const first = 'Title\n\nA first paragraph of the manuscript.\nSecond line — with ünïcode 😀.\n';
  ed = withEditor(env, EditorState.create({ doc: first }));
  s.load('/w/a.md', native.read(first));
  s.adoptDoc(ed.state.doc);

  // A fixed sequence of edits of every kind: typing, deleting, several
  // ranges in one step, replacing a character of four bytes.
  let seed = 7;
  const random = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
  for (let round = 0; round < 12; round++) {
    for (let k = 0; k < 5; k++) {
      const len = ed.state.doc.length;
      const a = random(len + 1);
      const b = Math.min(len, a + random(4));
      const kind = random(3);
      if (kind === 0) ed.edit({ changes: { from: a, insert: 'xyz'.slice(0, 1 + random(3)) } });
      else if (kind === 1) ed.edit({ changes: { from: a, to: b } });
      else ed.edit({ changes: [{ from: 0, insert: '»' }, { from: len, insert: '\nend' }] });
    }
    if (round === 8) native.disk.kept.clear();
    slow = round % 3 === 1;
    await timers.advance(SAVE_DELAY);
    if (slow) {
      ed.edit({ changes: { from: 0, insert: 'while ' } });
      ed.edit({ changes: { from: ed.state.doc.length - 1, to: ed.state.doc.length } });
      slow = false;
      bridge.answer('write', native.answer(bridge.waiting[0].call));
      await flushMicrotasks();
      await timers.advance(SAVE_DELAY);
    }
    // A failed write is tried again.
    if (s.isDirty()) await s.save();
    assert.equal(s.isDirty(), false, `round ${round}: saved`);
    assert.equal(native.disk.text, ed.state.doc.toString(), `round ${round}: the disk holds the editor's text`);
  }
  assert.ok(native.disk.ranged >= 10, `most saves carried changes (${native.disk.ranged})`);
  assert.equal(native.disk.resends, 1, 'the lost text was sent whole once');
  const last = bridge.of('write').at(-1);
  assert.ok(last.changes && last.text.length < 20, 'the last save carried its changes only');
});

test('a save during an edit that the session cannot follow sends the whole text', async () => {
  const { EditorState } = await import('@codemirror/state');
  const native = keepingNative();
  const bridge = fakeBridge(native.answer);
  const timers = fakeTimers();
  let ed = null;
  const s = new DocSession({
    bridge, timers, now: timers.now, getText: () => ed.state.doc.toString(), getDoc: () => ed.state.doc,
  });
  ed = withEditor({ s }, EditorState.create({ doc: 'one two' }));
  s.load('/w/a.md', native.read('one two'));
  s.adoptDoc(ed.state.doc);
  // The editor's document replaced behind the session's back (an edit it
  // was not told of), then an edit it was told of.
  ed.state = EditorState.create({ doc: 'one two three' });
  ed.edit({ changes: { from: 0, insert: '>' } });
  await timers.advance(SAVE_DELAY);
  const w = bridge.of('write');
  assert.equal(w.length, 1);
  assert.equal(w[0].changes, undefined);
  assert.equal(w[0].text, '>one two three');
  assert.equal(native.disk.text, '>one two three');
});

test('a large document read in pieces comes whole, or as a failure when a piece is refused', async () => {
  for (const refuse of [false, true]) {
    const pieces = ['# Big\n\n', 'middle ', 'and the end\n'];
    const bridge = fakeBridge((c) => {
      if (c.cmd === 'read') return { stamp: STAMP1, eol: '\n', bom: false, enc: 'UTF-8', rev: 4, pieces: 26 };
      if (c.cmd !== 'readPart') return undefined;
      assert.equal(c.rev, 4);
      const i = [0, 7, 14].indexOf(c.at);
      if (refuse && i === 2) return { error: 'The document could not be read' };
      return { text: pieces[i], next: i < 2 ? [7, 14][i] : null };
    });
    const s = new DocSession({ bridge, timers: fakeTimers(), getText: () => '' });
    for (const asDoc of [false, true]) {
      const reply = await s.read('/w/big.md', asDoc);
      if (refuse) {
        assert.equal(textOf(reply), null);
        assert.equal(reply.error, 'The document could not be read');
        assert.equal(s.load('/w/big.md', reply), false);
        continue;
      }
      // As a string, or as an editor document without one.
      assert.equal(typeof reply.text, asDoc ? 'undefined' : 'string');
      assert.equal(textOf(reply).toString(), pieces.join(''));
      assert.equal(reply.rev, 4);
      assert.equal('pieces' in reply, false);
      assert.equal(s.load('/w/big.md', reply), true);
      assert.equal(s.savedText, pieces.join(''));
    }
  }
});

test('a document made of pieces has the lines the editor makes of the whole text', () => {
  const cases = [
    ['one piece', ['a\nb']],
    ['a line across pieces', ['ab', 'cd\ne', 'f']],
    ['a piece ends a line', ['a\n', 'b\n']],
    ['\\r\\n cut between pieces', ['a\r', '\nb\r\nc']],
    ['a lone \\r at a piece end', ['a\r', 'b\r']],
    ['\\r\\n alone between pieces', ['a\r', '\n', '\n', 'b']],
    ['empty lines and an empty end', ['\n\n', '\r\r\n', '']],
  ];
  for (const [what, parts] of cases) {
    const doc = docOfParts(parts);
    const whole = Text.of(parts.join('').split(/\r\n?|\n/));
    assert.equal(doc.lines, whole.lines, what);
    assert.equal(doc.toString(), whole.toString(), what);
  }
});
