// Enter in lists and quotes. A list item continues with the same marker (the
// next number, an unchecked box); Enter on an empty item ends the list with a
// blank line, so the next paragraph does not join the list, and whatever
// followed the list keeps its own blank line. An empty nested item moves one
// level out instead.

import { EditorSelection } from '@codemirror/state';
import { insertNewlineContinueMarkupCommand } from '@codemirror/lang-markdown';
import { forceParsing, syntaxTreeAvailable } from '@codemirror/language';

// Quote marks, indentation, the list marker and an optional task box, and
// nothing else on the line.
const EMPTY_ITEM = /^((?:[ \t]*>[ \t]?)*)([ \t]*)(?:[-+*]|\d{1,9}[.)])(?:[ \t]+\[[ xX]\])?[ \t]*$/;

const continueMarkup = insertNewlineContinueMarkupCommand({ nonTightLists: false });

// The change that ends a list at an empty top-level item, or null.
function endList(state) {
  if (state.selection.ranges.length !== 1 || !state.selection.main.empty) return null;
  const pos = state.selection.main.head;
  const line = state.doc.lineAt(pos);
  const m = EMPTY_ITEM.exec(line.text);
  if (!m || m[2] !== '' || pos !== line.to) return null;
  const quote = m[1];
  const insert = quote.trimEnd() + state.lineBreak + quote;
  return {
    changes: { from: line.from, to: line.to, insert },
    selection: EditorSelection.cursor(line.from + insert.length),
    scrollIntoView: true,
    userEvent: 'input',
  };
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
