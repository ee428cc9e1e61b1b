// The sections of a text for reading one at a time. A section starts at each
// heading of the level the text repeats at the top: the smallest level with
// more than one heading (a lone title above them belongs to the text before
// the first of them), or the smallest level there is. What comes before the
// first such heading is a section of its own.

// levels: the heading levels of the text's top-level blocks in order, 0 for
// a block that is no heading. Answers, per block, the number of its section.
export function sectionsOf(levels) {
  const count = new Map();
  for (const l of levels) if (l > 0) count.set(l, (count.get(l) ?? 0) + 1);
  const present = [...count.keys()].sort((a, b) => a - b);
  const top = present.find((l) => count.get(l) > 1) ?? present[0] ?? 0;
  let section = -1;
  return levels.map((l, i) => {
    if (i === 0 || (l > 0 && l <= top)) section++;
    return section;
  });
}
