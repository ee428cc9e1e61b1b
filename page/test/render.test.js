import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { renderMarkdown, makePurifier, imageURL } from '../src/render.js';

const { window } = new JSDOM('<!doctype html><body></body>');
const purifier = makePurifier(window);
const render = (md, docPath = '/w/notes/a.md') => renderMarkdown(md, { docPath, purifier }).html;

test('hostile Markdown loses everything that could run', () => {
  const cases = [
    ['<script>alert(1)</script>', /<script/i],
    ['<img src="x.png" onerror="alert(1)">', /onerror/i],
    ['[click](javascript:alert(1))', /href="javascript:/i],
    ['<a href="javascript:alert(1)">x</a>', /javascript:/i],
    ['<a href="  JaVaScRiPt:alert(1)">x</a>', /javascript:/i],
    ['<iframe src="https://example.com"></iframe>', /<iframe/i],
    ['<object data="x.swf"></object><embed src="x">', /<object|<embed/i],
    ['<svg><script>alert(1)</script></svg>', /<script/i],
    ['<div style="position:fixed;inset:0">x</div>', /style=/i],
    ['<form action="https://evil"><button>go</button></form>', /<form/i],
    ['<a href="data:text/html;base64,PHNjcmlwdD4=">x</a>', /data:text/i],
    ['<base href="https://evil/">', /<base/i],
    ['<meta http-equiv="refresh" content="0;url=https://evil">', /<meta/i],
    ['![x](javascript:alert(1))', /src="javascript:/i],
  ];
  for (const [md, bad] of cases) {
    const html = render(md);
    assert.doesNotMatch(html, bad, `${md} → ${html}`);
  }
});

test('ordinary Markdown and safe links survive', () => {
  const html = render('# Title\n\n**bold** and [site](https://example.com) and <mark>m</mark> ==hl==\n\n- [x] done\n- [ ] open\n');
  assert.match(html, /<h1 dir="auto" id="h-title">Title<\/h1>/);
  assert.match(html, /<strong>bold<\/strong>/);
  assert.match(html, /href="https:\/\/example.com"/);
  assert.match(html, /<mark>hl<\/mark>/);
  assert.match(html, /type="checkbox"[^>]*checked/);
  assert.match(render('[mail](mailto:a@b.c) [rel](other.md) [frag](#title)'), /mailto:a@b.c.*other\.md.*#title/s);
});

test('pictures beside the document are shown through the picture scheme', () => {
  assert.equal(imageURL('assets/My Pic.png', '/w/notes/a.md'), 'oq-img://local/w/notes/assets/My%20Pic.png');
  assert.equal(imageURL('../img/x.png', '/w/notes/a.md'), 'oq-img://local/w/img/x.png');
  assert.equal(imageURL('/abs/y.jpg', ''), 'oq-img://local/abs/y.jpg');
  assert.equal(imageURL('https://example.com/z.png', '/w/a.md'), 'https://example.com/z.png');
  assert.match(render('![p](assets/p.png)'), /src="oq-img:\/\/local\/w\/notes\/assets\/p.png"/);
});

test('math is left as TeX for typesetting, never as markup, and reads as TeX until it is typeset', () => {
  const html = render('Inline $a<b$ and\n\n$$\n\\frac{1}{2}<img src=x onerror=alert(1)>\n$$\n');
  const box = window.document.createElement('div');
  box.innerHTML = html;
  for (const [sel, tex] of [['span.oq-math', 'a<b'], ['div.oq-math-block', '\\frac{1}{2}<img src=x onerror=alert(1)>']]) {
    assert.equal(box.querySelector(sel).getAttribute('data-tex'), tex);
    assert.equal(box.querySelector(sel).textContent, tex);
  }
  assert.equal(box.querySelector('img'), null);
  assert.doesNotMatch(render('costs $5 and $6'), /oq-math/);
});

test('[TOC] lists the headings', () => {
  const html = render('[TOC]\n\n# One\n\n## Two\n');
  assert.match(html, /<nav class="toc">.*href="#h-one".*href="#h-two"/s);
});

test('a quote opening with [!KIND] is a callout with a title; other quotes stay quotes', () => {
  const zh = (kind) => ({ note: '注意' })[kind];
  const note = renderMarkdown('> [!NOTE]\n> What you see is the writing.\n', { purifier, calloutTitle: zh }).html;
  assert.match(note, /<blockquote class="callout callout-note">\s*<p class="callout-title">注意<\/p>\s*<p dir="auto">What you see is the writing.<\/p>/);
  assert.doesNotMatch(note, /\[!NOTE\]/);

  const cases = [
    // [markdown, callout class or null, text that must remain]
    ['> [!warning]\n> Careful.', 'callout-warning', 'Careful.'],
    ['> [!TIP]\n>\n> Later paragraph.', 'callout-tip', 'Later paragraph.'],
    ['> [!NOTE] inline text', null, '[!NOTE] inline text'],
    ['> [!NOTES]\n> x', null, '[!NOTES]'],
    ['> plain quote', null, 'plain quote'],
  ];
  for (const [md, cls, keep] of cases) {
    const html = render(md);
    if (cls) assert.match(html, new RegExp(`class="callout ${cls}"`), md);
    else assert.doesNotMatch(html, /callout/, md);
    assert.ok(html.includes(keep), md);
  }
  // Without words for the kind, the kind itself is the title.
  assert.match(render('> [!CAUTION]\n> Hot.'), /<p class="callout-title">Caution<\/p>/);
});

test('table columns keep their alignment and each block finds its own direction', () => {
  const box = window.document.createElement('div');
  box.innerHTML = render('| a | b | c | d |\n|:--|--:|:-:|---|\n| 1 | 2 | 3 | 4 |\n\nمرحبا بالعالم\n\nPlain words.\n\n- عنصر\n');
  const align = (sel) => [...box.querySelectorAll(sel)].map((c) => c.getAttribute('align'));
  assert.deepEqual(align('th'), ['left', 'right', 'center', null]);
  assert.deepEqual(align('td'), ['left', 'right', 'center', null]);
  // The sanitiser still takes every style away.
  assert.equal(box.querySelectorAll('[style]').length, 0);
  for (const el of box.querySelectorAll('p, li, th, td')) assert.equal(el.getAttribute('dir'), 'auto', el.outerHTML);
});
