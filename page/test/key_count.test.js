import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createKeyCount, KEY_QUIET, KEY_BUDGET } from '../src/keys.js';
import { fakeTimers, flushMicrotasks } from './support/fakes.js';

function setup() {
  const target = new EventTarget();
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

  // Two keys are still on their way; they come in while the page waits.
  const w = env.until(3);
  await env.timers.advance(300);
  env.press();
  env.press('keyup');
  await env.timers.advance(300);
  assert.equal(w.answer, 'pending');
  env.press();
  await flushMicrotasks();
  assert.equal(w.answer, 'pending', 'the last key is still being handled');
  await env.timers.advance(0);
  assert.equal(w.answer, true);
  assert.equal(env.keys.seen(), 3);
});

test('keys an input method keeps never come: the wait ends when none has come for a while', async () => {
  const env = setup();
  env.press();
  await env.timers.advance(500);
  const w = env.until(4);
  env.press('compositionupdate');
  await env.timers.advance(KEY_QUIET - 1);
  assert.equal(w.answer, 'pending');
  await env.timers.advance(1);
  assert.equal(w.answer, true);

  // Long after the last key, the wait does not even begin.
  const late = env.until(9);
  await env.timers.advance(0);
  assert.equal(late.answer, true);
});

test('keys still arriving at the limit end the wait with false', async () => {
  const env = setup();
  env.press();
  const w = env.until(1000);
  for (let t = 0; t < KEY_BUDGET; t += 400) {
    env.press();
    await env.timers.advance(400);
  }
  assert.equal(w.answer, false);
  assert.ok(KEY_BUDGET < 5000, 'within the native side\'s limit for the wait');
});
