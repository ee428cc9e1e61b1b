// Enter in lists and quotes. A list item continues with the same marker (the
// next number, an unchecked box); Enter on an empty item ends the list with a
// blank line, so the next paragraph does not join the list, and whatever
// followed the list keeps its own blank line. An empty nested item moves one
// level out instead. A quote line continues the quote, and Enter on an empty
// one leaves the innermost quote the same way.

import { EditorSelection } from '@codemirror/state';
import { insertNewlineContinueMarkupCommand } from '@codemirror/lang-markdown';
import { forceParsing, syntaxTreeAvailable, syntaxTree } from '@codemirror/language';

// Quote marks, indentation, the list marker and an optional task box, and
// nothing else on the line.
const EMPTY_ITEM = /^((?:[ \t]*>[ \t]?)*)([ \t]*)(?:[-+*]|\d{1,9}[.)])(?:[ \t]+\[[ xX]\])?[ \t]*$/;

// Quote marks and nothing else on the line.
const EMPTY_QUOTE = /^((?:[ \t]*>[ \t]?)*)[ \t]*>[ \t]*$/;

const continueMarkup = insertNewlineContinueMarkupCommand({ nonTightLists: false });

// The change that ends a list at an empty top-level item, or a quote at an
// empty quote line, or null.
function endList(state) {
  if (state.selection.ranges.length !== 1 || !state.selection.main.empty) return null;
  const pos = state.selection.main.head;
  const line = state.doc.lineAt(pos);
  if (pos !== line.to) return null;
  const m = EMPTY_ITEM.exec(line.text);
  const q = m ? null : EMPTY_QUOTE.exec(line.text);
  if (q && !inQuote(state, line.from)) return null;
  if (m ? m[2] !== '' : !q) return null;
  // What stays around the blank line: the quotes the item or the empty
  // quote line is inside of.
  const quote = m ? m[1] : q[1];
  const insert = quote.trimEnd() + state.lineBreak + quote;
  return {
    changes: { from: line.from, to: line.to, insert },
    selection: EditorSelection.cursor(line.from + insert.length),
    scrollIntoView: true,
    userEvent: 'input',
  };
}

// Whether the grammar reads the line at `pos` as a quote (a ">" in code is
// text).
function inQuote(state, pos) {
  for (let n = syntaxTree(state).resolveInner(pos, 1); n; n = n.parent)
    if (n.name === 'Blockquote') return true;
  return false;
}

export function insertNewlineInList(target) {
  // Continuing a list reads the syntax tree, which a busy machine may not
  // have parsed up to the caret yet: an Enter typed right after the item
  // would then be a plain line break.
  const head = target.state.selection.main.head;
  if (target.requestMeasure && !syntaxTreeAvailable(target.state, target.state.doc.lineAt(head).to))
    forceParsing(target, target.state.doc.lineAt(head).to, 500);
  const { state, dispatch } = target;
  const end = endList(state);
  if (end) {
    dispatch(state.update(end));
    return true;
  }
  return continueMarkup({ state, dispatch });
}
