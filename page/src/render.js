// Markdown to safe HTML for the read view (and anything else that shows
// rendered text). markdown-it parses; KaTeX typesets math; DOMPurify cleans
// every piece of HTML before it reaches the page, since a document may hold
// any HTML at all.

import MarkdownIt from 'markdown-it';
import DOMPurify from 'dompurify';
import { splitFootnotes } from './export/footnotes.js';
import { imageURL } from './image_url.js';
import { katex } from './lazy.js';
import { headingCounter } from './numbering.js';

export { imageURL };

const SAFE_URL = /^(?:(?:https?|mailto|oq-img):|data:image\/(?:png|jpe?g|gif|webp);|#|[^a-z:]*$|[^:/?#]*(?:[/?#]|$))/i;

function mathInline(state, silent) {
  const src = state.src;
  const start = state.pos;
  if (src[start] !== '$' || src[start + 1] === '$') return false;
  if (/\s/.test(src[start + 1] ?? ' ')) return false;
  let end = start + 1;
  while ((end = src.indexOf('$', end)) !== -1) {
    if (src[end - 1] !== '\\' && !/\s/.test(src[end - 1])) break;
    end++;
  }
  if (end === -1 || end === start + 1) return false;
  if (/\d/.test(src[end + 1] ?? '')) return false;
  if (!silent) {
    const token = state.push('math_inline', 'math', 0);
    token.content = src.slice(start + 1, end);
  }
  state.pos = end + 1;
  return true;
}

function mathBlock(state, startLine, endLine, silent) {
  let pos = state.bMarks[startLine] + state.tShift[startLine];
  let max = state.eMarks[startLine];
  if (state.src.slice(pos, pos + 2) !== '$$') return false;
  const firstRest = state.src.slice(pos + 2, max);
  if (silent) return true;
  let content = '';
  let line = startLine;
  let done = false;
  if (firstRest.trim().endsWith('$$') && firstRest.trim().length > 2) {
    content = firstRest.trim().slice(0, -2);
    done = true;
  } else {
    content = firstRest;
    while (!done && ++line < endLine) {
      pos = state.bMarks[line] + state.tShift[line];
      max = state.eMarks[line];
      const text = state.src.slice(pos, max);
      if (text.trim().endsWith('$$')) {
        content += '\n' + text.trim().slice(0, -2);
        done = true;
      } else content += '\n' + state.src.slice(state.bMarks[line], max);
    }
  }
  state.line = line + 1;
  const token = state.push('math_block', 'math', 0);
  token.block = true;
  token.content = content.trim();
  token.map = [startLine, state.line];
  return true;
}

function markRule(state, silent) {
  const src = state.src;
  const start = state.pos;
  if (src.slice(start, start + 2) !== '==' || src[start + 2] === '=' || /\s/.test(src[start + 2] ?? ' ')) return false;
  const end = src.indexOf('==', start + 2);
  if (end < 0 || /\s/.test(src[end - 1])) return false;
  if (!silent) {
    state.push('mark_open', 'mark', 1);
    const old = state.posMax;
    state.pos = start + 2;
    state.posMax = end;
    state.md.inline.tokenize(state);
    state.posMax = old;
    state.push('mark_close', 'mark', -1);
  }
  state.pos = end + 2;
  return true;
}

// Typesets the math elements under `root`. KaTeX is loaded the first time a
// text has math; once it is, the math is set before this returns. The
// promise settles when every formula is set (or, should KaTeX fail to load,
// shown as its TeX).
export function typesetMath(root) {
  const found = [...root.querySelectorAll('.oq-math[data-tex]')];
  if (!found.length) return Promise.resolve();
  const set = (k) => {
    for (const el of found) {
      const tex = el.getAttribute('data-tex');
      try {
        k.render(tex, el, {
          displayMode: el.classList.contains('oq-math-block'),
          throwOnError: false, trust: false, strict: 'ignore',
        });
      } catch {
        el.textContent = tex;
      }
    }
  };
  const loaded = katex.now();
  if (loaded) {
    set(loaded);
    return Promise.resolve();
  }
  return katex().then(set, () => { for (const el of found) el.textContent = el.getAttribute('data-tex'); });
}

export function escapeHTML(s) {
  return s.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
}

function slug(text, seen) {
  // The "h-" prefix keeps ids from shadowing properties of the document.
  let s = 'h-' + (text.toLowerCase().trim().replace(/[^\p{L}\p{N}\s-]/gu, '').replace(/\s+/g, '-') || 'h');
  let n = s;
  let i = 1;
  while (seen.has(n)) n = `${s}-${i++}`;
  seen.add(n);
  return n;
}

// A quote that opens with "[!NOTE]" (or TIP, IMPORTANT, WARNING, CAUTION)
// on a line of its own is a callout: the marker becomes its title, in the
// words env.calloutTitle gives for the kind.
const CALLOUT_LINE = /^\[!(note|tip|important|warning|caution)\][ \t]*$/i;
function callouts(state) {
  const tokens = state.tokens;
  for (let i = 0; i < tokens.length; i++) {
    if (tokens[i].type !== 'blockquote_open' || tokens[i + 1]?.type !== 'paragraph_open') continue;
    const inline = tokens[i + 2];
    const first = inline?.children?.[0];
    const m = first?.type === 'text' ? CALLOUT_LINE.exec(first.content) : null;
    const next = inline?.children?.[1];
    if (!m || (next && next.type !== 'softbreak' && next.type !== 'hardbreak')) continue;
    const kind = m[1].toLowerCase();
    tokens[i].attrJoin('class', `callout callout-${kind}`);
    const title = new state.Token('html_block', '', 0);
    const words = state.env?.calloutTitle?.(kind) ?? kind[0].toUpperCase() + kind.slice(1);
    title.content = `<p class="callout-title">${escapeHTML(words)}</p>\n`;
    if (next) {
      inline.children.splice(0, 2);
      inline.content = inline.content.replace(/^[^\n]*\n/, '');
      tokens.splice(i + 1, 0, title);
    } else {
      tokens.splice(i + 1, 3, title);
    }
  }
}

// Blocks that find their own direction from their first strong letter, so
// a right-to-left paragraph (Arabic, Hebrew) is laid out from the right
// whatever surrounds it.
const OWN_DIRECTION = new Set(['paragraph_open', 'heading_open', 'list_item_open', 'th_open', 'td_open']);

// Direction for each block, and a table column's alignment as an attribute
// the sanitiser keeps (it takes every style attribute away).
function layout(state) {
  for (const t of state.tokens) {
    if (OWN_DIRECTION.has(t.type)) t.attrSet('dir', 'auto');
    if (t.type === 'th_open' || t.type === 'td_open') {
      const align = /text-align:\s*(left|center|right)/.exec(t.attrGet('style') ?? '');
      if (align) t.attrSet('align', align[1]);
    }
  }
}

export function createRenderer() {
  const md = new MarkdownIt({ html: true, linkify: true, typographer: false });
  md.inline.ruler.before('escape', 'math_inline', mathInline);
  md.block.ruler.before('fence', 'math_block', mathBlock, { alt: ['paragraph', 'reference', 'blockquote', 'list'] });
  md.inline.ruler.before('emphasis', 'mark', markRule);
  md.inline.ruler.before('link', 'footnote_ref', footnoteRef);
  md.renderer.rules.footnote_ref = (tokens, i) => {
    const n = tokens[i].meta.n;
    return `<sup class="fn-ref"><a href="#fn-${n}" id="fnref-${n}">${n}</a></sup>`;
  };
  // Math is typeset after sanitising, through KaTeX's DOM builder: the TeX
  // source never becomes markup, and no inline style attribute is needed.
  // Until KaTeX is in (it loads when first needed) the TeX shows as text.
  md.renderer.rules.math_inline = (tokens, i) => {
    const tex = escapeHTML(tokens[i].content);
    return `<span class="oq-math" data-tex="${tex}">${tex}</span>`;
  };
  md.renderer.rules.math_block = (tokens, i) => {
    const tex = escapeHTML(tokens[i].content);
    return `<div class="oq-math oq-math-block" data-tex="${tex}">${tex}</div>\n`;
  };
  md.validateLink = (url) => SAFE_URL.test(url.trim());
  const defaultImage = md.renderer.rules.image;
  md.renderer.rules.image = (tokens, i, opts, env, self) => {
    const t = tokens[i];
    t.attrSet('src', imageURL(t.attrGet('src'), env.docPath));
    return defaultImage(tokens, i, opts, env, self);
  };
  md.core.ruler.push('noravi_callouts', callouts);
  md.core.ruler.push('noravi_layout', layout);
  md.core.ruler.push('noravi_blocks', (state) => {
    const seen = new Set();
    const heads = [];
    const tokens = state.tokens;
    const number = state.env.numbered ? headingCounter() : null;
    for (let i = 0; i < tokens.length; i++) {
      const t = tokens[i];
      if (t.type === 'heading_open') {
        const inline = tokens[i + 1];
        let text = inline?.content ?? '';
        const id = slug(text, seen);
        t.attrSet('id', id);
        // The number is part of the heading's text wherever it goes: the
        // page, a table of contents, a PDF's outline, a Word heading.
        const label = number?.(Number(t.tag.slice(1)));
        if (label && inline?.children) {
          const lead = new state.Token('text', '', 0);
          lead.content = `${label} `;
          inline.children.unshift(lead);
          text = `${label} ${text}`;
        }
        heads.push({ level: Number(t.tag.slice(1)), text, id });
      }
      // Task list items.
      if (t.type === 'inline' && tokens[i - 1]?.type === 'paragraph_open' &&
          tokens[i - 2]?.type === 'list_item_open') {
        const m = /^\[([ xX])\]\s/.exec(t.content);
        if (m && t.children?.[0]?.type === 'text') {
          t.children[0].content = t.children[0].content.slice(4);
          const box = new state.Token('html_inline', '', 0);
          box.content = `<input type="checkbox" disabled${m[1] === ' ' ? '' : ' checked'}> `;
          t.children.unshift(box);
          tokens[i - 2].attrJoin('class', 'task');
        }
      }
    }
    state.env.headings = heads;
  });
  return md;
}

let shared = null;

// DOMPurify needs a window; the page has one, the tests pass their own.
export function makePurifier(win = globalThis.window) {
  const purify = DOMPurify(win);
  purify.addHook('uponSanitizeAttribute', (node, data) => {
    if ((data.attrName === 'href' || data.attrName === 'src' || data.attrName === 'xlink:href') &&
        !SAFE_URL.test(String(data.attrValue).trim())) {
      data.keepAttr = false;
    }
  });
  purify.addHook('afterSanitizeAttributes', (node) => {
    if (node.tagName === 'A' && node.getAttribute('href')) {
      node.setAttribute('rel', 'noopener noreferrer');
    }
  });
  return purify;
}

export const PURIFY_CONFIG = {
  USE_PROFILES: { html: true, svg: true, mathMl: true },
  FORBID_TAGS: ['style', 'iframe', 'frame', 'frameset', 'object', 'embed', 'form', 'base', 'meta', 'link', 'script', 'portal'],
  FORBID_ATTR: ['style', 'srcdoc', 'formaction', 'action', 'ping'],
  ADD_ATTR: ['aria-hidden', 'data-tex'],
  ALLOW_DATA_ATTR: false,
  ALLOWED_URI_REGEXP: SAFE_URL,
};

// "[^label]" with a definition becomes a numbered reference; numbers follow
// the order in which notes are first referred to.
function footnoteRef(state, silent) {
  const notes = state.env.footnotes;
  const src = state.src;
  const start = state.pos;
  if (!notes?.size || src[start] !== '[' || src[start + 1] !== '^') return false;
  const end = src.indexOf(']', start + 2);
  if (end < 0) return false;
  const label = src.slice(start + 2, end);
  if (!notes.has(label)) return false;
  if (!silent) {
    const order = state.env.footnoteOrder;
    if (!order.includes(label)) order.push(label);
    state.push('footnote_ref', '', 0).meta = { n: order.indexOf(label) + 1 };
  }
  state.pos = end + 1;
  return true;
}

// The notes at the end of the text, each with a way back to its reference.
function footnotesHTML(md, notes, order, env) {
  const labels = [...order, ...[...notes.keys()].filter((l) => !order.includes(l))];
  const items = labels.map((label, i) => {
    const n = i + 1;
    const back = order.includes(label) ? ` <a href="#fnref-${n}" class="fn-back">↩</a>` : '';
    const body = md.render(notes.get(label), { ...env, footnotes: null }).trim();
    const withBack = /<\/p>$/.test(body) ? body.replace(/<\/p>$/, `${back}</p>`) : `${body}${back ? `<p>${back}</p>` : ''}`;
    return `<li id="fn-${n}">${withBack}</li>`;
  }).join('\n');
  return `<section class="footnotes">\n<hr>\n<ol>\n${items}\n</ol>\n</section>\n`;
}

// Renders Markdown into HTML that is not clean yet: it holds whatever HTML
// the text holds. Only for a caller that cleans it itself (the HTML export
// cleans it away from the renderer, a piece at a time). Returns {html,
// headings}.
export function renderUncleaned(text, { docPath = '', toc = true, calloutTitle, numbered = false } = {}) {
  if (!shared) shared = createRenderer();
  const { body, notes } = splitFootnotes(text);
  const env = { docPath, footnotes: notes, footnoteOrder: [], calloutTitle, numbered };
  let html = shared.render(notes.size ? body : text, env);
  if (notes.size) html += footnotesHTML(shared, notes, env.footnoteOrder, { docPath });
  const headings = env.headings ?? [];
  if (toc) {
    html = html.replace(/<p(?: dir="auto")?>\[TOC\]<\/p>/gi, () => tocHTML(headings));
  }
  return { html, headings };
}

// Renders Markdown into clean HTML, its headings numbered when `numbered`.
// Returns {html, headings}.
export function renderMarkdown(text, { purifier, ...options } = {}) {
  const { html, headings } = renderUncleaned(text, options);
  const purify = purifier ?? makePurifier();
  return { html: purify.sanitize(html, PURIFY_CONFIG), headings };
}

export function tocHTML(headings) {
  if (!headings.length) return '';
  const items = headings.map((h) =>
    `<li class="toc-l${h.level}"><a href="#${escapeHTML(h.id)}">${escapeHTML(h.text)}</a></li>`).join('');
  return `<nav class="toc"><ul>${items}</ul></nav>`;
}
