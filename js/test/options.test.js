// Options, formats and the errors of the conversion functions.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { markdownToHtml, render, parse, formats, optionNames, ready, version } from '../lib/skrib.js';
import { C_NAMES } from './support/options.js';
import { nativeOutputs } from './support/reference.js';
import { cFlags } from './support/options.js';

// For each option: an input, how it renders without the option and with it
// (both with the options of `base`).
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
  table: {
    markdown: '| a | b |\n|:-|-:|\n| 1 |',
    off: '<p>| a | b |\n|:-|-:|\n| 1 |</p>\n',
    on: '<table>\n<thead>\n<tr>\n<th align="left">a</th>\n<th align="right">b</th>\n</tr>\n</thead>\n' +
      '<tbody>\n<tr>\n<td align="left">1</td>\n<td align="right"></td>\n</tr>\n</tbody>\n</table>\n',
  },
  tasklist: {
    markdown: '- [x] a\n- [ ]',
    off: '<ul>\n<li>[x] a</li>\n<li>[ ]</li>\n</ul>\n',
    on: '<ul>\n<li><input type="checkbox" checked="" disabled="" /> a</li>\n' +
      '<li><input type="checkbox" disabled="" /></li>\n</ul>\n',
  },
  autolink: {
    markdown: 'www.x.org/a_(b). a@b.co',
    off: '<p>www.x.org/a_(b). a@b.co</p>\n',
    on: '<p><a href="http://www.x.org/a_(b)">www.x.org/a_(b)</a>. <a href="mailto:a@b.co">a@b.co</a></p>\n',
  },
  // Raw HTML is omitted without `unsafe`, so there is nothing to filter.
  tagfilter: {
    base: { unsafe: true },
    markdown: 'a <title>t</TITLE> <b>',
    off: '<p>a <title>t</TITLE> <b></p>\n',
    on: '<p>a &lt;title>t&lt;/TITLE> <b></p>\n',
  },
  gfm: {
    base: { unsafe: true },
    markdown: '- [ ] www.x.org <xmp>\n\n| a |\n|-|',
    off: '<ul>\n<li>[ ] www.x.org <xmp></li>\n</ul>\n<p>| a |\n|-|</p>\n',
    on: '<ul>\n<li><input type="checkbox" disabled="" /> <a href="http://www.x.org">www.x.org</a> &lt;xmp></li>\n' +
      '</ul>\n<table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n</table>\n',
  },
  frontMatter: {
    markdown: '---\ntitle: a\n---\nb',
    off: '<hr />\n<h2>title: a</h2>\n<p>b</p>\n',
    on: '<p>b</p>\n',
  },
  // Lower-cased by the simple mapping, the raw HTML left out, a repeat numbered.
  headingIds: {
    markdown: '# A & b\n\n## A &amp; *b*\n\nc\n-\n\n# \u00c9t\u00e9 \u03a3 <i>x</i>',
    off: '<h1>A &amp; b</h1>\n<h2>A &amp; <strong>b</strong></h2>\n<h2>c</h2>\n' +
      '<h1>\u00c9t\u00e9 \u03a3 <!-- raw HTML omitted -->x<!-- raw HTML omitted --></h1>\n',
    on: '<h1 id="a--b">A &amp; b</h1>\n<h2 id="a--b-1">A &amp; <strong>b</strong></h2>\n<h2 id="c">c</h2>\n' +
      '<h1 id="\u00e9t\u00e9-\u03c3-x">\u00c9t\u00e9 \u03a3 <!-- raw HTML omitted -->x<!-- raw HTML omitted --></h1>\n',
  },
  math: {
    markdown: '$x<y$ and $$a\nb$$, $5 and $10',
    off: '<p>$x&lt;y$ and $$a\nb$$, $5 and $10</p>\n',
    on: '<p><span class="math inline">\\(x&lt;y\\)</span> and <span class="math display">\\[a\nb\\]</span>, ' +
      '$5 and $10</p>\n',
  },
  footnotes: {
    markdown: 'a[^1]\n\n[^1]: n',
    off: '<p>a<a href="n">^1</a></p>\n',
    on: '<p>a<sup class="footnote-ref"><a href="#fn-1" id="fnref-1">1</a></sup></p>\n' +
      '<section class="footnotes">\n<ol>\n<li id="fn-1">\n' +
      '<p>n <a href="#fnref-1" class="footnote-backref">\u21a9</a></p>\n</li>\n</ol>\n</section>\n',
  },
};

// These shape the tree itself, so rendering cannot undo them.
const ACTS_WHILE_PARSING = new Set(['smart', 'validateUtf8', 'table', 'tasklist', 'autolink', 'gfm',
  'frontMatter', 'headingIds', 'math', 'footnotes']);

test('every option has its effect, through each entry point', () => {
  assert.deepEqual([...optionNames].sort(), Object.keys(EFFECTS).sort());
  for (const [name, { base = {}, markdown, off, on }] of Object.entries(EFFECTS)) {
    assert.equal(markdownToHtml(markdown, base), off, name);
    assert.equal(markdownToHtml(markdown, { ...base, [name]: false }), off, name);
    assert.equal(markdownToHtml(markdown, { ...base, [name]: true }), on, name);
    assert.equal(render(markdown, { ...base, [name]: true }), on, name);
    const doc = parse(markdown, { ...base, [name]: true });
    assert.equal(doc.render(), on, `${name}: parse options carry over to render`);
    if (!ACTS_WHILE_PARSING.has(name))
      assert.equal(doc.render({ [name]: false }), off, `${name}: a render option overrides`);
    doc.free();
  }
});

test('every option name maps to its C bit', () => {
  assert.deepEqual([...optionNames].sort(), Object.keys(C_NAMES).sort());
  const markdown = '---\nk: v\n---\n# "Hi" -- <i>x</i> <style> $a$\n\nline *two* www.x.org $$b$$\n\n' +
    '- [a](file:///x)\n- [x] y\n\n| a |\n| - |\n\nz[^n] [^n]\n\n[^n]: *note*\n';
  const cases = [];
  for (const format of ['xml', 'html'])
    for (const name of optionNames)
      for (const options of [{ [name]: true }, { [name]: true, unsafe: true }])
        cases.push({ markdown, format, flags: cFlags(options), options });
  const native = nativeOutputs(cases);
  cases.forEach((c, i) =>
    assert.equal(render(markdown, { format: c.format, ...c.options }), native[i], JSON.stringify(c.options)));
});

test('gfm and the four options it stands for apply in the order given', () => {
  const markdown = '- [ ] www.x.org\n\n| a |\n|-|';
  const html = (options) => markdownToHtml(markdown, options);
  const only = (name) => html({ [name]: true });
  assert.equal(html({ gfm: true }), html({ table: true, tasklist: true, autolink: true, tagfilter: true }));
  assert.equal(html({ gfm: true, table: false }), html({ tasklist: true, autolink: true }));
  assert.equal(html({ table: true, gfm: false }), html({}));
  assert.equal(html({ gfm: false, table: true }), only('table'));
  const doc = parse(markdown, { gfm: true });
  // Parsed with tables, still a table; the links and boxes stay too.
  assert.equal(doc.render({ gfm: false }), html({ gfm: true }));
  doc.free();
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
    [markdownToHtml, 'a', { tables: true }, TypeError, /unknown option 'tables'; known options: sourcepos, .*, footnotes$/],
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
