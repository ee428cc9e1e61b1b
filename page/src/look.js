// The look: theme, type size, line height, text width, heading numbers and
// the focus and own-words options, applied live as classes and CSS variables.

export const DEFAULT_LOOK = {
  theme: 'system', fontSize: 16, lineHeight: 'comfortable', width: 'standard',
  numbering: false, focusDim: true, focusCenter: true, onlyMine: true,
};

const LINE_HEIGHTS = { compact: 1.45, comfortable: 1.7, airy: 1.95 };
const WIDTHS = { standard: '44em', wide: '60em', full: 'none' };

export function normalizeLook(look) {
  const l = { ...DEFAULT_LOOK };
  if (look && typeof look === 'object') {
    for (const k of Object.keys(DEFAULT_LOOK)) {
      if (typeof look[k] === typeof DEFAULT_LOOK[k]) l[k] = look[k];
    }
  }
  if (!(l.fontSize > 6 && l.fontSize < 72)) l.fontSize = 16;
  return l;
}

export function lookStyle(look) {
  return {
    '--font-size': `${look.fontSize}px`,
    '--line-height': String(LINE_HEIGHTS[look.lineHeight] ?? 1.7),
    '--text-width': WIDTHS[look.width] ?? WIDTHS.standard,
  };
}

export function applyLook(root, look, systemDark) {
  const dark = look.theme === 'dark' || (look.theme !== 'light' && systemDark);
  root.classList.toggle('dark', dark);
  root.dataset.width = look.width;
  for (const [k, v] of Object.entries(lookStyle(look))) root.style.setProperty(k, v);
}
