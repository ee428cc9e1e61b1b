import katex from 'katex';

// Typesets TeX into an element; a formula KaTeX cannot parse is shown as
// its source instead of breaking the page.
export function renderFormula(element, tex) {
  katex.render(tex, element, { displayMode: true, throwOnError: false, output: 'html' });
}
