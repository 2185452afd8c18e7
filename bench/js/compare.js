// Converts the benchmark corpus with markdown-it (preset commonmark) and
// marked, alternating the two, and prints each one's MB/s (median of the runs).
//   node compare.js [--repeat K] [--runs N] [FILE]
'use strict';
const fs = require('fs');
const path = require('path');
const MarkdownIt = require('markdown-it');
const { marked } = require('marked');

let repeat = 1, runs = 9;
let file = path.join(__dirname, '..', '..', '..', 'shared', 'bench', 'corpus.md');
const args = process.argv.slice(2);
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--repeat') repeat = parseInt(args[++i], 10);
  else if (args[i] === '--runs') runs = parseInt(args[++i], 10);
  else file = args[i];
}
runs = Math.max(runs, 7);
const input = fs.readFileSync(file, 'utf8').repeat(Math.max(repeat, 1));
const bytes = Buffer.byteLength(input, 'utf8');

const md = new MarkdownIt('commonmark');
const peers = {
  'markdown-it (commonmark)': () => md.render(input),
  'marked': () => marked.parse(input),
};

const times = Object.fromEntries(Object.keys(peers).map((k) => [k, []]));
for (const fn of Object.values(peers)) fn(); // warm up the JIT
for (let r = 0; r < runs; r++) {
  for (const [name, fn] of Object.entries(peers)) {
    const t0 = process.hrtime.bigint();
    fn();
    const t1 = process.hrtime.bigint();
    times[name].push(Number(t1 - t0) / 1e9);
  }
}
const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  const n = s.length;
  return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
};
console.log(`input: ${file} x${repeat}, ${bytes} bytes, ${runs} runs (median)`);
for (const name of Object.keys(peers)) {
  console.log(`${name.padEnd(28)} ${(bytes / 1e6 / median(times[name])).toFixed(1).padStart(10)} MB/s`);
}
