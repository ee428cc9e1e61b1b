import { test } from 'node:test';
import assert from 'node:assert/strict';
import { FolderSearch, hitRange } from '../src/gsearch.js';
import { fakeBridge, flushMicrotasks } from './support/fakes.js';

const reply = (tok, extra = {}) => ({ tok, groups: [{ path: '/w/a.md', name: 'a.md', count: 1, hits: [{ f: 3, t: 6, l: 1, b: 'ab ', m: 'cat', a: '' }] }], matches: 1, files: 1, ms: 4, error: null, ...extra });

test('every query carries a rising token and options', () => {
  const b = fakeBridge();
  const s = new FolderSearch(b);
  s.run('cat');
  s.run('cats', { cs: true, word: true });
  assert.deepEqual(b.of('gsearch').map((c) => [c.q, c.tok, c.cs, c.word, c.rx]),
    [['cat', 1, false, false, false], ['cats', 2, true, true, false]]);
});

test('only the newest query gets its answer', async () => {
  const b = fakeBridge();
  const s = new FolderSearch(b);
  const first = s.run('ca');
  const second = s.run('cat');
  // The older answer arrives after the newer request went out: dropped.
  b.answer('gsearch', reply(1));
  assert.equal(await first, null);
  b.answer('gsearch', reply(2));
  const r = await second;
  assert.equal(r.tok, 2);
  assert.equal(r.groups[0].hits[0].m, 'cat');
});

test('an answer whose token does not match is dropped; cancel drops the running one', async () => {
  const b = fakeBridge();
  const s = new FolderSearch(b);
  const p = s.run('x');
  b.answer('gsearch', reply(7));
  assert.equal(await p, null);
  const q = s.run('y');
  s.cancel();
  b.answer('gsearch', reply(2));
  assert.equal(await q, null);
  await flushMicrotasks();
});

test('an empty query asks nothing; an invalid pattern comes back as an error', async () => {
  const b = fakeBridge();
  const s = new FolderSearch(b);
  const r = await s.run('');
  assert.equal(r.groups.length, 0);
  assert.equal(b.of('gsearch').length, 0);
  const p = s.run('(', { rx: true });
  b.answer('gsearch', { tok: 2, groups: [], matches: 0, files: 0, ms: 0, error: 'Invalid pattern' });
  assert.equal((await p).error, 'Invalid pattern');
});

test('hit ranges are UTF-16 offsets as sent, never reversed', () => {
  assert.deepEqual(hitRange({ f: 3, t: 6 }), [3, 6]);
  assert.deepEqual(hitRange({ f: 5, t: 2 }), [5, 5]);
  assert.deepEqual(hitRange({}), [0, 0]);
});
