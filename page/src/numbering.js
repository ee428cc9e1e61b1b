// Heading numbers, the same on screen and in every export: "1.", "1.1" and
// "1.1.1" for three levels, counted from the level of the document's first
// heading (a document that starts at "##" numbers its "##" headings 1., 2.,
// …). A heading above that level counts as that level; deeper ones go
// unnumbered. Each number depends only on the headings before it, so the
// editor can number what it shows from the text above it alone.

// Counts headings fed by level in document order; `add` answers the depth
// of a heading's number below the top level (-1: it has none), `label` the
// number of the heading counted last at that depth. Apart, so that a caller
// may count many headings and spell out the numbers of a few.
export function headingCounts() {
  let top = null;
  const count = [0, 0, 0];
  return {
    add(level) {
      top ??= level;
      const depth = Math.max(0, level - top);
      if (depth > 2) return -1;
      count[depth]++;
      for (let d = depth + 1; d < count.length; d++) count[d] = 0;
      return depth;
    },
    label: (depth) => (depth === 0 ? `${count[0]}.` : count.slice(0, depth + 1).join('.')),
  };
}

// A counter to be fed the levels of the headings in document order; each
// call answers that heading's number, or '' for none.
export function headingCounter() {
  const counts = headingCounts();
  return (level) => {
    const depth = counts.add(level);
    return depth < 0 ? '' : counts.label(depth);
  };
}
