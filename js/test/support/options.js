// The C option bits as include/skrib.h defines them, by the package's names:
// read from the header, so that a wrong bit in the package shows up.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { repository } from './data.js';

export const C_NAMES = {
  sourcepos: 'SKRIB_OPT_SOURCEPOS',
  hardBreaks: 'SKRIB_OPT_HARD_BREAKS',
  noBreaks: 'SKRIB_OPT_NO_BREAKS',
  validateUtf8: 'SKRIB_OPT_CHECK_UTF8',
  smart: 'SKRIB_OPT_SMART_PUNCT',
  unsafe: 'SKRIB_OPT_RAW_HTML',
  table: 'SKRIB_OPT_TABLE',
  tasklist: 'SKRIB_OPT_TASKLIST',
  autolink: 'SKRIB_OPT_AUTOLINK',
  tagfilter: 'SKRIB_OPT_TAGFILTER',
  gfm: 'SKRIB_OPT_GFM',
  frontMatter: 'SKRIB_OPT_FRONT_MATTER',
  headingIds: 'SKRIB_OPT_HEADING_IDS',
  math: 'SKRIB_OPT_MATH',
  footnotes: 'SKRIB_OPT_FOOTNOTES',
};

const header = readFileSync(path.join(repository, 'include', 'skrib.h'), 'utf8');

// A macro is `(1 << N)` or, continued over lines, `(A | B | ...)` of others.
function macroBits(macro) {
  const match = header.match(new RegExp(`#define ${macro}[\\s\\\\]+\\(([^)]*)\\)`));
  if (!match) return null;
  const shift = match[1].match(/^1 << (\d+)$/);
  if (shift) return 1 << Number(shift[1]);
  let bits = 0;
  for (const part of match[1].split('|').map((p) => p.trim())) {
    if (!/^SKRIB_OPT_\w+$/.test(part)) return null;
    const inner = macroBits(part);
    if (inner === null) return null;
    bits |= inner;
  }
  return bits;
}

export function cBit(name) {
  const bits = C_NAMES[name] && macroBits(C_NAMES[name]);
  if (!bits) throw new Error(`no C option bit for '${name}'`);
  return bits;
}

export function cFlags(options) {
  let flags = 0;
  for (const [name, on] of Object.entries(options)) if (on) flags |= cBit(name);
  return flags;
}
