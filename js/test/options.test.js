// Options, formats and the errors of the conversion functions.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { markdownToHtml, render, parse, formats, optionNames, ready, version } from '../lib/skrib.js';
import { C_NAMES } from './support/options.js';
import { nativeOutputs } from './support/reference.js';
import { cFlags } from './support/options.js';

// For each option: an input, how it renders without the option and with it.
const EFFECTS = {
  sourcepos: { markdown: '# a', off: '<h1>a</h1>\n', on: '<h1 data-sourcepos="1:1-1:3">a</h1>\n' },
  hardBreaks: { markdown: 'a\nb', off: '<p>a\nb</p>\n', on: '<p>a<br />\nb</p>\n' },
  noBreaks: { markdown: 'a\nb', off: '<p>a\nb</p>\n', on: '<p>a b</p>\n' },
  smart: { markdown: '"a" -- b...', off: '<p>&quot;a&quot; -- b...</p>\n', on: '<p>“a” – b…</p>\n' },
  unsafe: {
    markdown: '<b>x</b> [l](javascript:alert(1))',
    off: '<p><!-- raw HTML omitted -->x<!-- raw HTML omitted --> <a href="">l</a></p>\n',
    on: '<p><b>x</b> <a href="javascript:alert(1)">l</a></p>\n',
  },
  // A JavaScript string always encodes to valid UTF-8: a lone surrogate
  // arrives as U+FFFD with the option or without it.
  validateUtf8: { markdown: 'a\uD800b', off: '<p>a\uFFFDb</p>\n', on: '<p>a\uFFFDb</p>\n' },
};

// These shape the tree itself, so rendering cannot undo them.
const ACTS_WHILE_PARSING = new Set(['smart', 'validateUtf8']);

test('every option has its effect, through each entry point', () => {
  assert.deepEqual([...optionNames].sort(), Object.keys(EFFECTS).sort());
  for (const [name, { markdown, off, on }] of Object.entries(EFFECTS)) {
    assert.equal(markdownToHtml(markdown), off, name);
    assert.equal(markdownToHtml(markdown, { [name]: false }), off, name);
    assert.equal(markdownToHtml(markdown, { [name]: true }), on, name);
    assert.equal(render(markdown, { [name]: true }), on, name);
    const doc = parse(markdown, { [name]: true });
    assert.equal(doc.render(), on, `${name}: parse options carry over to render`);
    if (!ACTS_WHILE_PARSING.has(name))
      assert.equal(doc.render({ [name]: false }), off, `${name}: a render option overrides`);
    doc.free();
  }
});

test('every option name maps to its C bit', () => {
  assert.deepEqual([...optionNames].sort(), Object.keys(C_NAMES).sort());
  const markdown = '"Hi" -- <i>x</i>\nline *two*\n\n- [a](file:///x)\n';
  const cases = optionNames.map((name) => ({ markdown, format: 'xml', flags: cFlags({ [name]: true }), name }));
  cases.push(...optionNames.map((name) => ({ markdown, format: 'html', flags: cFlags({ [name]: true }), name })));
  const native = nativeOutputs(cases);
  cases.forEach((c, i) => assert.equal(render(markdown, { format: c.format, [c.name]: true }), native[i], c.name));
});

test('each format, and wrapping at a width', () => {
  const markdown = '# Title\n\nSome words that wrap at a narrow width.\n';
  const signs = {
    html: /^<h1>Title<\/h1>/,
    xml: /^<\?xml version="1.0" encoding="UTF-8"\?>\n<!DOCTYPE document/,
    commonmark: /^# Title\n\nSome words/,
    man: /^\.SH\nTitle\n\.PP\n/,
    latex: /^\\section\{Title\}/,
    plaintext: /^Title/,
  };
  for (const format of formats) {
    assert.match(render(markdown, { format }), signs[format], format);
    const narrow = render(markdown, { format, width: 12 });
    if (format !== 'html' && format !== 'xml') {
      const longest = Math.max(...narrow.split('\n').filter((l) => !l.startsWith('\\')).map((l) => l.length));
      assert.ok(longest <= 12, `${format} wraps at 12: ${JSON.stringify(narrow)}`);
    }
  }
  assert.equal(render(markdown), markdownToHtml(markdown));
});

test('non-string input is refused with a TypeError that says what came', () => {
  for (const bad of [undefined, null, 42, {}, ['# a'], new Uint8Array([35, 32, 97])]) {
    for (const call of [markdownToHtml, render, parse])
      assert.throws(() => call(bad), { name: 'TypeError', message: /expected a string of Markdown, got / });
  }
  assert.throws(() => markdownToHtml(new Uint8Array(1)), /decode it to a string first/);
});

test('bad options are refused with a TypeError naming them', () => {
  const refused = [
    [markdownToHtml, 'a', { table: true }, TypeError, /unknown option 'table'; known options: sourcepos/],
    [markdownToHtml, 'a', { Smart: true }, TypeError, /unknown option 'Smart'/],
    [markdownToHtml, 'a', { format: 'xml' }, TypeError, /unknown option 'format'/],
    [parse, 'a', { width: 3 }, TypeError, /unknown option 'width'/],
    [markdownToHtml, 'a', { smart: 1 }, TypeError, /option 'smart' must be true or false, got a number/],
    [markdownToHtml, 'a', 'smart', TypeError, /options must be an object, got a string/],
    [markdownToHtml, 'a', [], TypeError, /options must be an object, got an array/],
    [render, 'a', { format: 'pdf' }, TypeError, /unknown format "pdf"; expected one of html, xml/],
    [render, 'a', { format: 'commonmark', width: 1.5 }, TypeError, /width must be a whole number/],
    [render, 'a', { format: 'commonmark', width: '8' }, TypeError, /width must be a whole number/],
    [render, 'a', { format: 'commonmark', width: -1 }, RangeError, /width must be from 0 to/],
  ];
  for (const [call, markdown, options, name, message] of refused)
    assert.throws(() => call(markdown, options), (e) => e instanceof name && message.test(e.message),
      JSON.stringify(options));
  // Left-out values count as not given.
  assert.equal(markdownToHtml('a', { smart: undefined }), '<p>a</p>\n');
  assert.equal(markdownToHtml('a', null), '<p>a</p>\n');
});

test('text crosses as UTF-8 in both directions', () => {
  const markdown = '# Grüße, 世界 🎉\n\n`\u00e9\u0301` and \uD83D\uDE00 [é](/ü "ö")\n';
  assert.equal(markdownToHtml(markdown),
    '<h1>Grüße, 世界 🎉</h1>\n<p><code>\u00e9\u0301</code> and \uD83D\uDE00 <a href="/%C3%BC" title="ö">é</a></p>\n');
  const nul = markdownToHtml('a\0b');
  assert.equal(nul, '<p>a\uFFFDb</p>\n');
  assert.equal(markdownToHtml(''), '');
});

test('ready resolves and the version is the library\'s', async () => {
  assert.equal(await ready, undefined);
  assert.match(version, /^\d+\.\d+\.\d+$/);
});
