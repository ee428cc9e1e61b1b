// Live styling: the Markdown stays as written, and decorations make it read
// like a document (heading sizes, emphasis, links, code, bullets, math typeset
// by KaTeX, pictures shown under their reference; tables and display math
// are drawn whole by blocks.js). Source mode turns it off.

import { ViewPlugin, Decoration, WidgetType } from '@codemirror/view';
import { syntaxTree } from '@codemirror/language';
import { RangeSetBuilder } from '@codemirror/state';
import { imageURL } from '../image_url.js';
import { katex } from '../lazy.js';
import { markup } from './marks.js';
import { toggleTask } from './format.js';

export class MathWidget extends WidgetType {
  constructor(tex, display) { super(); this.tex = tex; this.display = display; }
  eq(other) { return other.tex === this.tex && other.display === this.display; }
  toDOM(view) {
    const el = document.createElement(this.display ? 'div' : 'span');
    el.className = this.display ? 'cm-math cm-math-block' : 'cm-math';
    const set = (k) => {
      try {
        k.render(this.tex, el, { displayMode: this.display, throwOnError: false, trust: false, strict: 'ignore' });
      } catch {
        el.textContent = this.tex;
      }
    };
    // The first formula of a run loads KaTeX; its TeX shows until then.
    const loaded = katex.now();
    if (loaded) set(loaded);
    else {
      el.textContent = this.tex;
      katex().then((k) => { set(k); view.requestMeasure(); }, () => {});
    }
    return el;
  }
  ignoreEvent() { return false; }
}

// Formats the web view can draw; anything else gets a placeholder that says
// so instead of an empty gap.
const SHOWN = new Set(['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp', 'ico', 'avif']);

export function pictureFormat(src) {
  if (/^data:image\//i.test(src)) return null;
  const m = /\.([a-z0-9]+)(?:[?#].*)?$/i.exec(src);
  if (!m) return null;
  const ext = m[1].toLowerCase();
  return SHOWN.has(ext) ? null : ext;
}

class ImageWidget extends WidgetType {
  constructor(src) { super(); this.src = src; }
  eq(other) { return other.src === this.src; }
  toDOM(view) {
    const box = document.createElement('div');
    box.className = 'cm-picture';
    const unshown = (text) => {
      box.replaceChildren(text);
      box.classList.add('unshown');
    };
    const format = /^oq-img:/i.test(this.src) ? pictureFormat(this.src) : null;
    if (format) {
      unshown(view.state.phrase('$ pictures cannot be shown here', format.toUpperCase()));
      return box;
    }
    const img = document.createElement('img');
    img.src = this.src;
    img.alt = '';
    img.loading = 'lazy';
    img.onerror = () => unshown(view.state.phrase('The picture could not be loaded'));
    box.appendChild(img);
    return box;
  }
  ignoreEvent() { return true; }
}

// A task marker drawn as a check box; a click ticks it in the text.
class TaskWidget extends WidgetType {
  constructor(checked) { super(); this.checked = checked; }
  eq(other) { return other.checked === this.checked; }
  toDOM(view) {
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.className = 'cm-task';
    box.checked = this.checked;
    box.tabIndex = -1;
    return box;
  }
  // The editor sees the press, so the live-styling plugin can take it
  // before it becomes a caret move.
  ignoreEvent() { return false; }
}

// A press on a task box ticks it; the caret stays where it was.
function pressTask(event, view) {
  const box = event.target;
  if (event.button !== 0 || !(box instanceof HTMLInputElement) || !box.classList.contains('cm-task')) return false;
  event.preventDefault();
  if (view.state.readOnly) return true;
  const spec = toggleTask(view.state, view.posAtDOM(box));
  if (spec) view.dispatch({ ...spec, userEvent: 'input.task' });
  return true;
}

// A bulleted item's marker, drawn as a bullet.
class BulletWidget extends WidgetType {
  eq() { return true; }
  toDOM() {
    const el = document.createElement('span');
    el.className = 'cm-bullet';
    el.textContent = '•';
    return el;
  }
  ignoreEvent() { return false; }
}
const bulletDeco = Decoration.replace({ widget: new BulletWidget() });

// The kind of a callout ("[!NOTE]") in place of its marker.
class CalloutLabel extends WidgetType {
  constructor(kind) { super(); this.kind = kind; }
  eq(other) { return other.kind === this.kind; }
  toDOM(view) {
    const el = document.createElement('span');
    el.className = 'cm-callout-label';
    el.textContent = view.state.phrase(this.kind[0].toUpperCase() + this.kind.slice(1));
    return el;
  }
  ignoreEvent() { return false; }
}

const hiddenDeco = Decoration.replace({});
const taskDeco = { true: Decoration.replace({ widget: new TaskWidget(true) }), false: Decoration.replace({ widget: new TaskWidget(false) }) };
const calloutDeco = {};
const calloutLine = (kind, first) => {
  const key = `${kind}:${first}`;
  calloutDeco[key] ??= Decoration.line({ class: `cm-callout cm-callout-${kind}${first ? ' cm-callout-first' : ''}` });
  return calloutDeco[key];
};

const lineDeco = {};
for (let i = 1; i <= 6; i++) lineDeco[i] = Decoration.line({ class: `cm-h cm-h${i}` });
const quoteLine = Decoration.line({ class: 'cm-quote' });
const fenceLine = Decoration.line({ class: 'cm-fence' });
const markDeco = Decoration.mark({ class: 'cm-mk' });
const codeDeco = Decoration.mark({ class: 'cm-code' });
const codeInfoDeco = Decoration.mark({ class: 'cm-code-info' });
const hlDeco = Decoration.mark({ class: 'cm-hl' });
const IMAGE = /!\[[^\]]*\]\(\s*<?([^)\s>]+)>?(?:\s+"[^"]*")?\s*\)/g;
const BLOCK_MATH = /^\s*\$\$/;

// The $$ … $$ block that starts on `line`: {from, to, tex} (from the first
// line's start to the last one's end), or null when it never closes.
export function mathBlockAt(doc, line) {
  const one = /^\s*\$\$(.+)\$\$\s*$/.exec(line.text);
  if (one) return { from: line.from, to: line.to, tex: one[1].trim() };
  if (!BLOCK_MATH.test(line.text)) return null;
  const body = [];
  for (let n = line.number + 1; n <= doc.lines && n - line.number <= 200; n++) {
    const next = doc.line(n);
    if (/\$\$\s*$/.test(next.text)) {
      body.push(next.text.replace(/\$\$\s*$/, ''));
      return { from: line.from, to: next.to, tex: (line.text.replace(/^\s*\$\$/, '') + '\n' + body.join('\n')).trim() };
    }
    body.push(next.text);
  }
  return null;
}

function build(view, docPath) {
  const { state } = view;
  const sel = state.selection.main;
  const ranges = [];
  const tree = syntaxTree(state);
  for (const { from, to } of view.visibleRanges) {
    // The Markdown symbols: hidden, or faded on the lines being edited.
    const mk = markup(state, from, to);
    for (const [a, b] of mk.hide) ranges.push([a, hiddenDeco, b]);
    for (const [a, b] of mk.faded) ranges.push([a, markDeco, b]);
    for (const t of mk.tasks) ranges.push([t.from, taskDeco[t.checked], t.to]);
    for (const [a, b] of mk.bullets) ranges.push([a, bulletDeco, b]);
    const callouts = new Set();
    // Code keeps its text as written: no math, highlights or pictures in it.
    const code = [];
    const inCode = (a, b) => code.some(([x, y]) => a < y && b > x);
    for (const c of mk.callouts) {
      callouts.add(c.first);
      for (let l = c.first; l <= c.last; l++) ranges.push([state.doc.line(l).from, calloutLine(c.kind, l === c.first)]);
      if (c.label) ranges.push([c.label[0], Decoration.replace({ widget: new CalloutLabel(c.kind) }), c.label[1]]);
    }
    tree.iterate({
      from, to,
      enter(node) {
        const name = node.name;
        const m = /^ATXHeading(\d)$|^SetextHeading(\d)$/.exec(name);
        if (m) {
          const level = Number(m[1] || m[2]);
          ranges.push([state.doc.lineAt(node.from).from, lineDeco[level]]);
        } else if (name === 'Blockquote') {
          if (callouts.has(state.doc.lineAt(node.from).number)) return undefined;
          for (let l = state.doc.lineAt(node.from).number; l <= state.doc.lineAt(node.to).number; l++)
            ranges.push([state.doc.line(l).from, quoteLine]);
        } else if (name === 'FencedCode') {
          for (let l = state.doc.lineAt(node.from).number; l <= state.doc.lineAt(node.to).number; l++)
            ranges.push([state.doc.line(l).from, fenceLine]);
          code.push([state.doc.lineAt(node.from).from, state.doc.lineAt(node.to).to]);
          const info = node.node.getChild('CodeInfo');
          if (info) ranges.push([info.from, codeInfoDeco, info.to]);
          return false;
        } else if (name === 'CodeBlock' || name === 'HTMLBlock') {
          code.push([state.doc.lineAt(node.from).from, state.doc.lineAt(node.to).to]);
          return false;
        } else if (name === 'InlineCode') {
          // Its backticks hide; the code face still tells it from the prose.
          ranges.push([node.from, codeDeco, node.to]);
          code.push([node.from, node.to]);
          return false;
        }
        return undefined;
      },
    });
    // Pictures, highlights and math, line by line in the visible part.
    let pos = from;
    while (pos <= to) {
      const line = state.doc.lineAt(pos);
      const text = line.text;
      if (code.some(([x, y]) => x <= line.from && y >= line.to)) {
        pos = line.to + 1;
        continue;
      }
      // A $$ … $$ block is TeX, not text with inline math; blocks.js draws it.
      const block = BLOCK_MATH.test(text) ? mathBlockAt(state.doc, line) : null;
      if (block) {
        pos = block.to + 1;
        continue;
      }
      for (const m of text.matchAll(/(^|[^\\$])\$([^\s$](?:[^$\n]*[^\s$\\])?)\$(?!\d)/g)) {
        const start = line.from + m.index + m[1].length;
        const end = start + m[2].length + 2;
        if (sel.from <= end && sel.to >= start) continue;
        if (inCode(start, end)) continue;
        ranges.push([start, Decoration.replace({ widget: new MathWidget(m[2], false) }), end]);
      }
      for (const m of text.matchAll(/==[^=\s](?:[^=]*[^=\s])?==/g)) {
        const start = line.from + m.index;
        if (inCode(start, start + m[0].length)) continue;
        ranges.push([start, hlDeco, start + m[0].length]);
      }
      IMAGE.lastIndex = 0;
      for (const m of text.matchAll(IMAGE)) {
        if (inCode(line.from + m.index, line.from + m.index + m[0].length)) continue;
        const src = imageURL(m[1], docPath());
        if (/^(oq-img:|https?:|data:image\/)/i.test(src))
          ranges.push([line.to, Decoration.widget({ widget: new ImageWidget(src), side: 2 })]);
      }
      pos = line.to + 1;
    }
  }
  ranges.sort((a, b) => a[0] - b[0] || (a[1].startSide ?? 0) - (b[1].startSide ?? 0));
  const builder = new RangeSetBuilder();
  let last = -1;
  const seenLines = new Set();
  for (const [from, deco, to] of ranges) {
    if (to === undefined && deco.spec?.class?.startsWith?.('cm-') && !deco.spec.widget) {
      const key = from + deco.spec.class;
      if (seenLines.has(key)) continue;
      seenLines.add(key);
    }
    try {
      builder.add(from, to ?? from, deco);
      last = from;
    } catch {
      // Overlapping or out-of-order ranges are skipped rather than breaking the view.
    }
  }
  void last;
  return builder.finish();
}

export function liveStyling(docPath) {
  return ViewPlugin.fromClass(class {
    constructor(view) { this.decorations = build(view, docPath); }
    update(u) {
      if (u.docChanged || u.viewportChanged || u.selectionSet || syntaxTree(u.startState) !== syntaxTree(u.state))
        this.decorations = build(u.view, docPath);
    }
  }, {
    decorations: (v) => v.decorations,
    eventHandlers: {
      mousedown: pressTask,
      // The box shows the text's state, never one of its own.
      click: (e) => { if (e.target instanceof HTMLInputElement && e.target.classList.contains('cm-task')) e.preventDefault(); },
    },
  });
}
