import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import JSZip from 'jszip';
import { exportHTML, exportBody, exportDocument, KATEX_MARKER } from '../src/export/html.js';
import { cleanInSteps } from '../src/export/clean.js';
import { pieces } from '../src/export/pieces.js';
import { exportDocx } from '../src/export/docx.js';
import { enterPrint, leavePrint, planPrint, layPart, markLinks } from '../src/export/print.js';
import { splitFootnotes } from '../src/export/footnotes.js';
import { textPieces } from '../src/exporting.js';
import { Text } from '@codemirror/state';
import { imageInfo, localImagePath } from '../src/export/images.js';
import { makePurifier, PURIFY_CONFIG } from '../src/render.js';
import katex from 'katex';

const { window } = new JSDOM('<!doctype html><body></body>');
const purifier = makePurifier(window);
const DOC_PATH = '/w/notes/report.md';

// One document with every construct the exports know.
const FIXTURE = `# Report *One*

Intro with **bold**, _em_, ~~gone~~, \`code\`, ==mark==, [site](https://example.com/a?b=1), [rel](other.md), $E=mc^2$ and a note[^n].

## Lists

1. first
2. second
   - inner

Between.

1. again

- [x] done

| Name | Value |
|:-----|------:|
| a    | 1     |

> A quote

\`\`\`js
let x = 1;
<!-- pagebreak -->
\`\`\`

$$
\\int_0^1 x\\,dx
$$

---

![Pic](assets/p.png)
![Remote](https://example.com/r.png)

<!-- pagebreak -->

### Third <em>level</em>

<script>window.pwned = 1</script>
<img src="x.png" onerror="alert(1)">
<a href="javascript:alert(1)">bad</a> <iframe src="https://evil.example"></iframe>

[^n]: The note text.
`;

// A 1 × 1 PNG.
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';

function parse(html) {
  return new JSDOM(html).window.document;
}

test('the HTML export is one complete, clean document with the style marker', () => {
  const { html } = exportHTML(FIXTURE, {}, { docPath: DOC_PATH, title: 'Report One', purifier });
  assert.match(html, /^<!doctype html>\s*<html lang="en">/i);
  assert.match(html, /<\/html>\s*$/);
  const head = html.slice(0, html.indexOf('</head>'));
  assert.equal(html.split(KATEX_MARKER).length - 1, 1);
  assert.ok(head.includes(KATEX_MARKER), 'the marker stands in the head');
  const doc = parse(html);
  assert.equal(doc.title, 'Report One');
  assert.equal(doc.querySelector('h1').textContent, 'Report One');
  assert.equal(doc.querySelectorAll('article > ol > li').length, 3);
  // The note: a numbered reference in the text, the note at the end, each
  // linking to the other.
  const ref = doc.querySelector('sup.fn-ref a');
  assert.equal(ref.textContent, '1');
  const note = doc.querySelector(ref.getAttribute('href'));
  assert.equal(note.closest('section.footnotes') !== null, true);
  assert.match(note.textContent, /The note text\./);
  assert.equal(doc.querySelector(note.querySelector('a.fn-back').getAttribute('href')), ref);
  assert.doesNotMatch(doc.body.textContent, /\[\^n\]/);
  assert.ok(doc.querySelector('table th') && doc.querySelector('blockquote') && doc.querySelector('pre code'));
  assert.equal(doc.querySelector('a[href^="https://example.com"]').textContent, 'site');
  // Math is typeset into the file (no page left to do it), both kinds.
  assert.equal(doc.querySelectorAll('.katex').length, 2);
  assert.equal(doc.querySelectorAll('.katex-display').length, 1);
  assert.equal(doc.querySelectorAll('[data-tex]').length, 0);
  assert.match(doc.querySelector('.katex annotation').textContent, /E=mc\^2/);
  // Local pictures stay references for the native side to inline.
  assert.equal(doc.querySelector('img[alt="Pic"]').getAttribute('src'), 'oq-img://local/w/notes/assets/p.png');
  // Hostile HTML in the text is gone; the only style is the export's own.
  assert.doesNotMatch(html, /<script|onerror|javascript:|<iframe/i);
  assert.equal(doc.querySelectorAll('style').length, 1);
});

test('the HTML export honours width and padding, and only as numbers', () => {
  const style = (o) => parse(exportHTML('text', o, { purifier }).html).querySelector('style').textContent;
  const cases = [
    [{ width: 860, pad: 64 }, /body\{margin:0;width:860px;box-sizing:border-box;padding:64px;\}/],
    [{}, /max-width:760px/],
    [null, /max-width:760px/],
    [{ width: '860px;}body{display:none', pad: -3 }, /max-width:760px;padding:48px 24px/],
  ];
  for (const [o, expected] of cases) assert.match(style(o), expected, JSON.stringify(o));
  assert.doesNotMatch(style({ width: '1;}x{' }), /display:none|x\{/);
});

// The export cleans a long body a few nodes at a time, away from the keys:
// the result must be what cleaning it at once gives, whatever HTML the
// document holds and wherever a group of nodes ends.
test('the HTML body cleaned in steps is the body cleaned at once', async () => {
  const many = Array.from({ length: 40 }, (_, i) => `<p>para ${i} <a href="javascript:x()">l</a></p>`).join('\n');
  const bodies = [
    ['the fixture', exportBody(FIXTURE, { docPath: DOC_PATH })],
    ['more nodes than a group', many],
    ['an element left open across blocks', '<div class="x" onclick="y()">\n<p>one</p>\n<p>two</p>\n' + many + '\n</div>\n<p>after</p>'],
    ['text in a table is put before it', '<table><tr><td>cell</td></tr>stray <b>text</b><script>x()</script></table><p>then</p>'],
    // (A noscript element parses as the page parses it only in a browser:
    // the program's own test of the export has one.)
    ['a style swallows what follows', '<p>a</p><style>p{}</style><p>b</p><style><img src=x onerror=alert(1)></style><p>c</p>'],
    ['svg and math content', '<svg><script>x()</script><a href="javascript:1"><text>t</text></a></svg><math><mi>x</mi><style><img src=x onerror=y()></style></math>'],
    ['white space ahead', '\n\n  <p>lead</p>'],
    ['nothing', ''],
  ];
  for (const [what, body] of bodies) {
    const steps = await cleanInSteps(body, { win: window, step: Infinity, pause: async () => {} });
    assert.equal(steps, purifier.sanitize(body, PURIFY_CONFIG), what);
  }
  // The two steps of the worker give the export made at once.
  const env = { docPath: DOC_PATH, title: 'Report One', purifier };
  const clean = await cleanInSteps(exportBody(FIXTURE, env), { win: window, step: Infinity, pause: async () => {} });
  assert.equal(exportDocument(clean, { width: 860 }, env).html, exportHTML(FIXTURE, { width: 860 }, env).html);
});

test('texts pass to the worker in pieces that keep every character whole', () => {
  const text = 'ab😀cd😀😀e';
  // The editor's document gives its text through sliceString.
  const doc = { length: text.length, sliceString: (from, to) => text.slice(from, to) };
  for (const [what, source] of [['a string', text], ["the editor's document", doc]]) {
    for (const step of [1, 2, 3, 4, 100]) {
      const got = [...pieces(source, step)];
      assert.equal(got.join(''), text, `${what}, ${step}`);
      for (const piece of got) assert.ok(piece.length && !/[\ud800-\udbff]$|^[\udc00-\udfff]/.test(piece), `${what}, ${step}: ${JSON.stringify(got)}`);
    }
  }
  // A list of small strings is gathered into pieces of about a step.
  assert.deepEqual([...pieces(['a', 'bc', 'd', 'efg', 'h'], 3)], ['abc', 'defg', 'h']);
  assert.deepEqual([...pieces('', 4)], []);
});

async function unzip(b64) {
  assert.match(b64, /^[A-Za-z0-9+/]+=*$/, 'plain base64');
  const zip = await JSZip.loadAsync(Buffer.from(b64, 'base64'));
  const read = async (name) => zip.file(name)?.async('string') ?? null;
  return { zip, read };
}

test('the Word export keeps headings, lists, tables, links, footnotes and pictures as Word structure', async () => {
  const asked = [];
  const readImage = async (path) => { asked.push(path); return { b64: PNG, mime: 'image/png' }; };
  const b64 = await exportDocx(FIXTURE, { paper: 'a4', footer: true }, { docPath: DOC_PATH, title: 'Report One', readImage });
  const { zip, read } = await unzip(b64);
  const xml = await read('word/document.xml');
  for (const style of ['Heading1', 'Heading2', 'Heading3']) assert.match(xml, new RegExp(`<w:pStyle w:val="${style}"/>`));
  // Emphasis and code as run properties.
  assert.match(xml, /<w:b\/>.*?bold/s);
  assert.match(xml, /<w:i\/>.*?>em</s);
  assert.match(xml, /<w:strike\/>.*?gone/s);
  assert.match(xml, /<w:highlight w:val="yellow"\/>.*?mark/s);
  assert.match(xml, /w:ascii="Consolas".*?let x = 1;/s);
  // Lists: numbered paragraphs; the second ordered list starts again.
  const numbered = [...xml.matchAll(/<w:numId w:val="(\d+)"\/>/g)].map((m) => m[1]);
  assert.ok(numbered.length >= 5, 'every list item is numbered');
  const olIds = new Set([...xml.matchAll(/<w:p>(?:(?!<\/w:p>).)*?<w:numId w:val="(\d+)"\/>(?:(?!<\/w:p>).)*?(first|second|again)/gs)].map((m) => `${m[2]}:${m[1]}`));
  const idOf = (w) => [...olIds].find((s) => s.startsWith(`${w}:`)).split(':')[1];
  assert.equal(idOf('first'), idOf('second'));
  assert.notEqual(idOf('first'), idOf('again'));
  assert.match(await read('word/numbering.xml'), /w:val="decimal"/);
  // A table with a header row.
  assert.match(xml, /<w:tbl>.*<w:tblHeader\/>.*Name.*Value.*<\/w:tbl>/s);
  // An external link through a relationship.
  const rels = await read('word/_rels/document.xml.rels');
  const link = /<w:hyperlink[^>]*r:id="([^"]+)"/.exec(xml);
  assert.ok(link, 'a hyperlink');
  assert.match(rels, new RegExp(`Id="${link[1]}"[^>]*Target="https://example.com/a\\?b=1"|Target="https://example.com/a\\?b=1"[^>]*Id="${link[1]}"`));
  assert.ok(!/javascript:|<script|pwned/.test(xml), 'nothing of the hostile HTML');
  // The footnote.
  assert.match(xml, /<w:footnoteReference w:id="1"\/>/);
  assert.match(await read('word/footnotes.xml'), /The note text\./);
  assert.doesNotMatch(xml, /\[\^n\]/);
  // The local picture was read through the bridge and embedded; the remote
  // one stays its alt text.
  assert.deepEqual(asked, ['/w/notes/assets/p.png']);
  assert.ok(Object.keys(zip.files).some((f) => /^word\/media\/.+\.png$/.test(f)), 'picture in the package');
  assert.match(rels, /relationships\/image"/);
  assert.match(xml, /\[Remote\]/);
  // Math as readable text; the page break line as a Word page break.
  assert.match(xml, /E=mc\^2/);
  assert.match(xml, /\\int_0\^1/);
  assert.match(xml, /<w:br w:type="page"\/>/);
  // A4 with page numbers in the footer.
  assert.match(xml, /<w:pgSz w:w="11906" w:h="16838"/);
  assert.match(await read('word/footer1.xml'), /PAGE/);
});

test('the Word export follows the paper and footer options and survives missing pictures', async () => {
  const b64 = await exportDocx('![Gone](gone.png)\n\n![Bad](bad.png)\n', { paper: 'letter', footer: false }, {
    docPath: DOC_PATH,
    readImage: async (path) => (path.endsWith('bad.png') ? { b64: 'bm90IGEgcGljdHVyZQ==', mime: 'image/png' } : null),
  });
  const { zip, read } = await unzip(b64);
  const xml = await read('word/document.xml');
  assert.match(xml, /<w:pgSz w:w="12240" w:h="15840"/);
  assert.equal(zip.file('word/footer1.xml'), null);
  assert.match(xml, /\[Gone\].*\[Bad\]/s);
  // Without a picture reader, and for an empty text, still a valid document.
  const empty = await unzip(await exportDocx('', {}, {}));
  assert.match(await empty.read('word/document.xml'), /<w:body>/);
});

test('the Word export takes an SVG picture as SVG with its drawing beside it, or its alt text', async () => {
  const svg = Buffer.from('<svg xmlns="http://www.w3.org/2000/svg" width="120" height="60"><rect width="120" height="60"/></svg>').toString('base64');
  const asked = [];
  const readImage = async (path, how) => {
    asked.push([path, how]);
    if (path.endsWith('chart.svg')) return { b64: svg, mime: 'image/svg+xml', png: PNG, width: 1200, height: 600 };
    return { b64: svg, mime: 'image/svg+xml' };
  };
  const { zip, read } = await unzip(await exportDocx('![Chart](chart.svg)\n\n![Plain](plain.svg)\n', {}, { docPath: DOC_PATH, readImage }));
  // Each picture is asked for with the width of its drawing: twice the text column.
  assert.deepEqual(asked, [['/w/notes/chart.svg', { drawWidth: 1200 }], ['/w/notes/plain.svg', { drawWidth: 1200 }]]);
  const media = Object.keys(zip.files).filter((f) => f.startsWith('word/media/')).map((f) => f.split('.').pop()).sort();
  assert.deepEqual(media, ['png', 'svg']);
  const xml = await read('word/document.xml');
  // The drawing is the picture every reader shows; the SVG rides along in
  // the extension Word reads.
  assert.match(xml, /<a:blip r:embed="[^"]+"[^>]*>.*<asvg:svgBlip [^>]*r:embed="[^"]+"/s);
  assert.match(xml, /a:ext uri="\{96DAC541-7B7A-43D3-8B79-37D633B846F1\}"/);
  // Shown at the text column's width (600 pixels at 96 per inch), its own shape kept.
  assert.match(xml, /<wp:extent cx="5715000" cy="2857500"\/>/);
  // Without a drawing the picture is its alt text, as for any picture Word cannot take.
  assert.match(xml, /\[Plain\]/);
  assert.doesNotMatch(xml, /\[Chart\]/);
});

test('print layout answers the headings and follows the options until endprint', () => {
  const dom = new JSDOM('<!doctype html><html><body><article id="print"></article></body></html>');
  const root = dom.window.document.documentElement;
  const box = dom.window.document.getElementById('print');
  const answer = enterPrint(root, box, FIXTURE, { paper: 'letter', h1break: true, hrbreak: false },
    { docPath: DOC_PATH, purifier: makePurifier(dom.window) });
  assert.deepEqual(answer, {
    title: 'Report One',
    headings: [
      { text: 'Report One', level: 1, title: 'Report One' },
      { text: 'Lists', level: 2, title: 'Lists' },
      { text: 'Third level', level: 3, title: 'Third level' },
    ],
  });
  assert.ok(root.classList.contains('printing'));
  assert.ok(root.classList.contains('print-h1break'));
  assert.ok(!root.classList.contains('print-hrbreak'));
  assert.equal(root.style.getPropertyValue('--print-column'), '484pt');
  // The page-break line breaks; the same line inside code is only text.
  assert.equal(box.querySelectorAll('.pagebreak').length, 1);
  assert.match(box.querySelector('pre').textContent, /<!-- pagebreak -->/);
  assert.equal(box.querySelectorAll('script, iframe').length, 0);

  leavePrint(root, box);
  assert.ok(!root.classList.contains('printing') && !root.classList.contains('print-h1break'));
  assert.equal(box.childNodes.length, 0);

  // No heading and no file: no title, so the native side names it.
  const bare = enterPrint(root, box, 'just text', {}, { purifier: makePurifier(dom.window) });
  assert.deepEqual(bare, { headings: [] });
  assert.equal(root.style.getPropertyValue('--print-column'), '467.28pt');
});

test('a long document prints in parts cut before top headings, its links told apart by their ink', () => {
  const dom = new JSDOM('<!doctype html><html><body><article id="print"></article></body></html>');
  const doc = dom.window.document;
  const box = doc.getElementById('print');
  let text = '# Book\n\nSee [the end](#h-the-end), a note[^1] and [a site](https://example.com/x).\n\n';
  for (let i = 0; i < 40; i++) text += `## Chapter ${i}\n\n${'Words in a paragraph. '.repeat(20)}\n\nMore words.\n\n`;
  text += '## The end\n\nLast.\n\n[^1]: The note.\n';
  const plan = planPrint(doc, text, { purifier: makePurifier(dom.window), partChars: 2000 });
  assert.equal(plan.title, 'Book');
  assert.ok(plan.parts.length > 5, `${plan.parts.length} parts`);
  // Every part after the first opens with a chapter's heading; nothing is lost.
  for (const part of plan.parts.slice(1)) assert.match(part, /^<h2/);
  assert.equal((plan.parts.join('').match(/<h2/g) ?? []).length, 41);
  assert.deepEqual(new Set(plan.linked), new Set(['h-the-end', 'fn-1', 'fnref-1']));

  // The first part: the links, each in its own ink; the reference is both a
  // link and the place the note's way back leads to.
  layPart(doc.documentElement, box, plan.parts[0], {});
  const first = markLinks(box, plan.linked);
  assert.deepEqual(first.links.map((l) => l.href), ['#h-the-end', '#fn-1', 'https://example.com/x']);
  assert.equal(new Set(first.links.map((l) => l.ink)).size, 3);
  assert.ok(first.links.every((l) => /^[0-9a-f]{6}$/.test(l.ink) && l.ink !== '2d5fa8'));
  assert.deepEqual(first.targets, [{ ink: first.links[1].ink, id: 'fnref-1' }]);
  // The last part: the heading and the note are targets in shades of the text's ink.
  layPart(doc.documentElement, box, plan.parts.at(-1), {});
  const last = markLinks(box, plan.linked);
  assert.deepEqual(last.targets.map((t) => t.id).sort(), ['fn-1', 'h-the-end']);
  assert.ok(last.targets.every((t) => t.ink !== '1f2023'));
  assert.equal(last.links.map((l) => l.href).join(), '#fnref-1');
});

test('link inks: never a colour of the document, on the words a target shows, never one ink twice', () => {
  const dom = new JSDOM('<!doctype html><html><body><article id="print"></article></body></html>');
  const doc = dom.window.document;
  const box = doc.getElementById('print');
  const colour = (el) => dom.window.getComputedStyle(el).color;
  // The first link's shade, written by the document itself (a coloured
  // formula sets its colour this way); and a note whose words a quote
  // draws in a colour of its own; the second link's shade, from a style
  // sheet of the document's.
  box.innerHTML = '<style>.tint { color: rgb(40, 89, 162) }</style>' +
    '<p><span id="own" style="color: rgb(39, 89, 162)">own words</span> <em id="sheet" class="tint">sheet</em> ' +
    '<a href="https://example.com/a">a link</a> <a href="#fn-1">1</a></p>' +
    '<ol><li id="fn-1"><blockquote style="color: rgb(92, 94, 99)"><p>Quoted note.</p></blockquote></li></ol>';
  const { links, targets } = markLinks(box, ['fn-1']);
  assert.equal(links[0].ink, '2759a2');
  assert.equal(links[1].ink, '2859a2');
  assert.notEqual(colour(doc.getElementById('own')), 'rgb(39, 89, 162)');
  assert.notEqual(colour(doc.getElementById('sheet')), 'rgb(40, 89, 162)');
  assert.equal(targets.length, 1);
  const words = [...box.querySelectorAll('p')].at(-1).firstChild;
  assert.equal(words.textContent, 'Quoted note.');
  const [r, g, b] = colour(words).match(/\d+/g).map(Number);
  assert.equal(targets[0].ink, [r, g, b].map((v) => v.toString(16).padStart(2, '0')).join(''));

  // More links than shades: each ink is handed out once at most.
  box.innerHTML = '<p>' + '<a href="https://example.com/">x</a> '.repeat(2300) + '</p>';
  const many = markLinks(box, []).links;
  assert.ok(many.length > 2000 && many.length < 2300, `${many.length}`);
  assert.equal(new Set(many.map((l) => l.ink)).size, many.length);
  assert.ok(!many.some((l) => l.ink === '2d5fa8'));
});

test('footnote definitions leave the text, except inside code', () => {
  const { body, notes } = splitFootnotes('A[^1] B[^x].\n\n[^1]: One\n    more\n[^x]: Ex\n\n```\n[^2]: code\n```\n');
  assert.deepEqual([...notes], [['1', 'One\nmore'], ['x', 'Ex']]);
  assert.equal(body, 'A[^1] B[^x].\n\n\n```\n[^2]: code\n```\n');
});

test('picture headers give type and size; references resolve to files', () => {
  const bytes = (...b) => Uint8Array.from(b);
  const png = Uint8Array.from(Buffer.from(PNG, 'base64'));
  const gif = bytes(0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x20, 0x00, 0x10, 0x00);
  const jpeg = bytes(0xff, 0xd8, 0xff, 0xe0, 0x00, 0x04, 0x00, 0x00, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x00, 0x30, 0x00, 0x40, 0x03, 0, 0, 0, 0);
  const bmp = new Uint8Array(26); bmp.set([0x42, 0x4d]); bmp.set([5, 0, 0, 0, 0xfd, 0xff, 0xff, 0xff], 18);
  const cases = [
    [png, { type: 'png', width: 1, height: 1 }],
    [gif, { type: 'gif', width: 32, height: 16 }],
    [jpeg, { type: 'jpg', width: 64, height: 48 }],
    [bmp, { type: 'bmp', width: 5, height: 3 }],
    [bytes(1, 2, 3), null],
  ];
  for (const [b, expected] of cases) assert.deepEqual(imageInfo(b), expected);
  assert.equal(localImagePath('assets/My%20Pic.png', '/w/a.md'), '/w/assets/My Pic.png');
  assert.equal(localImagePath('file:///x/y%20z.png', ''), '/x/y z.png');
  assert.equal(localImagePath('https://example.com/p.png', '/w/a.md'), null);
  assert.equal(localImagePath('data:image/png;base64,AAAA', '/w/a.md'), null);
});

test('print layout: math in a heading, page breaks only where Markdown reads HTML, an empty text', () => {
  const dom = new JSDOM('<!doctype html><html><body><article id="print"></article></body></html>');
  const root = dom.window.document.documentElement;
  const box = dom.window.document.getElementById('print');
  // KaTeX's own markup, hidden MathML copy and all, as the page sets it.
  const typeset = (b) => {
    for (const el of b.querySelectorAll('.oq-math')) el.innerHTML = katex.renderToString(el.getAttribute('data-tex'));
  };
  const text = [
    '# Energy $E=mc^2$ rule', '', '## $x^2$', '', 'Para.', '',
    '    indented code', '    <!-- pagebreak -->', '',
    '- item', '', '  <!-- pagebreak -->', '',
    '<!-- pagebreak -->', '',
    '```', '<!-- pagebreak -->', '```', '',
  ].join('\n');
  const answer = enterPrint(root, box, text, {}, { purifier: makePurifier(dom.window), typeset });
  assert.deepEqual(answer.headings, [
    // Found by its words; named with its math as TeX.
    { text: 'Energy', level: 1, title: 'Energy E=mc^2 rule' },
    { text: 'x2', level: 2, title: 'x^2' },
  ]);
  // The list item's line and the top-level one break; code stays text.
  assert.equal(box.querySelectorAll('.pagebreak').length, 2);
  assert.equal(box.querySelectorAll('li .pagebreak').length, 1);
  assert.match(box.querySelector('pre').textContent, /indented code\n<!-- pagebreak -->/);
  leavePrint(root, box);

  // An empty document prints one blank page, not none.
  enterPrint(root, box, '  \n', {}, { purifier: makePurifier(dom.window) });
  assert.equal(box.children.length, 1);
});

test('the Word export lays right-to-left paragraphs out from the right and writes no script text', async () => {
  const text = 'مرحبا بالعالم\n\nPlain words <svg><script>alert("pwned")</script><text>drawn</text></svg> end.\n\n# שלום\n\n| א | b |\n|---|---|\n| ב | c |\n';
  const { read } = await unzip(await exportDocx(text, {}, {}));
  const xml = await read('word/document.xml');
  const paragraphs = [...xml.matchAll(/<w:p>.*?<\/w:p>/gs)].map((m) => m[0]);
  const bidi = (word) => paragraphs.find((p) => p.includes(word))?.includes('<w:bidi/>');
  assert.equal(bidi('مرحبا'), true);
  assert.equal(bidi('שלום'), true);
  assert.equal(bidi('ב'), true);
  assert.equal(bidi('Plain words'), false);
  assert.equal(bidi('>c<'), false);
  assert.doesNotMatch(xml, /pwned|alert/);
  assert.match(xml, /Plain words.*end\./s);
});

test('a long text is handed over in pieces cut at line ends that make up the whole', () => {
  const cases = [
    ['empty', '', 4],
    ['shorter than a piece', 'one\ntwo', 100],
    ['lines of mixed length, a piece ends on each line end past its size', 'ab\ncdefgh\n\ni\njklmnopq\nr', 4],
    ['a line longer than a piece stays whole', 'x'.repeat(30) + '\nend', 8],
    ['characters of two UTF-16 units are never cut', '\u{1F600}'.repeat(9) + '\n' + '\u{1F600}'.repeat(9), 5],
  ];
  for (const [what, text, size] of cases) {
    const doc = Text.of(text.split('\n'));
    const pieces = textPieces(doc, size);
    assert.ok(pieces.length >= 1, what);
    assert.equal(pieces.map(([from, to]) => doc.sliceString(from, to)).join(''), text, what);
    pieces.forEach(([from, to], i) => {
      assert.equal(from, i ? pieces[i - 1][1] : 0, what);
      if (i < pieces.length - 1) assert.equal(doc.lineAt(to).to, to, `${what}: piece ${i} ends a line`);
      assert.ok(to - from <= size + doc.lineAt(Math.min(from + size, doc.length)).length, what);
    });
  }
  assert.equal(textPieces(Text.of(['ab', 'cd', 'ef']), 2).length, 3);
});
