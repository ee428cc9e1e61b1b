import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createBridge, withTimeout } from '../src/bridge.js';

function fakeNative() {
  const sent = [];
  return { sent, post: (m) => sent.push(m) };
}

test('requests carry rising integer ids and settle once', async () => {
  const n = fakeNative();
  const b = createBridge(n.post);
  const p1 = b.request('read', { path: '/a.md' });
  const p2 = b.request('lists');
  assert.deepEqual(n.sent.map((m) => [m.cmd, m.id]), [['read', 1], ['lists', 2]]);
  assert.ok(Number.isInteger(n.sent[0].id));
  assert.equal(n.sent[0].path, '/a.md');
  // Answers may come in any order; each settles its own request.
  assert.equal(b.resolve(2, { pins: [] }), true);
  assert.equal(b.resolve(1, { text: 'x' }), true);
  assert.deepEqual(await p1, { text: 'x' });
  assert.deepEqual(await p2, { pins: [] });
  // A second answer for the same id, and an unknown id, change nothing.
  assert.equal(b.resolve(1, { text: 'other' }), false);
  assert.equal(b.resolve(99, null), false);
  assert.equal(b.pendingCount(), 0);
});

test('send posts without an id and undefined members are left out', () => {
  const n = fakeNative();
  const b = createBridge(n.post);
  b.send('watch', { path: '/a.md', extra: undefined });
  assert.deepEqual(n.sent, [{ cmd: 'watch', path: '/a.md' }]);
  assert.equal('id' in n.sent[0], false);
  assert.equal(b.pendingCount(), 0);
});

test('the envelope keys cannot be overridden by arguments', () => {
  const n = fakeNative();
  const b = createBridge(n.post);
  b.request('read', { cmd: 'write', id: 'x', path: '/p' });
  assert.equal(n.sent[0].cmd, 'read');
  assert.equal(n.sent[0].id, 1);
});

test('a null or missing reply settles with null, a failed post too', async () => {
  const b = createBridge(() => { throw new Error('no handler'); });
  assert.equal(await b.request('init'), null);
  const n = fakeNative();
  const b2 = createBridge(n.post);
  const p = b2.request('menu', { items: [] });
  b2.resolve(1);
  assert.equal(await p, null);
});

test('withTimeout gives the fallback only when the promise is late', async () => {
  assert.equal(await withTimeout(Promise.resolve(true), 50, 'late'), true);
  assert.equal(await withTimeout(new Promise(() => {}), 10, 'late'), 'late');
  assert.equal(await withTimeout(Promise.reject(new Error('x')), 50, 'late'), 'late');
});
