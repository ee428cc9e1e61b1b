import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Text } from '@codemirror/state';
import { SideData, entryKey } from '../src/sidedata.js';
import { makeAnchor, locate, unchangedSpans, cutOf } from '../src/anchor.js';

test('new entries carry id, time and mtime; a change moves mtime on and goes back as its kind alone', () => {
  const side = new SideData({ v: 1, name: 'manual', thoughts: [{ id: 'old', time: 5, text: 'kept' }] });
  const e = side.add('thoughts', { text: 'note' }, 1000);
  assert.equal(typeof e.id, 'string');
  assert.notEqual(e.id, side.add('cuts', { text: 'x' }, 1000).id, 'ids are unique even within one millisecond');
  assert.equal(e.time, 1000);
  assert.equal(e.mtime, 1000);
  side.update('thoughts', e, { text: 'changed' }, 900);
  assert.ok(e.mtime > 1000, 'a change is always later than the last one, even with a clock running behind');
  assert.equal(e.time, 1000);
  const writes = side.takeWrites();
  assert.deepEqual(writes.map((w) => w.kind), ['cuts', 'thoughts']);
  // The whole list goes back, the entry from the file unchanged.
  assert.deepEqual(writes[1].data[0], { id: 'old', time: 5, text: 'kept' });
  assert.deepEqual(side.takeWrites(), [], 'nothing twice');
});

test('deleting an entry records it in "gone" with the deletion time, so it stays deleted', () => {
  const side = new SideData({ cuts: [{ id: 'a', time: 10, mtime: 20, text: 'x' }, { time: 7.9, text: 'no id' }] });
  const [a, b] = side.list('cuts');
  side.remove('cuts', a, 500);
  side.remove('cuts', b, 600);
  const writes = side.takeWrites();
  assert.deepEqual(writes, [
    { kind: 'cuts', data: [] },
    { kind: 'gone', data: { a: 500, t7: 600 } },
  ]);
  // A deletion with a clock behind the entry's last change still wins.
  const late = new SideData({ thoughts: [{ id: 'f', time: 1, mtime: 9000 }] });
  late.remove('thoughts', late.list('thoughts')[0], 100);
  assert.ok(late.gone.f >= 9000);
  // Read back, the deleted entries do not show; an entry changed after its
  // deletion does.
  const back = new SideData({
    gone: { a: 500, z: 10 },
    cuts: [{ id: 'a', time: 10, mtime: 20 }, { id: 'z', time: 5, mtime: 11 }],
  });
  assert.deepEqual(back.list('cuts').map(entryKey), ['z']);
});

test('"door" and "colw" go back in the whole object, with "doorAt" and everything else the page holds', () => {
  const side = new SideData({ v: 1, door: false, doorAt: 3, colw: 280, gone: { q: 4 }, elsewhere: [{ id: 'e', time: 1 }] });
  assert.equal(side.door, false);
  side.setDoor(true, 7000);
  const [w] = side.takeWrites();
  assert.equal(w.kind, '');
  assert.deepEqual(w.data, {
    v: 1, door: true, doorAt: 7000, colw: 280, gone: { q: 4 },
    elsewhere: [{ id: 'e', time: 1 }], provenance: [], cuts: [], thoughts: [],
  });
  assert.equal('name' in w.data, false, 'the stored name is the native side\'s to keep');
  side.setColw(350);
  assert.equal(side.takeWrites()[0].data.colw, 350);
  // A page that never touched them leaves both keys out.
  assert.deepEqual(Object.keys(new SideData({}).whole()).sort(), ['cuts', 'elsewhere', 'provenance', 'thoughts', 'v']);
});

test('a side file of unexpected shape is read as far as it makes sense', () => {
  const cases = [
    [null, 0],
    ['text', 0],
    [[], 0],
    [{ thoughts: 'many', cuts: { a: 1 } }, 0],
    [{ thoughts: [1, null, 'x', [], { id: 3, text: 5 }, { id: 'ok' }], gone: 'no' }, 2],
    [{ thoughts: [{ id: 'x', mtime: 'late' }], gone: { x: 'soon' } }, 0],
  ];
  for (const [stored, count] of cases) {
    const side = new SideData(stored);
    assert.equal(side.list('thoughts').length, count, JSON.stringify(stored));
    assert.equal(side.door, null);
  }
  // A door that is not a Boolean counts as unset, and takes no "doorAt" along.
  const odd = new SideData({ door: 'yes', doorAt: 9 });
  assert.deepEqual(odd.whole().door, undefined);
  assert.equal('doorAt' in odd.whole(), false);
});

test('a passage is found again after edits before it, after it, and around it', () => {
  const doc = 'Intro line.\n\nThe pasted passage sits here.\n\nOutro.';
  const from = doc.indexOf('The pasted');
  const to = from + 'The pasted passage sits here.'.length;
  const anchor = makeAnchor(doc, from, to);
  const cases = [
    ['unchanged', doc],
    ['text before', 'A new first paragraph with many words.\n\n' + doc],
    ['text after', doc + '\n\nMore at the end.'],
    ['both', 'Start.\n\n' + doc.replace('Outro.', 'A different ending.')],
    ['context rewritten', 'Other intro.\n\nThe pasted passage sits here.\n\nOther outro.'],
  ];
  for (const [what, edited] of cases) {
    const r = locate(edited, anchor);
    assert.ok(r, what);
    assert.equal(edited.slice(r.from, r.to), 'The pasted passage sits here.', what);
  }
});

test('of two copies of a passage the one in its old surroundings wins; a rewritten passage is found between them', () => {
  const doc = 'alpha says hello world here.\n\nbeta says hello world there.';
  const second = doc.lastIndexOf('hello world');
  const anchor = makeAnchor(doc, second, second + 'hello world'.length);
  const edited = 'New top.\n' + doc;
  assert.equal(locate(edited, anchor).from, edited.lastIndexOf('hello world'));
  // The passage itself was rewritten: what stands between its surroundings.
  const long = 'The first paragraph stays as it is.\n\nPasted words from a web page.\n\nThe last paragraph stays too.';
  const p = long.indexOf('Pasted');
  const a2 = makeAnchor(long, p, p + 'Pasted words from a web page.'.length);
  const rewritten = long.replace('Pasted words from a web page.', 'My own take on it.');
  const r = locate(rewritten, a2);
  assert.equal(rewritten.slice(r.from, r.to), 'My own take on it.');
  // Gone altogether.
  assert.equal(locate('Nothing of it is left.', a2), null);
  // A stored position of -1 (older data) is no position at all.
  assert.deepEqual(locate('x abc y', { text: 'abc', pos: -1, before: '', after: '' }), { from: 2, to: 5 });
});

test('own words: the parts of pasted text that still read as pasted', () => {
  const cases = [
    ['same', 'one two three', 'one two three', ['one two three']],
    ['word changed in the middle', 'one 2 three', 'one two three', ['one', 'three']],
    ['words added', 'one two and more three', 'one two three', ['one two', 'three']],
    ['rewritten', 'quite different', 'one two three', []],
    ['line breaks count as spaces', 'one\ntwo', 'one two', ['one\ntwo']],
    ['empty', '', 'one', []],
  ];
  for (const [what, current, original, expected] of cases) {
    assert.deepEqual(unchangedSpans(current, original).map(([a, b]) => current.slice(a, b)), expected, what);
  }
  // Long texts still answer, comparing words as a set.
  const big = Array.from({ length: 3000 }, (_, i) => `w${i}`).join(' ');
  assert.equal(unchangedSpans(big, big).length, 1);
});

test('a deletion that takes a whole paragraph or more becomes a cut; smaller ones do not', () => {
  const src = 'First paragraph here.\n\nSecond one,\nover two lines.\n\n  Indented third.\n\nLast.';
  const doc = Text.of(src.split('\n'));
  const at = (s) => src.indexOf(s);
  const second = 'Second one,\nover two lines.';
  const cases = [
    ['a whole paragraph', at('Second'), at('Second') + second.length, second],
    ['with its blank lines', at('Second') - 1, at('Second') + second.length + 2, second],
    ['two paragraphs', at('First'), at('Second') + second.length, 'First paragraph here.\n\n' + second],
    ['a paragraph without its indent', at('Indented'), at('Indented') + 'Indented third.'.length, 'Indented third.'],
    ['a few words', at('paragraph'), at('paragraph') + 9, null],
    ['one line of two', at('over'), at('over') + 'over two lines.'.length, null],
    ['across a break, neither whole', at('here.'), at('Second') + 6, null],
    ['blank lines only', at('Last') - 2, at('Last'), null],
    ['nothing', 3, 3, null],
  ];
  for (const [what, from, to, expected] of cases) assert.equal(cutOf(doc, from, to), expected, what);
});
