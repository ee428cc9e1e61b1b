// The HTML export: one complete, self-contained HTML document of the text.
// The native side inlines pictures (file:// and oq-img://local references)
// and puts KaTeX's style sheet where the marker stands, so the file opens
// anywhere without the program.

import katex from 'katex';
import { renderUncleaned, makePurifier, PURIFY_CONFIG, escapeHTML } from '../render.js';

export const KATEX_MARKER = '<!--OQ-KATEX-->';

const ENTITIES = { amp: '&', lt: '<', gt: '>', quot: '"', '#39': "'", apos: "'", nbsp: '\u00a0' };

function decodeAttr(s) {
  return s.replace(/&(amp|lt|gt|quot|#39|apos|nbsp);/g, (_, e) => ENTITIES[e]);
}

// The renderer leaves math as elements carrying their TeX (shown as text
// until it is typeset). The file is not bound by the page's security
// policy, so KaTeX's HTML (with its inline sizes) goes straight in.
// trust:false keeps \href and friends inert.
export function typesetMathHTML(html) {
  return html.replace(/<(span|div) class="oq-math( oq-math-block)?" data-tex="([^"]*)">[^<]*<\/\1>/g,
    (whole, tag, block, tex) => {
      const source = decodeAttr(tex);
      let out;
      try {
        out = katex.renderToString(source, { displayMode: !!block, throwOnError: false, trust: false, strict: 'ignore' });
      } catch {
        out = escapeHTML(source);
      }
      return `<${tag} class="oq-math${block ?? ''}">${out}</${tag}>`;
    });
}

function positive(n) {
  return Number.isFinite(n) && n >= 0 ? Math.round(n) : null;
}

// A light, readable style. With a width the body is exactly that wide (the
// long-image export lays it out in a view of that width); without one the
// text is a centred column.
function styleSheet(width, pad) {
  const body = width != null
    ? `body{margin:0;width:${width}px;box-sizing:border-box;padding:${pad ?? 48}px;}`
    : `body{margin:0 auto;max-width:760px;padding:${pad ?? 48}px 24px;}`;
  return `html{background:#fff;color:#1f2023;}
${body}
body{font:17px/1.7 Georgia,"Noto Serif","Songti SC",serif;word-wrap:break-word;}
h1,h2,h3,h4,h5,h6{font-family:-apple-system,"Helvetica Neue",Arial,"Noto Sans",sans-serif;line-height:1.3;margin:1.4em 0 .6em;}
h1{font-size:1.9em}h2{font-size:1.5em}h3{font-size:1.25em}
a{color:#2d5fa8}
img{max-width:100%}
pre,code{font-family:"SF Mono",Menlo,Consolas,"DejaVu Sans Mono",monospace;font-size:.88em;background:#f4f4f2;border-radius:3px}
code{padding:.1em .3em}
pre{padding:12px 14px;overflow:auto}pre code{padding:0;background:none}
blockquote{margin:1em 0;padding-left:14px;border-left:3px solid #d6d6d2;color:#5c5e63}
blockquote.callout{color:inherit;border-left-color:#3a6fb0;background:#f3f6fb;padding:6px 14px}.callout-title{font-weight:600;color:#3a6fb0;margin:.2em 0}
table{border-collapse:collapse;margin:1em 0}th,td{border:1px solid #d6d6d2;padding:4px 8px}th{background:#f4f4f2}
hr{border:0;border-top:1px solid #d6d6d2;margin:2em 0}
mark{background:#fff0a8}
li.task{list-style:none}
.oq-math-block{margin:1em 0;overflow-x:auto}
nav.toc ul{list-style:none;padding-left:0}
sup.fn-ref{line-height:0}
section.footnotes{font-size:.9em;color:#44464b}section.footnotes hr{margin:2.5em 0 1em}`;
}

// The export in two steps, so that the cleaning between them can happen
// elsewhere: the body as rendered, not clean yet (it holds whatever HTML the
// text holds), and the file around a clean body. env: {docPath,
// calloutTitle, numbered}.
export function exportBody(text, { docPath = '', calloutTitle, numbered = false } = {}) {
  return renderUncleaned(typeof text === 'string' ? text : '', { docPath, calloutTitle, numbered }).html;
}

// clean: the body once cleaned; o: {width, pad} (both optional); env:
// {title, lang}. Math is typeset here, after the cleaning (see
// typesetMathHTML). Answers {html}.
export function exportDocument(clean, o = {}, { title = '', lang = 'en' } = {}) {
  const opts = o && typeof o === 'object' ? o : {};
  const width = positive(opts.width);
  const pad = positive(opts.pad);
  const doc = `<!doctype html>
<html lang="${escapeHTML(lang)}">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHTML(title || 'Untitled')}</title>
${KATEX_MARKER}
<style>
${styleSheet(width, pad)}
</style>
</head>
<body>
<article>
${typesetMathHTML(clean)}
</article>
</body>
</html>
`;
  return { html: doc };
}

// Both steps at once. text: the Markdown; o: {width, pad} (both optional);
// env: {docPath, title, lang, purifier, calloutTitle, numbered}. Answers
// {html}.
export function exportHTML(text, o = {}, { purifier, ...env } = {}) {
  const purify = purifier ?? makePurifier();
  return exportDocument(purify.sanitize(exportBody(text, env), PURIFY_CONFIG), o, env);
}
