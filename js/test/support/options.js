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
};

const header = readFileSync(path.join(repository, 'include', 'skrib.h'), 'utf8');

export function cBit(name) {
  const macro = C_NAMES[name];
  const match = macro && header.match(new RegExp(`#define ${macro} \\(1 << (\\d+)\\)`));
  if (!match) throw new Error(`no C option bit for '${name}'`);
  return 1 << Number(match[1]);
}

export function cFlags(options) {
  let flags = 0;
  for (const [name, on] of Object.entries(options)) if (on) flags |= cBit(name);
  return flags;
}
