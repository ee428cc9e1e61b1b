import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import JSZip from 'jszip';
import { headingCounter } from '../src/numbering.js';
import { headingNumbers } from '../src/edit/numbers.js';
import { exportHTML } from '../src/export/html.js';
import { exportDocx } from '../src/export/docx.js';
import { enterPrint } from '../src/export/print.js';
import { makePurifier } from '../src/render.js';
import { editorView, installDOM } from './support/view_dom.js';
import { Text, EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { indexHeadings, updateHeadings } from '../src/edit/heading_index.js';
import { windowedMarkdown, LARGE_DOC } from '../src/edit/window_parse.js';
import { renderMarkdown } from '../src/render.js';

const numbers = (levels) => { const next = headingCounter(); return levels.map(next); };

test('headings are numbered from the level of the first one, three levels deep', () => {
  const cases = [
    [[1, 2, 2, 3, 3, 1, 2], ['1.', '1.1', '1.2', '1.2.1', '1.2.2', '2.', '2.1']],
    // A document that starts at "##" numbers its "##" as the top level.
    [[2, 3, 2, 3], ['1.', '1.1', '2.', '2.1']],
    // Deeper than three levels: no number; above the first: the top level.
    [[1, 2, 3, 4, 3], ['1.', '1.1', '1.1.1', '', '1.1.2']],
    [[2, 1, 2], ['1.', '2.', '3.']],
    // A skipped level counts as none of its own.
    [[1, 3], ['1.', '1.0.1']],
  ];
  for (const [levels, want] of cases) assert.deepEqual(numbers(levels), want, levels.join(' '));
});

const DOC = '# Tools\n\nText.\n\n## Editors\n\n> ## Quoted\n\n### Small ones\n\n#### Tiny\n\n# Notes\n\n```\n# not a heading\n```\n';
const WANT = [['Tools', '1.'], ['Editors', '1.1'], ['Quoted', '1.2'], ['Small ones', '1.2.1'], ['Notes', '2.']];

test('the editor puts each heading\'s number on its line', () => {
  const view = editorView(DOC, headingNumbers());
  const shown = [...view.dom.querySelectorAll('.cm-line[data-num]')]
    .map((l) => [l.textContent.replace(/^[#>\s]+/, ''), l.dataset.num]);
  assert.deepEqual(shown, WANT);
  view.destroy();
});

test('numbers count the headings above the part on screen, wherever it starts', () => {
  // Only the end of a long text is drawn: its headings still count every
  // heading before them.
  const long = '# One\n\n' + 'Filler line.\n\n'.repeat(3000) + '## Two\n\n## Three\n';
  const view = editorView(long, headingNumbers());
  view.dispatch({ selection: { anchor: long.length }, scrollIntoView: true });
  // jsdom lays nothing out; the editor then draws the part the caret is in.
  const drawn = () => [...view.dom.querySelectorAll('.cm-line[data-num]')].map((l) => [l.textContent, l.dataset.num]);
  assert.ok(!view.dom.querySelector('.cm-content').textContent.includes('# One'), 'the first heading is off screen');
  assert.deepEqual(drawn(), [['## Two', '1.1'], ['## Three', '1.2']]);
  view.destroy();
});

test('with numbering on, every export numbers its headings as the editor does', async () => {
  const { window } = new JSDOM('<!doctype html><html><body><article id="print"></article></body></html>');
  const purifier = makePurifier(window);
  const texts = (root) => [...root.querySelectorAll('h1, h2, h3, h4')].map((h) => h.textContent);
  const want = ['1. Tools', '1.1 Editors', '1.2 Quoted', '1.2.1 Small ones', 'Tiny', '2. Notes'];

  const html = (numbered) => new JSDOM(exportHTML(DOC, {}, { purifier, numbered }).html).window.document;
  assert.deepEqual(texts(html(true)), want);
  assert.deepEqual(texts(html(false)), want.map((t) => t.replace(/^[\d.]+ /, '')));

  const box = window.document.getElementById('print');
  const answer = enterPrint(window.document.documentElement, box, DOC, {}, { purifier, numbered: true });
  assert.deepEqual(texts(box), want);
  // The outline finds each heading in the printed text by what it shows.
  assert.deepEqual(answer.headings.map((h) => h.text), want);

  const word = async (numbered) => {
    const zip = await JSZip.loadAsync(Buffer.from(await exportDocx(DOC, {}, { numbered }), 'base64'));
    const xml = await zip.file('word/document.xml').async('string');
    return [...xml.matchAll(/<w:p>(?:(?!<\/w:p>).)*?<w:pStyle w:val="Heading\d"\/>(.*?)<\/w:p>/gs)]
      .map((m) => [...m[1].matchAll(/<w:t[^>]*>([^<]*)<\/w:t>/g)].map((t) => t[1]).join(''));
  };
  assert.deepEqual(await word(true), want);
  assert.deepEqual(await word(false), want.map((t) => t.replace(/^[\d.]+ /, '')));
});

// What the exports take for headings, as [level, first line of its text].
function exportHeadings(text) {
  const { window } = new JSDOM('<!doctype html><html><body></body></html>');
  const { headings } = renderMarkdown(text, { purifier: makePurifier(window) });
  return headings.map((h) => [h.level, h.text.split('\n')[0].trim()]);
}

// What the editor's scan takes for headings, in the same form: the words
// of the line it numbers.
function scannedHeadings(text) {
  const doc = Text.of(text.split('\n'));
  const { at, level } = indexHeadings(doc);
  return at.map((pos, i) =>
    [level[i], doc.lineAt(pos).text.replace(/^\s*(?:(?:>|[-+*]|\d+[.)])\s*)*#*\s*/, '').replace(/[\s#]*$/, '')]);
}

test('the editor finds the headings the exports number, whatever block they are in', () => {
  const cases = [
    '# One\n\nText\n\n## Two ##\n\n###### Six\n\n####### seven is none\n\n#hashtag is none',
    'Setext one\n===\n\nSetext two\n---\n\nTwo lines\nof title\n===',
    '```\n# code\n```\n\n~~~~\n# code\n~~~\n# still code\n~~~~\n\n# After',
    '```js\n# code\n\n# more code\n',
    '    # indented code\n\n# Real\n    # continuation',
    'Para\n    # continuation\n\n---\n\n***\n\n- - -\n# H',
    '<!--\n# commented out\n-->\n\n# Kept\n\n<!-- pagebreak -->\n# Next',
    '<pre>\n# pre\n\n# still pre\n</pre>\n\n# Out',
    '> # Quoted\n\n- # Listed\n\n1. ## Ordered\n\n> - ### Both',
    '- item\nlazy\n---\n\n> quote\n===\n\nText\n- item\n===',
    'Text\n2. not a list\n---\n\nText\n1. a list\n---',
    '---\ntitle: front matter\n---\n\n# Body',
    '# Mixed\nText\n## Straight after\n=== not setext\n\n\tTabbed code\n\n  ## Indented by two',
  ];
  for (const text of cases) assert.deepEqual(scannedHeadings(text), exportHeadings(text), text);
});

// A small random generator, the same every run.
function random(seed) {
  let s = seed >>> 0;
  return () => { s = (s * 1664525 + 1013904223) >>> 0; return s / 2 ** 32; };
}

test('after any edit the heading index equals a fresh scan of the new text', () => {
  const pieces = ['# H', '## Sub', 'Text', 'More text', '', '', '===', '---', '```', '~~~', '    code',
    '- item', '> quote', '<!--', '-->', '1. one', '\tx'];
  const rnd = random(43);
  const pick = (list) => list[Math.floor(rnd() * list.length)];
  for (let round = 0; round < 60; round++) {
    const lines = Array.from({ length: 40 }, () => pick(pieces));
    let state = EditorState.create({ doc: lines.join('\n'), extensions: [] });
    let index = indexHeadings(state.doc);
    for (let step = 0; step < 30; step++) {
      const len = state.doc.length;
      const from = Math.floor(rnd() * (len + 1));
      const to = Math.min(len, from + Math.floor(rnd() * 12));
      const insert = rnd() < 0.5 ? pick(pieces) + (rnd() < 0.7 ? '\n' : '') : pick(['', '\n', '#', '`', '=', 'a', '\n\n']);
      // Two changes in one transaction now and then, as a replace does.
      const changes = [{ from, to, insert }];
      if (rnd() < 0.2 && from > 3) changes.unshift({ from: 0, to: 1, insert: pick(['', '#', '\n']) });
      const tr = state.update({ changes });
      index = updateHeadings(index, tr);
      state = tr.state;
      const fresh = indexHeadings(state.doc);
      assert.deepEqual(index, fresh, `round ${round} step ${step}: ${JSON.stringify(state.doc.toString())}`);
    }
  }
});

test('a large document parsed only around its end numbers its last headings over the whole text', () => {
  // Far more than the size from which only a window around the view is
  // parsed, with every chapter's heading counted before the one on show.
  const chapter = (n) => `# Chapter ${n}\n\n${'Words of the chapter. '.repeat(40)}\n\n## Scene\n\nMore words.\n\n`;
  const parts = [];
  let n = 0;
  for (let size = 0; size < LARGE_DOC + 200_000; n++) { const c = chapter(n + 1); parts.push(c); size += c.length; }
  const text = parts.join('') + '# The end\n';
  installDOM();
  const parent = document.createElement('div');
  document.body.append(parent);
  const md = windowedMarkdown(markdown({ base: markdownLanguage }));
  const view = new EditorView({
    state: EditorState.create({ doc: text, selection: { anchor: text.length }, extensions: [md.extension, headingNumbers()] }),
    parent,
  });
  view.dispatch({ effects: EditorView.scrollIntoView(text.length) });
  const drawn = [...view.dom.querySelectorAll('.cm-line[data-num]')].map((l) => [l.textContent, l.dataset.num]);
  assert.deepEqual(drawn.slice(-3), [[`# Chapter ${n}`, `${n}.`], ['## Scene', `${n}.1`], ['# The end', `${n + 1}.`]]);
  view.destroy();
});
