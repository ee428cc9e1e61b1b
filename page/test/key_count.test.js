import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createKeyCount, KEY_QUIET, KEY_BUDGET, KEY_STALL } from '../src/keys.js';
import { fakeTimers, flushMicrotasks } from './support/fakes.js';

function setup() {
  const target = new EventTarget();
  // What the native side's script does in the document, ahead of the page.
  target.addEventListener('keydown', () => { target.oqKeysSeen = (target.oqKeysSeen || 0) + 1; }, true);
  const timers = fakeTimers();
  const keys = createKeyCount({ target, timers, now: timers.now });
  const press = (type = 'keydown') => target.dispatchEvent(new Event(type));
  const until = (n) => {
    const state = { answer: 'pending' };
    keys.until(n).then((v) => { state.answer = v; });
    return state;
  };
  return { keys, timers, press, until };
}

test('a wait ends once every key handed to the page has arrived, after the last is handled', async () => {
  const env = setup();
  env.press();
  const done = env.until(1);
  await flushMicrotasks();
  assert.equal(done.answer, true, 'nothing is on its way');

  // Two keys are still on their way, however slowly they come.
  const w = env.until(3);
  await env.timers.advance(KEY_QUIET + 100);
  env.press();
  env.press('keyup');
  await env.timers.advance(KEY_BUDGET - KEY_QUIET - 200);
  assert.equal(w.answer, 'pending');
  env.press();
  await flushMicrotasks();
  assert.equal(w.answer, 'pending', 'the last key is still being handled');
  await env.timers.advance(0);
  assert.equal(w.answer, true);
  assert.equal(env.keys.seen(), 3);
});

test('keys that had not all come at the limit end the wait with false', async () => {
  const env = setup();
  const w = env.until(2);
  await env.timers.advance(KEY_BUDGET - 1);
  assert.equal(w.answer, 'pending');
  await env.timers.advance(1);
  assert.equal(w.answer, false);
  assert.ok(KEY_BUDGET < 5000, 'within the native side\'s limit for the wait');
});

test('with an input method at work, presses it kept never come: the wait ends once none has come for a while', async () => {
  const env = setup();
  env.press();
  env.press('compositionupdate');
  await env.timers.advance(500);
  const w = env.until(4);
  env.press('compositionend');
  await env.timers.advance(KEY_QUIET - 1);
  assert.equal(w.answer, 'pending');
  await env.timers.advance(1);
  assert.equal(w.answer, true);
});

test('commands wait for the keys typed before them, in the order given, each without waiting for the work of the one before', async () => {
  const env = setup();
  const ran = [];
  env.keys.inTurn(2, () => { ran.push(`save ${env.keys.seen()}`); return new Promise(() => {}); });
  const bold = env.keys.inTurn(0, () => { ran.push('bold'); return 'bolded'; });
  await flushMicrotasks();
  assert.deepEqual(ran, [], 'the second command waits its turn');
  env.press();
  env.press();
  await env.timers.advance(0);
  // The save never ends; the command after it runs all the same.
  assert.deepEqual(ran, ['save 2', 'bold']);
  assert.equal(await bold, 'bolded');
  assert.equal(env.timers.pending(), 0);

  // Behind a page that lags far, a command waits past one wait's limit for
  // as long as the keys keep coming, even with a pause longer than one wait
  // between them (a machine so busy the engine hands on a key every few
  // seconds); once none has come for KEY_STALL, it goes.
  const late = [];
  env.keys.inTurn(7, () => late.push(env.keys.seen()));
  for (let i = 0; i < 3; i++) {
    await env.timers.advance(KEY_BUDGET - 1);
    env.press();
  }
  await env.timers.advance(KEY_BUDGET + 500);
  assert.deepEqual(late, [], 'keys were still coming');
  env.press();
  await env.timers.advance(KEY_STALL - 1);
  assert.deepEqual(late, [], 'no key for a while, but not for the limit');
  await env.timers.advance(KEY_BUDGET + 1);
  assert.deepEqual(late, [6], 'no key came for the limit');
});
