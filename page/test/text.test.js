import { test } from 'node:test';
import assert from 'node:assert/strict';
import { titleOf, movedPath, shownName } from '../src/title.js';
import { matchSnippet, expansionOf, normalizeSnippets } from '../src/snippets.js';
import { tidyText, minimalChange } from '../src/edit/tidy.js';
import { lineDiff, textChanges } from '../src/diff.js';
import { ChangeSet, Text } from '@codemirror/state';
import { rankFiles } from '../src/tree.js';

test('the title is the first heading, without marks, outside code', () => {
  const cases = [
    ['# My *Plan*\n\ntext', 'My Plan'],
    ['intro\n\n## Second', 'Second'],
    ['```\n# not a title\n```\n# Real', 'Real'],
    ['Setext\n======\n', 'Setext'],
    ['- item\n---\n', ''],
    ['# [Link](http://x) and `code` ##', 'Link and code'],
    ['no heading', ''],
  ];
  for (const [text, title] of cases) assert.equal(titleOf(text), title, text);
});

test('moved paths follow files and folders, not name prefixes', () => {
  assert.equal(movedPath('/a/b.md', '/a/b.md', '/a/c.md'), '/a/c.md');
  assert.equal(movedPath('/a/d/x.md', '/a/d', '/a/e'), '/a/e/x.md');
  assert.equal(movedPath('/a/dd/x.md', '/a/d', '/a/e'), null);
});

test('snippets expand on their abbreviation', () => {
  const list = normalizeSnippets([{ abbr: ';date', text: '' }, { abbr: ';sig', text: 'Yours, {date}' }, { abbr: 'brb', text: 'be right back' }, { abbr: '', text: 'x' }, 'junk']);
  assert.equal(list.length, 3);
  const d = new Date(2024, 0, 5, 9, 7);
  assert.equal(expansionOf(matchSnippet('on ;date', list), d), '2024-01-05');
  assert.equal(expansionOf({ abbr: ';time', text: '' }, d), '09:07');
  assert.equal(expansionOf(matchSnippet('x;sig', list), d), 'Yours, 2024-01-05');
  assert.equal(matchSnippet('I said brb', list).abbr, 'brb');
  assert.equal(matchSnippet('xbrb', list), null, 'glued to a word');
  assert.equal(matchSnippet('nothing', list), null);
});

test('tidying spaces Chinese and Latin text and leaves code alone', () => {
  assert.equal(tidyText('用Linux写作  \n\n\n\n下一段 '), '用 Linux 写作  \n\n下一段');
  assert.equal(tidyText('```\n代码abc   \n\n\n\n```'), '```\n代码abc   \n\n\n\n```');
  assert.equal(tidyText('看`code`和[链接](http://x.cn/中文)'), '看`code`和[链接](http://x.cn/中文)');
  assert.deepEqual(minimalChange('abcdef', 'abXdef'), { from: 2, to: 3, insert: 'X' });
  assert.equal(minimalChange('same', 'same'), null);
});

test('line diff marks what only one side has', () => {
  const d = lineDiff('a\nb\nc', 'a\nx\nc');
  assert.equal(d[0].text, 'a');
  assert.equal(d.at(-1).text, 'c');
  assert.equal(d.filter((l) => l.op === 'del').map((l) => l.text).join(), 'b');
  assert.equal(d.filter((l) => l.op === 'add').map((l) => l.text).join(), 'x');
  assert.equal(lineDiff('same', 'same').every((l) => l.op === 'same'), true);
});

test('a name carried with stray bytes shows each of them as U+FFFD', () => {
  assert.equal(shownName('caf\uFDD6\uFDE9.md'), 'caf\uFFFD.md');
  assert.equal(shownName('\uFDD7\uFDEF\uFDD7\uFDEE'), '\uFFFD\uFFFD');
  assert.equal(shownName('plain \uFDD0 alone.md'), 'plain \uFDD0 alone.md');
});

// A change made outside the editor, applied as changes the editor maps the
// caret through: the caret (marked "|" before and after) stays on the text
// it was on.
test('changes from outside keep the caret on its text', () => {
  const cases = [
    ['a word before the caret on its line',
      'A first paragr|aph.\n\nSecond.', 'A new first paragr|aph.\n\nSecond.'],
    ['edits above and below, the caret between them',
      'one\ntwo th|ree\nfour\n', 'ONE\ntwo th|ree\nfour and more\n'],
    ['lines added and removed above',
      'x\ny\nz\nkeep h|ere\n', 'new 1\nnew 2\nz\nkeep h|ere\n'],
    ['a line appended after the last one', 'last li|ne', 'last li|ne\nmore'],
    ['the caret at the very end', 'end|', 'start\nend|'],
    ['a line that lost its end of line', 'a\nb|\n', 'a\nb|'],
  ];
  for (const [name, before, after] of cases) {
    const a = before.replace('|', '');
    const b = after.replace('|', '');
    const changes = textChanges(a, b);
    const set = ChangeSet.of(changes, a.length);
    assert.equal(set.apply(Text.of(a.split('\n'))).toString(), b, name);
    assert.equal(set.mapPos(before.indexOf('|')), after.indexOf('|'), name);
    for (let i = 1; i < changes.length; i++) assert.ok(changes[i].from >= changes[i - 1].to, name);
  }
  assert.deepEqual(textChanges('same\n', 'same\n'), []);
  // Too large to compare line by line: one change, still right.
  const a = Array.from({ length: 30 }, (_, i) => `line ${i}`).join('\n');
  const b = Array.from({ length: 30 }, (_, i) => `LINE ${i}`).join('\n');
  assert.equal(ChangeSet.of(textChanges(a, b, 10), a.length).apply(Text.of(a.split('\n'))).toString(), b);
});

test('quick open ranks prefixes over substrings over scattered letters', () => {
  const tree = [
    { name: 'zplan.md', path: '/w/zplan.md', dir: false, mtime: 3 },
    { name: 'sub', path: '/w/sub', dir: true, children: [{ name: 'Plan.md', path: '/w/sub/Plan.md', dir: false, mtime: 1 }] },
    { name: 'p-l-a-n.md', path: '/w/p-l-a-n.md', dir: false, mtime: 9 },
    { name: 'other.md', path: '/w/other.md', dir: false, mtime: 9 },
  ];
  assert.deepEqual(rankFiles(tree, 'plan').map((n) => n.name), ['Plan.md', 'zplan.md', 'p-l-a-n.md']);
  assert.deepEqual(rankFiles(tree, ' '), []);
});
