import { test } from 'node:test';
import assert from 'node:assert/strict';
import { titleOf, movedPath } from '../src/title.js';
import { matchSnippet, expansionOf, normalizeSnippets } from '../src/snippets.js';
import { tidyText, minimalChange } from '../src/edit/tidy.js';
import { lineDiff } from '../src/diff.js';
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
