// Throughput on the benchmark corpus in one Node process, the contenders
// alternating run by run: skrib's WebAssembly build end to end (string in,
// string out) and inside WebAssembly alone, markdown-it 15 (preset
// commonmark) and marked; beside them the native library's figure from the
// C peer comparison, when it is built.
//   node bench/bench.js [--runs N] [--repeat K] [FILE]
import { readFileSync, existsSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import path from 'node:path';
import MarkdownIt from 'markdown-it';
import { marked } from 'marked';
import createSkribCore from '../lib/wasm/skrib_core.mjs';
import { markdownToHtml } from '../lib/skrib.js';

const js = fileURLToPath(new URL('..', import.meta.url));
const repository = path.dirname(js);
let file = path.join(path.dirname(repository), 'shared', 'bench', 'corpus.md');
let runs = 11, repeat = 1;
const args = process.argv.slice(2);
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--runs') runs = Number(args[++i]);
  else if (args[i] === '--repeat') repeat = Number(args[++i]);
  else file = args[i];
}
if (!existsSync(file)) {
  console.log(`benchmark corpus absent (${file}): nothing measured`);
  process.exit(0);
}
const input = readFileSync(file, 'utf8').repeat(repeat);
const bytes = Buffer.byteLength(input);

// A second instance of the module, for the conversion alone: the input sits
// in its heap already and the result is freed undecoded.
const wasmFile = path.join(js, 'lib', 'wasm', 'skrib_core.wasm');
const wasmBytes = readFileSync(wasmFile);
const core = await createSkribCore({ wasmBinary: wasmBytes });
const inputBytes = Buffer.from(input, 'utf8');
const inputAt = core._skrib_js_alloc(inputBytes.length) >>> 0;
core.HEAPU8.set(inputBytes, inputAt);
function convertInside() {
  core._skrib_js_free(core._skrib_js_convert(inputAt, inputBytes.length, 0, 0, 0));
}

const md = new MarkdownIt('commonmark');
const contenders = {
  'skrib-wasm markdownToHtml': () => markdownToHtml(input),
  'skrib-wasm, inside wasm': convertInside,
  'markdown-it 15 (commonmark)': () => md.render(input),
  marked: () => marked.parse(input),
};

// The native figure comes from the C benchmark on the same input, run as a
// child process once per round so that it sees the machine as the round did.
const nativeProgram = process.env.SKRIB_PEER_COMPARE ||
  path.join(repository, 'build', 'default', 'bench', 'skrib_peer_compare');
const nativeRounds = [];
function measureNative() {
  const run = spawnSync(nativeProgram, ['--runs', '7', '--repeat', String(repeat), file], { encoding: 'utf8' });
  const line = run.stdout?.split('\n').find((l) => l.startsWith('skrib markdown_to_html'));
  if (line) nativeRounds.push(Number(line.trim().split(/\s+/)[2]));
}
const haveNative = existsSync(nativeProgram);

const times = Object.fromEntries(Object.keys(contenders).map((name) => [name, []]));
for (const run of Object.values(contenders)) run(), run(); // warm up
for (let r = 0; r < runs; r++) {
  for (const [name, run] of Object.entries(contenders)) {
    const start = process.hrtime.bigint();
    run();
    times[name].push(Number(process.hrtime.bigint() - start) / 1e9);
  }
  if (haveNative) measureNative();
}
const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const mbps = Object.fromEntries(Object.entries(times).map(([name, t]) => [name, bytes / 1e6 / median(t)]));

const native = nativeRounds.length ? median(nativeRounds) : null;
const e2e = mbps['skrib-wasm markdownToHtml'];
console.log(`input: ${file} x${repeat}, ${bytes} bytes, ${runs} alternating runs (median), Node ${process.version}`);
console.log(`${''.padEnd(30)} ${'MB/s'.padStart(8)} ${'skrib-wasm vs it'.padStart(17)}`);
for (const [name, value] of Object.entries(mbps))
  console.log(`${name.padEnd(30)} ${value.toFixed(1).padStart(8)} ${(e2e / value).toFixed(2).padStart(16)}x`);
if (native) {
  console.log(`${'native skrib_markdown_to_html'.padEnd(30)} ${native.toFixed(1).padStart(8)} ${(e2e / native).toFixed(2).padStart(16)}x`);
  // Each round's figures against that round's native one.
  const against = (name) => median(times[name].map((t, r) => bytes / 1e6 / t / nativeRounds[r])).toFixed(2);
  console.log(`vs native, median of the rounds' ratios: inside wasm ${against('skrib-wasm, inside wasm')}x, ` +
    `end to end ${against('skrib-wasm markdownToHtml')}x`);
} else {
  console.log(`native figure: ${nativeProgram} not built (cmake --workflow --preset default at the repository root)`);
}
console.log(`skrib_core.wasm: ${wasmBytes.length} bytes, ${gzipSync(wasmBytes, { level: 9 }).length} gzipped`);
