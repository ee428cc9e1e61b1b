// The Word export: the Markdown's structure rebuilt as real Word structure
// (heading styles, numbered and bulleted lists, tables, footnotes, pictures)
// with the docx package, answered as base64 for the native side to write.

import {
  Document, Packer, Paragraph, TextRun, HeadingLevel, ExternalHyperlink, Table, TableRow, TableCell,
  WidthType, ImageRun, FootnoteReferenceRun, AlignmentType, LevelFormat, PageNumber, Footer,
  ShadingType, BorderStyle, PageBreak,
} from 'docx';
import { createRenderer } from '../render.js';
import { splitFootnotes, footnoteRule } from './footnotes.js';
import { localImagePath, base64Bytes, imageInfo } from './images.js';

// Page sizes in twentieths of a point.
const PAPER = { a4: { width: 11906, height: 16838 }, letter: { width: 12240, height: 15840 } };
const MARGIN = 1440;
const MONO = 'Consolas';
const MATH = 'Cambria Math';
const INDENT = 720;
const MAX_PICTURE_WIDTH = 600; // pixels at 96 per inch: the text column of either paper
const GREY = '5C5E63';
const RULE = 'BFBFBF';

const PAGEBREAK = /^\s*<!--\s*pagebreak\s*-->\s*$/i;

function numberingConfig() {
  const bullets = ['\u2022', '\u25e6', '\u25aa'];
  const levels = (make) => Array.from({ length: 9 }, (_, l) => ({
    level: l,
    alignment: AlignmentType.START,
    style: { paragraph: { indent: { left: INDENT * (l + 1), hanging: 360 } } },
    ...make(l),
  }));
  return {
    config: [
      { reference: 'ol', levels: levels((l) => ({ format: LevelFormat.DECIMAL, text: `%${l + 1}.` })) },
      { reference: 'ul', levels: levels((l) => ({ format: LevelFormat.BULLET, text: bullets[l % 3] })) },
    ],
  };
}

const ALIGN = { left: AlignmentType.LEFT, center: AlignmentType.CENTER, right: AlignmentType.RIGHT };

function cellAlignment(token) {
  const m = /text-align:\s*(left|center|right)/.exec(token.attrGet('style') ?? '');
  return m ? ALIGN[m[1]] : undefined;
}

// An SVG picture as Word takes it: the SVG itself, and its drawing as PNG
// (made by the program, twice the size it is shown at) for the readers that
// take no SVG. Null when the program could not draw it.
function svgPicture(bytes, reply) {
  if (typeof reply.png !== 'string' || !(reply.width > 0) || !(reply.height > 0)) return null;
  let png;
  try { png = base64Bytes(reply.png); } catch { return null; }
  if (imageInfo(png)?.type !== 'png') return null;
  return { type: 'svg', width: reply.width, height: reply.height, fallback: { type: 'png', data: png } };
}

// Pictures are read before the document is built; a picture that cannot be
// read (or is in a format Word cannot take) falls back to its alt text.
async function loadImages(tokens, docPath, readImage) {
  const images = new Map();
  if (typeof readImage !== 'function') return images;
  const srcs = new Set();
  for (const t of tokens) for (const c of t.children ?? []) if (c.type === 'image') srcs.add(c.attrGet('src'));
  for (const src of srcs) {
    const path = localImagePath(src, docPath);
    if (!path) continue;
    let reply = null;
    try { reply = await readImage(path, { drawWidth: 2 * MAX_PICTURE_WIDTH }); } catch { reply = null; }
    if (!reply || typeof reply.b64 !== 'string') continue;
    let bytes;
    try { bytes = base64Bytes(reply.b64); } catch { continue; }
    const info = imageInfo(bytes) ?? (reply.mime === 'image/svg+xml' ? svgPicture(bytes, reply) : null);
    if (!info || !info.width || !info.height) continue;
    const scale = Math.min(1, MAX_PICTURE_WIDTH / info.width);
    images.set(src, {
      type: info.type, data: bytes, fallback: info.fallback,
      width: Math.max(1, Math.round(info.width * scale)), height: Math.max(1, Math.round(info.height * scale)),
    });
  }
  return images;
}

// Elements whose content a browser does not show as text.
const UNSHOWN = /^(script|style|iframe|object|template|noscript)$/i;

// Whether a text reads from right to left: its first strong letter is of a
// right-to-left script.
const RTL = /^[^\p{L}]*[\p{Script=Arabic}\p{Script=Hebrew}\p{Script=Syriac}\p{Script=Thaana}\p{Script=Nko}]/u;
const rightToLeft = (text) => RTL.test(text ?? '');

// The readable text of raw HTML in the Markdown; what a browser would not
// show (scripts, styles, embedded frames) is dropped with its content.
function htmlText(html) {
  return html.replace(/<(script|style|iframe|object|template|noscript)\b[\s\S]*?(<\/\1\s*>|$)/gi, '')
    .replace(/<!--[\s\S]*?-->/g, '')
    .replace(/<br\s*\/?>/gi, '\n').replace(/<[^>]*>/g, '')
    .replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&nbsp;/g, '\u00a0').replace(/&amp;/g, '&');
}

class Builder {
  constructor(md, notes, images) {
    this.md = md;
    this.notes = notes;
    this.images = images;
    this.noteIds = new Map();
    this.footnotes = {};
    this.listCount = 0;
  }

  // Word runs for the children of an inline token.
  runs(children, base = {}, inNote = false) {
    const out = [];
    const on = { bold: 0, italics: 0, strike: 0, highlight: 0, underline: 0, sub: 0, sup: 0 };
    let link = null;
    let unshown = 0;  // inside a script or the like: its text is no text
    const fmt = (extra = {}) => {
      const f = { ...base };
      if (on.bold) f.bold = true;
      if (on.italics) f.italics = true;
      if (on.strike) f.strike = true;
      if (on.highlight) f.highlight = 'yellow';
      if (on.underline) f.underline = {};
      if (on.sub) f.subScript = true;
      if (on.sup) f.superScript = true;
      if (link?.href) f.style = 'Hyperlink';
      return { ...f, ...extra };
    };
    const push = (run) => (link ? link.runs : out).push(run);
    const text = (s, extra) => { if (s && !unshown) push(new TextRun(fmt({ text: s, ...extra }))); };
    const TAGS = { strong: 'bold', b: 'bold', em: 'italics', i: 'italics', s: 'strike', del: 'strike', u: 'underline', ins: 'underline', mark: 'highlight', sub: 'sub', sup: 'sup' };
    for (const t of children ?? []) {
      switch (t.type) {
        case 'text': text(t.content); break;
        case 'strong_open': on.bold++; break;
        case 'strong_close': on.bold--; break;
        case 'em_open': on.italics++; break;
        case 'em_close': on.italics--; break;
        case 's_open': on.strike++; break;
        case 's_close': on.strike--; break;
        case 'mark_open': on.highlight++; break;
        case 'mark_close': on.highlight--; break;
        case 'code_inline':
          text(t.content, { font: MONO, shading: { type: ShadingType.CLEAR, color: 'auto', fill: 'F2F2F0' } });
          break;
        case 'math_inline': text(t.content, { font: MATH }); break;
        case 'softbreak': text(' '); break;
        case 'hardbreak': push(new TextRun(fmt({ break: 1 }))); break;
        case 'link_open': {
          const href = t.attrGet('href') ?? '';
          link = { href: /^(https?|mailto):/i.test(href) ? href : null, runs: [] };
          break;
        }
        case 'link_close':
          if (link) {
            const { href, runs } = link;
            link = null;
            if (href && runs.length) out.push(new ExternalHyperlink({ link: href, children: runs }));
            else out.push(...runs);
          }
          break;
        case 'image': {
          const img = this.images.get(t.attrGet('src'));
          if (img) {
            push(new ImageRun({
              type: img.type, data: img.data, ...(img.fallback ? { fallback: img.fallback } : {}),
              transformation: { width: img.width, height: img.height },
              altText: { name: t.content || 'picture', description: t.content || '', title: t.content || '' },
            }));
          } else {
            text(t.content ? `[${t.content}]` : '[picture]', { color: GREY });
          }
          break;
        }
        case 'footnote_ref': {
          const id = inNote ? null : this.noteId(t.meta.label);
          if (id) push(new FootnoteReferenceRun(id));
          else text(`[^${t.meta.label}]`);
          break;
        }
        case 'html_inline': {
          const box = /^<input\b[^>]*type="checkbox"/i.test(t.content);
          if (box) { text(/\bchecked\b/i.test(t.content) ? '\u2612 ' : '\u2610 '); break; }
          if (/^<br\s*\/?>$/i.test(t.content)) { push(new TextRun(fmt({ break: 1 }))); break; }
          const tag = /^<(\/?)([a-z]+)\b/i.exec(t.content);
          const key = tag && TAGS[tag[2].toLowerCase()];
          if (key) on[key] = Math.max(0, on[key] + (tag[1] ? -1 : 1));
          if (tag && UNSHOWN.test(tag[2]) && !/\/>$/.test(t.content)) unshown = Math.max(0, unshown + (tag[1] ? -1 : 1));
          break;
        }
        default:
          if (t.children) out.push(...this.runs(t.children, fmt(), inNote));
          else if (t.content) text(t.content);
      }
    }
    if (link) out.push(...link.runs);
    return out;
  }

  // Footnotes are numbered in the order they are first referred to.
  noteId(label) {
    if (this.noteIds.has(label)) return this.noteIds.get(label);
    const id = this.noteIds.size + 1;
    this.noteIds.set(label, id);
    const paragraphs = this.notes.get(label).split(/\n\s*\n/).map((part) =>
      new Paragraph({ children: this.runs(this.md.parseInline(part.trim(), {})[0]?.children, {}, true) }));
    this.footnotes[id] = { children: paragraphs };
    return id;
  }

  blocks(tokens) {
    const out = [];
    const lists = [];
    let quote = 0;
    let bulletDue = false;

    const indentLeft = () => (lists.length ? INDENT * lists.length : 0) + quote * INDENT;
    const frame = () => {
      const p = {};
      if (quote) {
        p.indent = { left: indentLeft() };
        p.border = { left: { style: BorderStyle.SINGLE, size: 12, color: RULE, space: 8 } };
      } else if (lists.length) {
        p.indent = { left: indentLeft() };
      }
      return p;
    };
    const paragraph = (children, extra = {}) => {
      const p = { ...frame(), children, ...extra };
      if (lists.length && bulletDue) {
        const list = lists[lists.length - 1];
        delete p.indent;
        if (quote) p.indent = { left: indentLeft(), hanging: 360 };
        p.numbering = list.ordered
          ? { reference: 'ol', level: Math.min(lists.length - 1, 8), instance: list.instance }
          : { reference: 'ul', level: Math.min(lists.length - 1, 8) };
        bulletDue = false;
      }
      out.push(new Paragraph(p));
    };

    for (let i = 0; i < tokens.length; i++) {
      const t = tokens[i];
      switch (t.type) {
        case 'heading_open': {
          const level = Number(t.tag.slice(1));
          out.push(new Paragraph({
            heading: HeadingLevel[`HEADING_${level}`], children: this.runs(tokens[i + 1].children),
            bidirectional: rightToLeft(tokens[i + 1].content) || undefined,
          }));
          i += 2;
          break;
        }
        case 'paragraph_open':
          paragraph(this.runs(tokens[i + 1].children, quote ? { color: GREY } : {}),
            rightToLeft(tokens[i + 1].content) ? { bidirectional: true } : {});
          i += 2;
          break;
        case 'bullet_list_open':
        case 'ordered_list_open':
          lists.push({ ordered: t.type === 'ordered_list_open', instance: ++this.listCount });
          break;
        case 'bullet_list_close':
        case 'ordered_list_close':
          lists.pop();
          break;
        case 'list_item_open': bulletDue = true; break;
        case 'list_item_close': bulletDue = false; break;
        case 'blockquote_open': quote++; break;
        case 'blockquote_close': quote--; break;
        case 'fence':
        case 'code_block': {
          const lines = t.content.replace(/\n$/, '').split('\n');
          lines.forEach((line, n) => paragraph([new TextRun({ text: line, font: MONO, size: 19 })], {
            shading: { type: ShadingType.CLEAR, color: 'auto', fill: 'F4F4F2' },
            spacing: { before: n === 0 ? 120 : 0, after: n === lines.length - 1 ? 120 : 0, line: 260 },
          }));
          break;
        }
        case 'math_block':
          paragraph([new TextRun({ text: t.content, font: MATH })], { alignment: AlignmentType.CENTER });
          break;
        case 'hr':
          paragraph([], { border: { bottom: { style: BorderStyle.SINGLE, size: 6, color: RULE, space: 1 } } });
          break;
        case 'html_block': {
          if (PAGEBREAK.test(t.content)) { out.push(new Paragraph({ children: [new PageBreak()] })); break; }
          const plain = htmlText(t.content).trim();
          if (plain) paragraph(plain.split('\n').flatMap((line, n) => [...(n ? [new TextRun({ break: 1 })] : []), new TextRun(line)]));
          break;
        }
        case 'table_open': {
          const end = tokens.findIndex((x, k) => k > i && x.type === 'table_close');
          out.push(this.table(tokens.slice(i + 1, end)));
          i = end;
          break;
        }
        default:
      }
    }
    return out;
  }

  table(tokens) {
    const rows = [];
    let cells = null;
    let head = false;
    for (let i = 0; i < tokens.length; i++) {
      const t = tokens[i];
      if (t.type === 'thead_open') head = true;
      else if (t.type === 'thead_close') head = false;
      else if (t.type === 'tr_open') cells = [];
      else if (t.type === 'tr_close') {
        rows.push(new TableRow({ tableHeader: head, children: cells }));
        cells = null;
      } else if (t.type === 'th_open' || t.type === 'td_open') {
        const inline = tokens[i + 1]?.type === 'inline' ? tokens[i + 1] : null;
        cells.push(new TableCell({
          shading: head ? { type: ShadingType.CLEAR, color: 'auto', fill: 'F2F2F0' } : undefined,
          margins: { top: 60, bottom: 60, left: 100, right: 100 },
          children: [new Paragraph({
            alignment: cellAlignment(t), bidirectional: rightToLeft(inline?.content) || undefined,
            children: inline ? this.runs(inline.children, head ? { bold: true } : {}) : [],
          })],
        }));
      }
    }
    return new Table({ width: { size: 100, type: WidthType.PERCENTAGE }, rows });
  }
}

// text: the Markdown; o: the export options ("paper", "footer"); env:
// {docPath, title, readImage(path, {drawWidth}) → {b64, mime} | null (an SVG
// with "png", "width" and "height" too), numbered}. Answers base64.
export async function exportDocx(text, o = {}, { docPath = '', title = '', readImage, numbered = false } = {}) {
  const opts = o && typeof o === 'object' ? o : {};
  const { body, notes } = splitFootnotes(typeof text === 'string' ? text : '');
  const md = createRenderer();
  md.inline.ruler.before('link', 'footnote_ref', footnoteRule(notes));
  const tokens = md.parse(body, { docPath, numbered });
  const images = await loadImages(tokens, docPath, readImage);
  const builder = new Builder(md, notes, images);
  const children = builder.blocks(tokens);
  if (!children.length) children.push(new Paragraph({ children: [] }));

  const footer = opts.footer !== false;
  const doc = new Document({
    creator: 'noravi',
    title: title || undefined,
    numbering: numberingConfig(),
    footnotes: builder.footnotes,
    sections: [{
      properties: { page: { size: PAPER[opts.paper === 'letter' ? 'letter' : 'a4'], margin: { top: MARGIN, bottom: MARGIN, left: MARGIN, right: MARGIN } } },
      footers: footer ? {
        default: new Footer({ children: [new Paragraph({ alignment: AlignmentType.CENTER, children: [new TextRun({ children: [PageNumber.CURRENT], size: 18, color: '8C8C8C' })] })] }),
      } : undefined,
      children,
    }],
  });
  return Packer.toBase64String(doc);
}
