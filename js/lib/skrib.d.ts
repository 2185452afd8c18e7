/** Boolean options, each one of the C library's option bits. */
export interface Options {
  /** Write source positions (HTML `data-sourcepos`, XML `sourcepos`). */
  sourcepos?: boolean;
  /** Render soft line breaks as hard breaks. */
  hardBreaks?: boolean;
  /** Render soft line breaks as spaces. */
  noBreaks?: boolean;
  /** Replace invalid UTF-8 by U+FFFD (JavaScript strings always encode to valid UTF-8). */
  validateUtf8?: boolean;
  /** Typographic quotes, dashes and ellipses. */
  smart?: boolean;
  /** Pass raw HTML and javascript:, vbscript:, file: and non-image data: links through. */
  unsafe?: boolean;
  /** Pipe tables. */
  table?: boolean;
  /** List items starting with `[ ]`, `[x]` or `[X]` are task items. */
  tasklist?: boolean;
  /** Bare www., http://, https:// addresses and email addresses become links. */
  autolink?: boolean;
  /** With `unsafe`, the `<` of title, textarea, style, xmp, iframe, noembed, noframes, script and plaintext tags is written `&lt;`. */
  tagfilter?: boolean;
  /** table, tasklist, autolink and tagfilter together; false turns all four off. */
  gfm?: boolean;
  /** Lines between a first line `---` and a later `---` or `...` are a front_matter node. */
  frontMatter?: boolean;
  /** Every heading gets an identifier made from its text, unique in the document (HTML `id`). */
  headingIds?: boolean;
  /** `$...$` is inline math, `$$...$$` display math. */
  math?: boolean;
  /** `[^label]` references notes defined by `[^label]:` blocks, written at the end. */
  footnotes?: boolean;
}

export type Format = 'html' | 'xml' | 'commonmark' | 'man' | 'latex' | 'plaintext';

export interface RenderOptions extends Options {
  /** Output format; 'html' when left out. */
  format?: Format;
  /** Wrap commonmark, man, latex and plaintext output at this many columns; 0 (the default) does not wrap. */
  width?: number;
}

export type NodeType =
  | 'document' | 'block_quote' | 'list' | 'item' | 'code_block' | 'html_block'
  | 'custom_block' | 'paragraph' | 'heading' | 'thematic_break' | 'text' | 'softbreak'
  | 'linebreak' | 'code' | 'html_inline' | 'custom_inline' | 'emph' | 'strong' | 'strike'
  | 'link' | 'image' | 'table' | 'table_row' | 'table_cell' | 'front_matter' | 'math'
  | 'footnote_definition' | 'footnote_reference';

/** A table column's alignment; null for none. */
export type Alignment = 'left' | 'center' | 'right' | null;
/** A list item's check box; null for an item that is no task item. */
export type TaskState = 'unchecked' | 'checked' | null;

export interface Position {
  startLine: number;
  startColumn: number;
  endLine: number;
  endColumn: number;
}

export interface WalkEvent {
  event: 'enter' | 'exit';
  node: SkribNode;
}

/**
 * A node of a parsed document. Getters of properties a node type does not
 * have give null (strings), 0 or false; setters on such a node throw a
 * TypeError. Every member throws once the document is freed.
 */
export interface SkribNode {
  readonly document: SkribDocument;
  readonly type: NodeType;
  readonly isBlock: boolean;
  readonly isInline: boolean;
  readonly parent: SkribNode | null;
  readonly firstChild: SkribNode | null;
  readonly lastChild: SkribNode | null;
  readonly next: SkribNode | null;
  readonly previous: SkribNode | null;
  readonly position: Position;
  literal: string | null;
  url: string | null;
  title: string | null;
  fenceInfo: string | null;
  onEnter: string | null;
  onExit: string | null;
  /** 1 to 6 for a heading, 0 otherwise. */
  headingLevel: number;
  /** A heading's identifier ('' when it has none; null for other nodes). Assigning null or '' clears it. */
  headingId: string | null;
  /** True for display math; false for inline math and other nodes. */
  mathDisplay: boolean;
  /** A footnote definition's or reference's label as written ('' when none; null for other nodes). */
  footnoteLabel: string | null;
  /**
   * A footnote definition's or reference's number, from 1 (0 for an unused note and other nodes).
   * Renderers use the numbers nodes hold and write numbered definitions in the order they stand.
   */
  footnoteNumber: number;
  listType: 'bullet' | 'ordered' | null;
  listDelim: 'period' | 'paren' | null;
  listStart: number;
  listTight: boolean;
  /** A table's column count (1 to 1048576; 0 for other nodes). Growing adds columns without alignment. */
  tableColumns: number;
  /** A table's alignment per column, a frozen copy; empty for other nodes. Assigning sets the column count to the array's length. */
  tableAlignments: readonly Alignment[];
  /** Whether a table row is a header row; false for other nodes. */
  tableRowHeader: boolean;
  /** An item's check box; null for other nodes. Assigning null makes an item a plain one. */
  taskState: TaskState;
  /** True when both wrap the same node. */
  equals(other: SkribNode): boolean;
  children(): IterableIterator<SkribNode>;
  /** This node and its subtree in document order; leaf nodes are only entered. */
  walk(): IterableIterator<WalkEvent>;
  appendChild(child: SkribNode): SkribNode;
  prependChild(child: SkribNode): SkribNode;
  /** Puts `sibling` just before this node. */
  insertBefore(sibling: SkribNode): SkribNode;
  /** Puts `sibling` just after this node. */
  insertAfter(sibling: SkribNode): SkribNode;
  /** Puts `node` in this node's place and returns it. */
  replaceWith(node: SkribNode): SkribNode;
  /** Takes this node and its subtree out of the tree; it may be put back. */
  unlink(): SkribNode;
}

/**
 * A parsed document, held in WebAssembly memory until free() (or, as a
 * safety net, until it is garbage-collected).
 */
export interface SkribDocument extends Iterable<WalkEvent> {
  readonly root: SkribNode;
  readonly freed: boolean;
  walk(): IterableIterator<WalkEvent>;
  createNode(type: Exclude<NodeType, 'document'>): SkribNode;
  /** Boolean options not given keep the value they had at parse(). */
  render(options?: RenderOptions): string;
  free(): void;
}

export interface MemoryStats {
  /** Size of the WebAssembly memory in bytes. */
  memoryBytes: number;
  /** Bytes the C heap has handed out and not taken back. */
  heapInUse: number;
  /** Allocations held by documents not yet freed. */
  documentBlocks: number;
}

/** Resolved once the module is ready, which it is as soon as the import completes. */
export const ready: Promise<void>;
export const version: string;
/** The formats this build renders. */
export const formats: readonly Format[];
export const optionNames: readonly (keyof Options)[];

/** Markdown to HTML; raw HTML and unsafe links are left out unless `unsafe`. */
export function markdownToHtml(markdown: string, options?: Options): string;
export function render(markdown: string, options?: RenderOptions): string;
export function parse(markdown: string, options?: Options): SkribDocument;
export function memoryStats(): MemoryStats;

declare const skrib: {
  markdownToHtml: typeof markdownToHtml;
  render: typeof render;
  parse: typeof parse;
  ready: typeof ready;
  formats: typeof formats;
  optionNames: typeof optionNames;
  version: typeof version;
  memoryStats: typeof memoryStats;
};
export default skrib;
