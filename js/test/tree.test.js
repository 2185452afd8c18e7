// The document API: walking, reading, editing, rendering and freeing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import v8 from 'node:v8';
import vm from 'node:vm';
import { parse, memoryStats } from '../lib/skrib.js';

const FIXTURE = [
  '# Head *one*', // 1
  '', // 2
  '3. x', // 3
  '4. [link](/u "T") ![im](/i.png)', // 4
  '', // 5
  '```js', // 6
  'code', // 7
  '```', // 8
  '<div>raw</div>', // 9
  '', // 10
  '- loose', // 11
  '', // 12
  '- list', // 13
].join('\n') + '\n';

function events(node) {
  return [...node.walk()].map(({ event, node }) => `${event} ${node.type}`);
}

test('walk gives enter and exit in document order, leaves entered once', () => {
  const doc = parse('> a *b*\n\n---\n');
  assert.deepEqual(events(doc.root), [
    'enter document', 'enter block_quote', 'enter paragraph', 'enter text', 'enter strong',
    'enter text', 'exit strong', 'exit paragraph', 'exit block_quote', 'enter thematic_break',
    'exit document',
  ]);
  assert.deepEqual([...doc].length, 11);
  const quote = doc.root.firstChild;
  assert.deepEqual(events(quote.firstChild.lastChild), ['enter strong', 'enter text', 'exit strong']);
  assert.deepEqual(events(quote.firstChild.firstChild), ['enter text']);
  doc.free();
});

test('nodes read their type, text, link, list, code and positions', () => {
  const doc = parse(FIXTURE);
  const [heading, list, code, html, loose] = [...doc.root.children()];
  assert.deepEqual([heading, list, code, html, loose].map((n) => n.type),
    ['heading', 'list', 'code_block', 'html_block', 'list']);
  assert.equal(heading.headingLevel, 1);
  assert.equal(heading.firstChild.literal, 'Head ');
  assert.equal(heading.literal, null);
  assert.ok(heading.isBlock && !heading.isInline && heading.firstChild.isInline);
  assert.deepEqual(heading.position, { startLine: 1, startColumn: 1, endLine: 1, endColumn: 12 });
  assert.deepEqual([list.listType, list.listDelim, list.listStart, list.listTight], ['ordered', 'period', 3, true]);
  assert.deepEqual([loose.listType, loose.listDelim, loose.listTight], ['bullet', null, false]);
  assert.equal(heading.listType, null);
  const link = list.lastChild.firstChild.firstChild;
  assert.deepEqual([link.type, link.url, link.title, link.firstChild.literal], ['link', '/u', 'T', 'link']);
  const image = link.next.next;
  assert.deepEqual([image.type, image.url, image.title], ['image', '/i.png', '']);
  assert.deepEqual([code.fenceInfo, code.literal], ['js', 'code\n']);
  assert.equal(html.literal, '<div>raw</div>\n');
  assert.equal(code.url, null);
  assert.ok(code.parent.equals(doc.root) && code.previous.equals(list) && code.next.equals(html));
  assert.ok(!code.equals(html));
  assert.equal(doc.root.parent, null);
  doc.free();
});

test('edits change what renders', () => {
  const doc = parse('# Old\n\nfirst\n\n[a](/x)\n');
  const [heading, first, last] = [...doc.root.children()];
  heading.firstChild.literal = 'New ünïcode 🎉';
  heading.headingLevel = 3;
  last.firstChild.url = '/y?q=ä';
  last.firstChild.title = 'T';
  const para = doc.createNode('paragraph');
  const text = doc.createNode('text');
  text.literal = 'made';
  assert.equal(para.appendChild(text), text);
  first.insertBefore(para);
  const strong = doc.createNode('strong');
  strong.appendChild(doc.createNode('text')).literal = 'S';
  para.prependChild(strong);
  const second = doc.createNode('text');
  second.literal = ' tail';
  text.insertAfter(second);
  assert.equal(first.unlink(), first);
  assert.equal(first.parent, null);
  assert.equal(doc.render(),
    '<h3>New ünïcode 🎉</h3>\n<p><strong>S</strong>made tail</p>\n<p><a href="/y?q=%C3%A4" title="T">a</a></p>\n');
  last.replaceWith(first);
  assert.equal(doc.render({ format: 'commonmark' }), '### New ünïcode 🎉\n\n*S*made tail\n\nfirst\n');
  assert.equal(heading.firstChild.literal, 'New ünïcode 🎉');
  doc.free();
});

test('refused edits throw and change nothing', () => {
  const doc = parse('para *em*\n');
  const para = doc.root.firstChild;
  const other = parse('x');
  const before = doc.render();
  const refused = [
    [() => para.firstChild.appendChild(doc.createNode('paragraph')), TypeError, /cannot go there/],
    [() => { para.literal = 'x'; }, TypeError, /a paragraph node has no literal/],
    [() => { para.firstChild.url = '/x'; }, TypeError, /a text node has no url/],
    [() => { doc.createNode('heading').headingLevel = 7; }, TypeError, /heading level 7/],
    [() => { para.listType = 'ordered'; }, TypeError, /list type/],
    [() => { para.firstChild.literal = 3; }, TypeError, /must be a string or null, got a number/],
    [() => { para.firstChild.literal = 'a\0b'; }, TypeError, /NUL/],
    [() => para.appendChild(other.root.firstChild), Error, /another document/],
    [() => para.appendChild(doc.root), TypeError, /document node cannot move/],
    [() => para.appendChild('text'), TypeError, /expected a node, got a string/],
    [() => doc.createNode('tables'), TypeError, /unknown node type "tables"/],
    [() => doc.createNode('document'), TypeError, /one document node/],
  ];
  for (const [edit, name, message] of refused)
    assert.throws(edit, (e) => e instanceof name && message.test(e.message), String(message));
  assert.equal(doc.render(), before);
  para.firstChild.literal = null;
  assert.equal(para.firstChild.literal, '');
  doc.free();
  other.free();
});

test('tables and task items read their columns, alignments, header rows and boxes', () => {
  const doc = parse('| a | b | c |\n|:-|:-:|---|\n| 1 |\n\n- [ ] open\n- [x] done\n- plain\n', { gfm: true });
  const [table, list] = [...doc.root.children()];
  assert.deepEqual([table.type, table.tableColumns, table.tableAlignments], ['table', 3, ['left', 'center', null]]);
  const [head, body] = [...table.children()];
  assert.deepEqual([head, body].map((r) => [r.type, r.tableRowHeader]), [['table_row', true], ['table_row', false]]);
  const cells = [...body.children()];
  assert.deepEqual(cells.map((c) => [c.type, c.firstChild?.literal ?? null]),
    [['table_cell', '1'], ['table_cell', null], ['table_cell', null]]);
  assert.ok([table, head, cells[0]].every((n) => n.isBlock && !n.isInline));
  assert.deepEqual(events(head).slice(0, 4), ['enter table_row', 'enter table_cell', 'enter text', 'exit table_cell']);
  assert.deepEqual([...list.children()].map((item) => item.taskState), ['unchecked', 'checked', null]);
  // Nodes of other types give the neutral values.
  assert.deepEqual([list.tableColumns, list.tableAlignments, head.tableColumns, table.tableRowHeader, table.taskState],
    [0, [], 0, false, null]);
  doc.free();
});

test('table and task data are written back and rendered', () => {
  const doc = parse('| a | b |\n|---|---|\n| 1 | 2 |\n\n- [ ] x\n- y\n', { gfm: true });
  const [table, list] = [...doc.root.children()];
  const [open, plain] = [...list.children()];
  table.tableAlignments = ['right', 'center'];
  table.lastChild.tableRowHeader = true;
  open.taskState = 'checked';
  plain.taskState = 'unchecked';
  assert.equal(doc.render({ format: 'commonmark' }), '| a | b |\n| --: | :-: |\n| 1 | 2 |\n\n  - [x] x\n  - [ ] y\n');
  open.taskState = null;
  table.tableColumns = 3;
  assert.deepEqual(table.tableAlignments, ['right', 'center', null]);
  const made = doc.createNode('table');
  assert.deepEqual([made.tableColumns, made.tableAlignments], [0, []]);
  made.tableAlignments = [null, 'left'];
  const row = made.appendChild(doc.createNode('table_row'));
  row.tableRowHeader = true;
  for (const text of ['h1', 'h2'])
    row.appendChild(doc.createNode('table_cell')).appendChild(doc.createNode('text')).literal = text;
  doc.root.appendChild(made);
  assert.equal(doc.render(),
    '<table>\n<thead>\n<tr>\n<th align="right">a</th>\n<th align="center">b</th>\n</tr>\n' +
    '<tr>\n<th align="right">1</th>\n<th align="center">2</th>\n</tr>\n</thead>\n</table>\n' +
    '<ul>\n<li>x</li>\n<li><input type="checkbox" disabled="" /> y</li>\n</ul>\n' +
    '<table>\n<thead>\n<tr>\n<th>h1</th>\n<th align="left">h2</th>\n</tr>\n</thead>\n</table>\n');
  doc.free();
});

test('refused table and task data throw and change nothing', () => {
  const doc = parse('| a |\n|:-|\n\n- [ ] x\n', { gfm: true });
  const [table, list] = [...doc.root.children()];
  const [row, item] = [table.firstChild, list.firstChild];
  const before = doc.render({ format: 'xml' });
  const refused = [
    [() => { table.tableColumns = 0; }, /cannot set table columns 0 on a table node/],
    [() => { table.tableColumns = 1048577; }, /cannot set table columns 1048577/],
    [() => { table.tableColumns = 1.5; }, /table columns must be a whole number/],
    [() => { list.tableColumns = 2; }, /cannot set table columns 2 on a list node/],
    [() => { table.tableAlignments = []; }, /a table cannot have 0 columns/],
    [() => { table.tableAlignments = ['right', 'middle']; }, /must be one of left, center, right or null/],
    [() => { table.tableAlignments = ['right', , 'left']; }, /must be one of left, center, right or null/],
    [() => { table.tableAlignments = 'left'; }, /tableAlignments must be an array, got a string/],
    [() => { row.tableAlignments = ['left']; }, /a table_row node has no table alignments/],
    [() => { table.tableAlignments[0] = 'right'; }, /read only|read-only/],
    [() => { table.tableRowHeader = true; }, /cannot set table row header true on a table node/],
    [() => { row.tableRowHeader = 1; }, /tableRowHeader must be true or false/],
    [() => { item.taskState = 'done'; }, /task state must be one of unchecked, checked or null/],
    [() => { list.taskState = 'checked'; }, /cannot set task state checked on a list node/],
  ];
  for (const [edit, message] of refused)
    assert.throws(edit, (e) => e instanceof TypeError && message.test(e.message), String(message));
  assert.equal(doc.render({ format: 'xml' }), before);
  doc.free();
});

const EXTENDED = { frontMatter: true, headingIds: true, math: true };

test('front matter, heading identifiers and math read from a parsed document', () => {
  const doc = parse('---\ntitle: x\n---\n# Sum $\\sum$\n\n## Sum $\\sum$\n\ntext $$a\nb$$ and $c$\n', EXTENDED);
  assert.deepEqual(events(doc.root), [
    'enter document', 'enter front_matter', 'enter heading', 'enter text', 'enter math', 'exit heading',
    'enter heading', 'enter text', 'enter math', 'exit heading', 'enter paragraph', 'enter text',
    'enter math', 'enter text', 'enter math', 'exit paragraph', 'exit document',
  ]);
  const [front, h1, h2, para] = [...doc.root.children()];
  assert.deepEqual([front.literal, front.isBlock, front.isInline], ['title: x\n', true, false]);
  assert.deepEqual([h1.headingId, h2.headingId], ['sum-sum', 'sum-sum-1']);
  const maths = [h1.lastChild, ...para.children()].filter((n) => n.type === 'math');
  assert.deepEqual(maths.map((m) => [m.literal, m.mathDisplay, m.isInline, m.isBlock]),
    [['\\sum', false, true, false], ['a\nb', true, true, false], ['c', false, true, false]]);
  // Nodes of other types give the neutral values.
  assert.deepEqual([para.headingId, front.headingId, h1.mathDisplay, para.firstChild.mathDisplay],
    [null, null, false, false]);
  doc.free();
  const plain = parse('# a $b$\n');
  assert.deepEqual([plain.root.firstChild.headingId, events(plain.root).includes('enter math')], ['', false]);
  plain.free();
});

test('heading identifiers, math and front matter are written back and rendered', () => {
  const doc = parse('# One\n\n$x$\n', EXTENDED);
  const [heading, para] = [...doc.root.children()];
  heading.headingId = 'intro';
  para.firstChild.mathDisplay = true;
  // Renderers write the identifier a heading holds, whatever the options.
  assert.equal(doc.render({ headingIds: false }), '<h1 id="intro">One</h1>\n<p><span class="math display">\\[x\\]</span></p>\n');
  heading.headingId = '';
  assert.equal(heading.headingId, '');
  heading.headingId = 'back';
  heading.headingId = null;
  assert.equal(doc.render(), '<h1>One</h1>\n<p><span class="math display">\\[x\\]</span></p>\n');
  const made = doc.createNode('heading');
  assert.equal(made.headingId, '');
  made.headingId = 'a "q" & <b>';
  const math = made.appendChild(doc.createNode('math'));
  math.literal = 'y<z';
  assert.equal(math.mathDisplay, false);
  doc.root.appendChild(made);
  const front = doc.createNode('front_matter');
  front.literal = 'k: v\n';
  doc.root.prependChild(front);
  assert.equal(doc.render(),
    '<h1>One</h1>\n<p><span class="math display">\\[x\\]</span></p>\n' +
    '<h1 id="a &quot;q&quot; &amp; &lt;b&gt;"><span class="math inline">\\(y&lt;z\\)</span></h1>\n');
  assert.equal(doc.render({ format: 'commonmark' }), '---\nk: v\n---\n\n# One\n\n$$x$$\n\n# $y<z$\n');
  assert.match(doc.render({ format: 'xml' }),
    /<front_matter xml:space="preserve">k: v\n<\/front_matter>[^]*<heading level="1" id="a &quot;q&quot; &amp; &lt;b&gt;">/);
  doc.free();
});

test('refused heading identifiers and math flags throw and change nothing', () => {
  const doc = parse('# h\n\n$x$ y\n', EXTENDED);
  const [heading, para] = [...doc.root.children()];
  const [math, text] = [...para.children()];
  const before = doc.render({ format: 'xml' });
  const refused = [
    [() => { para.headingId = 'p'; }, /a paragraph node has no heading id/],
    [() => { math.headingId = 'm'; }, /a math node has no heading id/],
    [() => { heading.headingId = 3; }, /heading id must be a string or null, got a number/],
    [() => { heading.headingId = 'a\0b'; }, /heading id cannot hold a NUL character/],
    [() => { math.mathDisplay = 1; }, /mathDisplay must be true or false/],
    [() => { text.mathDisplay = true; }, /cannot set math display true on a text node/],
    [() => { heading.mathDisplay = false; }, /cannot set math display false on a heading node/],
  ];
  for (const [edit, message] of refused)
    assert.throws(edit, (e) => e instanceof TypeError && message.test(e.message), String(message));
  assert.equal(doc.render({ format: 'xml' }), before);
  doc.free();
});

const NOTES = 'A[^x] and [link [^y]](/u) and[^x].\n\n[^y]: Y refers[^z].\n[^X]: Note X.\n[^z]: Z.\n[^unused]: U.\n';

test('footnote definitions and references read their labels and numbers', () => {
  const doc = parse(NOTES, { footnotes: true });
  const [para, ...notes] = [...doc.root.children()];
  // Definitions leave their place for the document's end, numbered ones first.
  assert.deepEqual(notes.map((n) => [n.type, n.footnoteLabel, n.footnoteNumber, n.isBlock, n.isInline]), [
    ['footnote_definition', 'X', 1, true, false], ['footnote_definition', 'y', 2, true, false],
    ['footnote_definition', 'z', 3, true, false], ['footnote_definition', 'unused', 0, true, false],
  ]);
  const refs = [...doc.walk()].filter(({ node }) => node.type === 'footnote_reference').map(({ event, node }) =>
    [event, node.footnoteLabel, node.footnoteNumber, node.isInline, node.parent.type]);
  assert.deepEqual(refs, [
    ['enter', 'x', 1, true, 'paragraph'], ['enter', 'y', 2, true, 'link'], ['enter', 'x', 1, true, 'paragraph'],
    ['enter', 'z', 3, true, 'paragraph'],
  ]);
  assert.deepEqual(events(notes[0]), ['enter footnote_definition', 'enter paragraph', 'enter text',
    'exit paragraph', 'exit footnote_definition']);
  assert.deepEqual([para.footnoteLabel, para.footnoteNumber, para.firstChild.footnoteNumber], [null, 0, 0]);
  doc.free();
});

test('footnote labels and numbers are written back and rendered', () => {
  const doc = parse('A[^x] B[^y].\n\n[^x]: X.\n[^y]: Y.\n', { footnotes: true });
  const [para, noteX, noteY] = [...doc.root.children()];
  const [refX, refY] = [...para.children()].filter((n) => n.type === 'footnote_reference');
  // Renumbered by hand: the renderers follow the numbers and the order of the notes.
  [refX.footnoteNumber, refY.footnoteNumber, noteX.footnoteNumber, noteY.footnoteNumber] = [2, 1, 2, 1];
  noteX.insertBefore(noteY);
  assert.equal(doc.render(),
    '<p>A<sup class="footnote-ref"><a href="#fn-2" id="fnref-2">2</a></sup> ' +
    'B<sup class="footnote-ref"><a href="#fn-1" id="fnref-1">1</a></sup>.</p>\n' +
    '<section class="footnotes">\n<ol>\n' +
    '<li id="fn-1">\n<p>Y. <a href="#fnref-1" class="footnote-backref">\u21a9</a></p>\n</li>\n' +
    '<li id="fn-2">\n<p>X. <a href="#fnref-2" class="footnote-backref">\u21a9</a></p>\n</li>\n' +
    '</ol>\n</section>\n');
  assert.equal(doc.render({ format: 'plaintext' }), 'A[2] B[1].\n\n[1] Y.\n\n[2] X.\n');
  refY.footnoteLabel = 'why';
  noteY.footnoteLabel = 'why';
  assert.equal(doc.render({ format: 'commonmark' }), 'A[^x] B[^why].\n\n[^why]: Y.\n\n[^x]: X.\n');
  // A note left at 0 is not written.
  noteX.footnoteNumber = 0;
  assert.doesNotMatch(doc.render(), /<li id="fn-2"|X\./);
  const made = doc.createNode('footnote_definition');
  assert.deepEqual([made.footnoteLabel, made.footnoteNumber], ['', 0]);
  made.footnoteLabel = 'a "b"';
  made.footnoteNumber = 7;
  doc.root.appendChild(made);
  assert.match(doc.render({ format: 'xml' }), /<footnote_definition label="a &quot;b&quot;" number="7" \/>/);
  made.footnoteLabel = null;
  assert.equal(made.footnoteLabel, '');
  doc.free();
});

test('refused footnote labels and numbers throw and change nothing', () => {
  const doc = parse('a[^1]\n\n[^1]: n\n', { footnotes: true });
  const [para, note] = [...doc.root.children()];
  const ref = para.lastChild;
  const before = doc.render({ format: 'xml' });
  const refused = [
    [() => { para.footnoteLabel = 'p'; }, /a paragraph node has no footnote label/],
    [() => { ref.footnoteLabel = 1; }, /footnote label must be a string or null, got a number/],
    [() => { note.footnoteLabel = 'a\0'; }, /footnote label cannot hold a NUL character/],
    [() => { ref.footnoteNumber = -1; }, /cannot set footnote number -1 on a footnote_reference node/],
    [() => { note.footnoteNumber = 1.5; }, /footnote number must be a whole number/],
    [() => { note.footnoteNumber = '2'; }, /footnote number must be a whole number/],
    [() => { para.firstChild.footnoteNumber = 1; }, /cannot set footnote number 1 on a text node/],
  ];
  for (const [edit, message] of refused)
    assert.throws(edit, (e) => e instanceof TypeError && message.test(e.message), String(message));
  assert.equal(doc.render({ format: 'xml' }), before);
  doc.free();
});

test('a freed document and its nodes throw; freeing twice is harmless', () => {
  const doc = parse('a *b* c\n');
  const node = doc.root.firstChild;
  const walk = doc.walk();
  walk.next();
  doc.free();
  doc.free();
  assert.equal(doc.freed, true);
  for (const use of [() => doc.root, () => node.type, () => node.literal, () => doc.render(),
    () => walk.next(), () => [...node.walk()], () => doc.createNode('text'), () => node.unlink(),
    () => { node.literal = 'x'; }])
    assert.throws(use, { message: 'skrib: this document has been freed' });
});

test('freeing releases the tree, unlinked subtrees and created nodes', () => {
  const base = memoryStats().documentBlocks;
  const doc = parse(FIXTURE.repeat(20));
  assert.ok(memoryStats().documentBlocks > base);
  const kept = doc.root.firstChild.unlink();
  const made = doc.createNode('block_quote');
  made.appendChild(doc.createNode('paragraph')).appendChild(doc.createNode('text')).literal = 'x'.repeat(1000);
  made.appendChild(kept); // a detached node inside another detached one
  doc.root.lastChild.unlink().unlink();
  doc.createNode('emph');
  doc.createNode('table').tableColumns = 100;
  doc.createNode('heading').headingId = 'h'.repeat(500);
  doc.createNode('footnote_reference').footnoteLabel = 'f'.repeat(500);
  doc.free();
  assert.equal(memoryStats().documentBlocks, base);
});

test('a document dropped without free() is released when collected', async () => {
  v8.setFlagsFromString('--expose-gc');
  const gc = vm.runInNewContext('gc');
  const base = memoryStats().documentBlocks;
  (() => {
    for (let i = 0; i < 50; i++) {
      const doc = parse(FIXTURE);
      doc.root.firstChild.unlink();
    }
  })();
  assert.ok(memoryStats().documentBlocks > base);
  for (let i = 0; i < 100 && memoryStats().documentBlocks > base; i++) {
    gc();
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  // Other tests' garbage may go too, never less than ours.
  assert.ok(memoryStats().documentBlocks <= base);
});
