// The native build's output for a batch of conversions, from the reference
// program (`npm run build:reference`, or SKRIB_REFERENCE naming one).
import { existsSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { repository } from './data.js';

const program =
  process.env.SKRIB_REFERENCE || path.join(repository, 'js', 'build', 'reference', 'skrib_reference');

// cases: [{ markdown, format, flags, width }] -> the native outputs, in order.
export function nativeOutputs(cases) {
  if (!existsSync(program))
    throw new Error(`native reference program ${program} is missing: run 'npm run build:reference' in js/`);
  const parts = [];
  for (const c of cases) {
    const bytes = Buffer.from(c.markdown, 'utf8');
    parts.push(Buffer.from(`${c.format} ${c.flags} ${c.width ?? 0} ${bytes.length}\n`), bytes);
  }
  const run = spawnSync(program, [], { input: Buffer.concat(parts), maxBuffer: 1 << 30 });
  if (run.status !== 0) throw new Error(`${program} failed (${run.status}): ${run.stderr}`);
  const out = run.stdout;
  const results = [];
  let at = 0;
  while (at < out.length) {
    const eol = out.indexOf(10, at);
    const length = Number(out.subarray(at, eol).toString());
    results.push(out.subarray(eol + 1, eol + 1 + length).toString('utf8'));
    at = eol + 1 + length;
  }
  if (results.length !== cases.length)
    throw new Error(`${program} gave ${results.length} results for ${cases.length} cases`);
  return results;
}
