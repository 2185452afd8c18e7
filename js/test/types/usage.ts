// Compiled with --noEmit by types.test.js: the declarations describe the API.
import skrib, { markdownToHtml, render, parse, ready, formats, optionNames, memoryStats, version } from 'skrib';
import type { SkribDocument, SkribNode, RenderOptions, Format, WalkEvent, Alignment, TaskState } from 'skrib';

const html: string = markdownToHtml('*a*', { smart: true, unsafe: false });
const man: string = render('# a', { format: 'man', width: 72, hardBreaks: true });
const options: RenderOptions = { format: 'xml', sourcepos: true };
const format: Format = formats[0];
const doc: SkribDocument = parse('# a', { validateUtf8: true });
for (const { event, node } of doc.walk()) {
  const e: 'enter' | 'exit' = event;
  const n: SkribNode = node;
  if (n.type === 'heading') n.headingLevel = 2;
  const l: string | null = n.literal;
  const start: number = n.position.startLine;
  void e, l, start;
}
for (const step of doc) { const w: WalkEvent = step; void w; }
const text = doc.createNode('text');
text.literal = 'x';
doc.root.firstChild?.appendChild(text).unlink();
const out: string = doc.render(options);
const gfm = parse('| a |\n|-|\n\n- [x] b', { gfm: true, table: false, tasklist: true, autolink: true, tagfilter: true });
const table = gfm.createNode('table');
table.tableColumns = 2;
table.tableAlignments = ['left', null];
const aligned: readonly Alignment[] = table.tableAlignments;
const columns: number = table.tableColumns;
const row = table.appendChild(gfm.createNode('table_row'));
row.tableRowHeader = true;
row.appendChild(gfm.createNode('table_cell'));
const item = gfm.createNode('item');
item.taskState = 'checked';
item.taskState = null;
const state: TaskState = item.taskState;
void aligned, columns, state;
// @ts-expect-error alignments are a closed set
table.tableAlignments = ['middle'];
// @ts-expect-error task states are a closed set
item.taskState = 'done';
const extended = parse('---\nk: v\n---\n# a $b$', { frontMatter: true, headingIds: true, math: true });
for (const { node } of extended) {
  if (node.type === 'heading') node.headingId = `${node.headingId ?? ''}-x`;
  if (node.type === 'math') node.mathDisplay = !node.mathDisplay;
}
const heading = extended.createNode('heading');
heading.headingId = null;
const id: string | null = heading.headingId;
const display: boolean = extended.createNode('math').mathDisplay;
extended.root.prependChild(extended.createNode('front_matter'));
void id, display;
// @ts-expect-error a math node's display flag is a boolean
extended.createNode('math').mathDisplay = 1;
extended.free();
const noted = parse('a[^1]\n\n[^1]: n', { footnotes: true });
for (const { node } of noted) {
  if (node.type === 'footnote_reference' || node.type === 'footnote_definition') {
    const label: string | null = node.footnoteLabel;
    node.footnoteNumber += 1;
    node.footnoteLabel = label;
  }
}
noted.root.appendChild(noted.createNode('footnote_definition')).footnoteNumber = 0;
// @ts-expect-error a note's number is a number
noted.root.firstChild!.footnoteNumber = '1';
noted.free();
gfm.free();
doc.free();
const ok: Promise<void> = ready;
const stats: number = memoryStats().heapInUse + skrib.memoryStats().documentBlocks;
const names: readonly string[] = optionNames;
const v: string = version;
void html, man, format, out, ok, stats, names, v;

// @ts-expect-error unknown options are refused
markdownToHtml('a', { tables: true });
// @ts-expect-error formats are a closed set
render('a', { format: 'pdf' });
// @ts-expect-error a document has one document node
doc.createNode('document');
