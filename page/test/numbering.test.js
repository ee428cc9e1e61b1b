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
import { editorView } from './support/view_dom.js';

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
