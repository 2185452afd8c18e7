// The package against the CommonMark standard and against the native build.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { markdownToHtml, render, parse, formats, optionNames } from '../lib/skrib.js';
import { commonmarkExamples, extensionExamples, corpus, normalizeEmphasis } from './support/data.js';
import { nativeOutputs } from './support/reference.js';
import { cFlags } from './support/options.js';

const examples = commonmarkExamples();
const optionSets = [
  {},
  { unsafe: true },
  { sourcepos: true, unsafe: true },
  { smart: true, hardBreaks: true },
  { noBreaks: true, validateUtf8: true, smart: true },
  { gfm: true, unsafe: true },
  { frontMatter: true, headingIds: true, math: true, footnotes: true, sourcepos: true },
];
const wrapping = new Set(['commonmark', 'man', 'latex', 'plaintext']);

// Every format, at no width and, where it wraps, at a narrow one.
function renderings() {
  const list = [];
  for (const format of formats) {
    list.push({ format, width: 0 });
    if (wrapping.has(format)) list.push({ format, width: 20 });
  }
  return list;
}

function mismatches(cases, produce) {
  const native = nativeOutputs(cases);
  const wrong = [];
  cases.forEach((c, i) => {
    const got = produce(c);
    if (got === native[i]) return;
    let at = 0;
    while (got[at] === native[i][at]) at++;
    wrong.push({ ...c.label, at, got: got.slice(at, at + 80), native: native[i].slice(at, at + 80) });
  });
  return wrong;
}

test('every CommonMark example gives the standard HTML', () => {
  const wrong = examples
    .filter((e) => normalizeEmphasis(markdownToHtml(e.markdown, { unsafe: true })) !== normalizeEmphasis(e.html))
    .map((e) => e.example);
  assert.deepEqual(wrong, []);
});

test('every example, format and option set gives the native output', () => {
  const cases = [];
  for (const options of optionSets)
    for (const { format, width } of renderings())
      for (const e of examples)
        cases.push({ markdown: e.markdown, format, width, flags: cFlags(options), options,
          label: { example: e.example, format, width, options } });
  const wrong = mismatches(cases, (c) => render(c.markdown, { ...c.options, format: c.format, width: c.width }));
  assert.equal(cases.length, examples.length * optionSets.length * renderings().length);
  assert.deepEqual(wrong.slice(0, 3), []);
});

test('a parsed document renders as the one-call conversion does', () => {
  const cases = [];
  for (const { format, width } of renderings())
    for (const e of examples)
      cases.push({ markdown: e.markdown, format, width, flags: cFlags({ sourcepos: true }),
        label: { example: e.example, format, width } });
  const wrong = mismatches(cases, (c) => {
    const doc = parse(c.markdown, { sourcepos: true });
    try {
      return doc.render({ format: c.format, width: c.width });
    } finally {
      doc.free();
    }
  });
  assert.deepEqual(wrong.slice(0, 3), []);
});

// Extension names as the examples spell them, by the package's option names.
const EXTENSION_OPTIONS = {
  unsafe: 'unsafe', table: 'table', tasklist: 'tasklist', autolink: 'autolink',
  tagfilter: 'tagfilter', footnotes: 'footnotes', 'heading-ids': 'headingIds', math: 'math',
  'front-matter': 'frontMatter',
};

test('extension examples: expected HTML where the options exist, native output always', () => {
  const cases = [];
  const expectedWrong = [];
  for (const e of extensionExamples()) {
    const names = e.extensions.map((x) => EXTENSION_OPTIONS[x] ?? x);
    const known = names.filter((n) => optionNames.includes(n));
    const options = Object.fromEntries(known.map((n) => [n, true]));
    if (known.length === names.length && markdownToHtml(e.markdown, options) !== e.html)
      expectedWrong.push(e.markdown);
    for (const { format, width } of renderings())
      cases.push({ markdown: e.markdown, format, width, flags: cFlags(options), options,
        label: { markdown: e.markdown, format } });
  }
  assert.deepEqual(expectedWrong, []);
  const wrong = mismatches(cases, (c) => render(c.markdown, { ...c.options, format: c.format, width: c.width }));
  assert.deepEqual(wrong.slice(0, 3), []);
  const wrongTree = mismatches(cases, (c) => {
    const doc = parse(c.markdown, c.options);
    try {
      return doc.render({ format: c.format, width: c.width });
    } finally {
      doc.free();
    }
  });
  assert.deepEqual(wrongTree.slice(0, 3), []);
});

const text = corpus();
test('the benchmark corpus gives the native output in every format', { skip: text === null && 'corpus absent (../shared/bench/corpus.md)' }, () => {
  const cases = [];
  for (const options of [{}, { unsafe: true, sourcepos: true }])
    for (const { format, width } of renderings())
      cases.push({ markdown: text, format, width, flags: cFlags(options), options, label: { format, width, options } });
  const wrong = mismatches(cases, (c) => render(c.markdown, { ...c.options, format: c.format, width: c.width }));
  assert.deepEqual(wrong, []);
});
