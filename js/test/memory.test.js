// Memory: nothing leaks across many conversions, and large inputs convert.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { markdownToHtml, render, parse, formats, memoryStats } from '../lib/skrib.js';
import { commonmarkExamples, extensionExamples } from './support/data.js';
import { nativeOutputs } from './support/reference.js';

const inputs = [...commonmarkExamples(), ...extensionExamples()].map((e) => e.markdown);

// One conversion of each kind, over a different example each time.
function convertOnce(i) {
  const markdown = inputs[i % inputs.length];
  switch (i % 4) {
    case 0:
      return markdownToHtml(markdown, { unsafe: i % 8 === 0, gfm: i % 3 === 0, headingIds: i % 5 < 3,
        math: i % 5 > 1, frontMatter: i % 2 === 0, footnotes: i % 7 < 4 });
    case 1:
      return render(markdown, { format: formats[i % formats.length], width: i % 3 ? 0 : 30 });
    case 2: {
      const doc = parse(markdown, { sourcepos: true, gfm: i % 3 !== 0, headingIds: true, math: true, frontMatter: true,
        footnotes: true });
      for (const { node } of doc.walk()) {
        if (node.type === 'text') node.literal = `${node.literal}!`;
        if (node.type === 'table') node.tableAlignments = [...node.tableAlignments, 'center'];
        if (node.type === 'heading') node.headingId = i % 2 ? `${node.headingId}-${i}` : null;
        if (node.type === 'math') node.mathDisplay = !node.mathDisplay;
        if (node.type.startsWith('footnote_')) node.footnoteLabel = `${node.footnoteLabel}${i}`;
      }
      doc.root.appendChild(doc.createNode('thematic_break'));
      doc.root.firstChild?.unlink();
      const out = doc.render({ format: 'xml' });
      doc.free();
      return out;
    }
    default:
      return render(markdown.repeat(20), { format: 'commonmark', width: 40 });
  }
}

test('10,000 conversions leave the heap as they found it', () => {
  for (let i = 0; i < 1000; i++) convertOnce(i);
  const before = memoryStats();
  for (let i = 0; i < 10000; i++) convertOnce(i);
  const after = memoryStats();
  assert.deepEqual(after, before);
  assert.equal(after.documentBlocks, 0);
});

test('a 100 MB document converts, the memory growing as needed', () => {
  const block = '# Heading ü\n\nSome *text* with `code`, [a link](/x) and <b>html</b>.\n\n- one\n- two\n\n> quoted 世界\n\n';
  const copies = Math.ceil(100e6 / Buffer.byteLength(block));
  const html = markdownToHtml(block);
  const big = block.repeat(copies);
  assert.ok(Buffer.byteLength(big) >= 100e6);
  const out = markdownToHtml(big);
  assert.equal(out.length, html.length * copies);
  assert.ok(out === html.repeat(copies), 'output is the block\'s HTML repeated');
  assert.ok(memoryStats().memoryBytes > 100e6);
});

test('a long text mostly outside ASCII crosses intact', () => {
  // Long enough that the first guess at its UTF-8 size is too small.
  const markdown = `${'ascii '.repeat(200000)}\n\n${'世界🎉 é '.repeat(300000)}\n`;
  const [native] = nativeOutputs([{ markdown, format: 'html', flags: 0 }]);
  assert.ok(markdownToHtml(markdown) === native);
});
