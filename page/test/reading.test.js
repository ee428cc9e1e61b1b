import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sectionsOf } from '../src/sections.js';
import { startPage, until } from './support/page_dom.js';

test('sections start at the headings of the level the text repeats at its top', () => {
  const cases = [
    // [levels of the blocks (0: no heading), section of each]
    // A title, its introduction, then two parts, the second with a subpart.
    [[1, 0, 2, 0, 2, 3, 0], [0, 0, 1, 1, 2, 2, 2]],
    // Text before the first heading is a section of its own.
    [[0, 0, 1, 0, 1], [0, 0, 1, 1, 2]],
    [[2, 0, 2, 0], [0, 0, 1, 1]],
    // One heading, or none: the heading still starts a section.
    [[0, 3, 0], [0, 1, 1]],
    [[0, 0], [0, 0]],
  ];
  for (const [levels, want] of cases) assert.deepEqual(sectionsOf(levels), want, levels.join(' '));
});

const DOC = '# Title\n\nIntro.\n\n## One\n\nFirst part.\n\n## Two\n\nSecond part.\n\n### Sub\n\nIts detail.\n';

test('the read view reads straight through or one section at a time', async () => {
  await startPage({
    init: () => ({ open: '/w/a.md', folder: '/w', tree: [], lang: 'en' }),
    read: () => ({ text: DOC, stamp: { m: 1, s: 5 }, eol: '\n' }),
  });
  const reader = document.getElementById('reader');
  const shown = () => [...reader.children].filter((el) => !el.hidden).map((el) => el.textContent).join(' ');
  const at = () => document.getElementById('read-at').textContent;
  const click = (id) => document.getElementById(id).dispatchEvent(new MouseEvent('click', { bubbles: true }));
  const arrow = (key) => document.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));

  globalThis.oq.menu('read');
  await until(() => reader.textContent.includes('Its detail.'));
  assert.equal(shown(), 'Title Intro. One First part. Two Second part. Sub Its detail.');

  click('read-mode');
  assert.equal(shown(), 'Title Intro.');
  assert.equal(at(), 'Section 1 of 3');
  click('read-next');
  assert.equal(shown(), 'One First part.');
  arrow('ArrowRight');
  assert.equal(shown(), 'Two Second part. Sub Its detail.');
  assert.equal(at(), 'Section 3 of 3');
  // The last section is the last: nothing comes after it.
  arrow('ArrowRight');
  assert.equal(at(), 'Section 3 of 3');
  assert.ok(document.getElementById('read-next').disabled);
  arrow('ArrowLeft');
  assert.equal(shown(), 'One First part.');

  click('read-mode');
  assert.equal(shown(), 'Title Intro. One First part. Two Second part. Sub Its detail.');
});
