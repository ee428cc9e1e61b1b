// The page command strings that arrive as oq.menu(cmd) from the main menu
// and the context menu, mapped to what the page does.

import { undo, redo, selectAll, selectParentSyntax } from '@codemirror/commands';
import { openSearchPanel, findNext, findPrevious } from '@codemirror/search';
import * as F from './edit/format.js';
import { tableCommand } from './edit/table.js';

// Commands that change the text (not allowed on a read-only document).
export const EDITING = new Set([
  'bold', 'italic', 'underline', 'code', 'strike', 'highlight', 'link', 'image', 'clear',
  'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'p', 'hUp', 'hDown', 'table', 'codeblock', 'math',
  'quote', 'ol', 'ul', 'todo', 'indent', 'outdent', 'hr', 'toc', 'footnote', 'tidy',
  'table:rowAbove', 'table:rowBelow', 'table:colLeft', 'table:colRight', 'table:rowDelete',
  'table:colDelete', 'table:align:left', 'table:align:center', 'table:align:right',
]);

// Every command string the page handles.
export const COMMANDS = [
  'new', 'quickopen', 'save', 'versions', 'undo', 'redo', 'copyMd', 'selectAll', 'selectLine',
  'selectWord', 'selectScope', 'find', 'replace', 'findNext', 'findPrev', 'gsearch',
  'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'p', 'hUp', 'hDown', 'table', 'codeblock', 'math', 'quote',
  'ol', 'ul', 'todo', 'indent', 'outdent', 'hr', 'toc', 'footnote', 'bold', 'italic', 'underline',
  'code', 'strike', 'highlight', 'link', 'image', 'clear', 'tidy', 'sidebar', 'outline',
  'elsewhere', 'cuts', 'thoughts', 'addThought', 'nextThought', 'prevThought', 'thoughtJump',
  'door', 'focus', 'read', 'source', 'light', 'dark', 'system', 'standard', 'wide', 'full',
  'table:rowAbove', 'table:rowBelow', 'table:colLeft', 'table:colRight', 'table:rowDelete',
  'table:colDelete', 'table:align:left', 'table:align:center', 'table:align:right', 'endprint',
];

// Applies a pure formatting command to the view; true when it ran.
export function runEdit(view, cmd) {
  const state = view.state;
  let spec = null;
  const inline = { bold: 1, italic: 1, underline: 1, code: 1, strike: 1, highlight: 1 };
  if (cmd in inline) spec = F.toggleInline(state, cmd);
  else if (/^h[1-6]$/.test(cmd)) spec = F.setHeading(state, Number(cmd[1]));
  else if (cmd === 'p') spec = F.setHeading(state, 0);
  else if (cmd === 'hUp') spec = F.shiftHeading(state, true);
  else if (cmd === 'hDown') spec = F.shiftHeading(state, false);
  else if (cmd === 'ul' || cmd === 'ol' || cmd === 'todo' || cmd === 'quote') spec = F.toggleBlock(state, cmd);
  else if (cmd === 'indent') spec = F.indentLines(state, true);
  else if (cmd === 'outdent') spec = F.indentLines(state, false);
  else if (cmd === 'codeblock') spec = F.codeBlock(state);
  else if (cmd === 'math') spec = F.mathBlock(state);
  else if (cmd === 'table') spec = F.insertTable(state);
  else if (cmd === 'hr') spec = F.horizontalRule(state);
  else if (cmd === 'toc') spec = F.tableOfContents(state);
  else if (cmd === 'footnote') spec = F.insertFootnote(state);
  else if (cmd === 'link') spec = F.insertLink(state);
  else if (cmd === 'clear') spec = F.clearInline(state);
  else if (cmd.startsWith('table:')) spec = tableCommand(state, cmd);
  else if (cmd === 'selectLine') spec = F.selectLine(state);
  else if (cmd === 'selectWord') spec = F.selectWord(state);
  else return runView(view, cmd);
  if (!spec) return false;
  view.dispatch(state.update({ ...spec, scrollIntoView: true, userEvent: `input.format.${cmd}` }));
  view.focus();
  return true;
}

function runView(view, cmd) {
  switch (cmd) {
    case 'undo': return undo(view);
    case 'redo': return redo(view);
    case 'selectAll': return selectAll(view);
    case 'selectScope': return selectParentSyntax(view);
    case 'find': return openSearchPanel(view);
    case 'replace': {
      openSearchPanel(view);
      const field = view.dom.querySelector('.cm-search input[name=replace]');
      field?.focus();
      return true;
    }
    case 'findNext': return findNext(view) || (openSearchPanel(view), true);
    case 'findPrev': return findPrevious(view) || (openSearchPanel(view), true);
    default: return false;
  }
}
