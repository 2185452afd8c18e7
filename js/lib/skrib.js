// skrib for JavaScript: the library compiled to WebAssembly behind a small
// synchronous API. The module is instantiated once, while this file is
// imported; every function below is synchronous after that.
import createSkribCore from './wasm/skrib_core.mjs';

const isNode =
  typeof process === 'object' && process !== null && typeof process.versions?.node === 'string';

const messages = [];
const encoder = new TextEncoder();
const decoder = new TextDecoder();

async function instantiate() {
  const settings = {
    print: () => {},
    printErr: (line) => {
      messages.push(line);
      if (messages.length > 8) messages.shift();
    },
  };
  // Node's fetch cannot read a file path, so the bytes are handed over; a
  // browser lets the glue fetch them beside itself.
  if (isNode) {
    const { readFile } = await import('node:fs/promises');
    settings.wasmBinary = await readFile(new URL('./wasm/skrib_core.wasm', import.meta.url));
  }
  return createSkribCore(settings);
}

const core = await instantiate();

/** Resolved once the WebAssembly module is ready (it is, after import). */
export const ready = Promise.resolve();

// Every option the C library offers, by its JavaScript name: one line each.
const OPTION_BITS = Object.freeze({
  sourcepos: 1 << 1,
  hardBreaks: 1 << 2,
  noBreaks: 1 << 4,
  validateUtf8: 1 << 9,
  smart: 1 << 10,
  unsafe: 1 << 17,
  table: 1 << 18,
  tasklist: 1 << 19,
  autolink: 1 << 20,
  tagfilter: 1 << 21,
  gfm: (1 << 18) | (1 << 19) | (1 << 20) | (1 << 21),
  frontMatter: 1 << 25,
  headingIds: 1 << 23,
  math: 1 << 24,
  footnotes: 1 << 22,
});

const FORMATS = Object.freeze({ html: 0, xml: 1, commonmark: 2, man: 3, latex: 4, plaintext: 5 });

/** The output formats this build renders. */
export const formats = Object.freeze(Object.keys(FORMATS));
/** The boolean option names. */
export const optionNames = Object.freeze(Object.keys(OPTION_BITS));
/** The library's version, as "major.minor.patch". */
export const version = readCString(core._skrib_version_string());

// Node type names as the C library spells them, indexed by its type numbers.
const TYPE_NAMES = [
  'none', 'document', 'block_quote', 'list', 'item', 'code_block', 'html_block',
  'custom_block', 'paragraph', 'heading', 'thematic_break', 'text', 'softbreak',
  'linebreak', 'code', 'html_inline', 'custom_inline', 'emph', 'strong', 'strike',
  'link', 'image', 'table', 'table_row', 'table_cell', 'front_matter', 'math',
  'footnote_definition', 'footnote_reference',
];
const TYPE_NUMBERS = new Map(TYPE_NAMES.map((name, i) => [name, i]));
const DOCUMENT = 1, THEMATIC_BREAK = 10, TEXT = 11, IMAGE = 21, TABLE = 22, FRONT_MATTER = 25, MATH = 26,
  FOOTNOTE_DEFINITION = 27, FOOTNOTE_REFERENCE = 28;
// The types the C iterator enters without exiting.
const LEAVES = new Set(['code_block', 'html_block', 'thematic_break', 'text', 'softbreak',
  'linebreak', 'code', 'html_inline', 'front_matter', 'math', 'footnote_reference'].map((name) => TYPE_NUMBERS.get(name)));
const LIST_TYPES = [null, 'bullet', 'ordered'];
const LIST_DELIMS = [null, 'period', 'paren'];
const ALIGNMENTS = [null, 'left', 'center', 'right'];
const TASK_STATES = [null, 'unchecked', 'checked'];

let broken = null;

function describe(value) {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'an array';
  if (value instanceof Uint8Array) return 'a Uint8Array (decode it to a string first)';
  return typeof value === 'object' ? 'an object' : `a ${typeof value}`;
}

function checkText(text, where) {
  if (typeof text !== 'string')
    throw new TypeError(`skrib.${where}: expected a string of Markdown, got ${describe(text)}`);
}

// Reads an options object into the C option bits and, when rendering, the
// format and width. `base` holds bits that given booleans override one by one.
function readOptions(options, where, rendering, base = 0) {
  const read = { flags: base, format: FORMATS.html, width: 0 };
  if (options === undefined || options === null) return read;
  if (typeof options !== 'object' || Array.isArray(options))
    throw new TypeError(`skrib.${where}: options must be an object, got ${describe(options)}`);
  for (const name of Object.keys(options)) {
    const value = options[name];
    if (value === undefined) continue;
    if (rendering && name === 'format') {
      if (typeof value !== 'string' || !Object.hasOwn(FORMATS, value))
        throw new TypeError(
          `skrib.${where}: unknown format ${JSON.stringify(value)}; expected one of ${formats.join(', ')}`);
      read.format = FORMATS[value];
    } else if (rendering && name === 'width') {
      if (typeof value !== 'number' || !Number.isInteger(value))
        throw new TypeError(`skrib.${where}: width must be a whole number, got ${String(value)}`);
      if (value < 0 || value > 0x7fffffff)
        throw new RangeError(`skrib.${where}: width must be from 0 to 2147483647, got ${value}`);
      read.width = value;
    } else if (Object.hasOwn(OPTION_BITS, name)) {
      if (typeof value !== 'boolean')
        throw new TypeError(`skrib.${where}: option '${name}' must be true or false, got ${describe(value)}`);
      read.flags = value ? read.flags | OPTION_BITS[name] : read.flags & ~OPTION_BITS[name];
    } else {
      const known = rendering ? ['format', 'width', ...optionNames] : optionNames;
      throw new TypeError(`skrib.${where}: unknown option '${name}'; known options: ${known.join(', ')}`);
    }
  }
  return read;
}

// A failed allocation or a fatal error in C traps, leaving the C heap in an
// unknown state: the module refuses further work rather than guess.
function guarded(call) {
  if (broken) throw broken;
  try {
    return call();
  } catch (error) {
    if (error instanceof WebAssembly.RuntimeError) {
      const said = messages.filter((line) => line.startsWith('[skrib]')).pop();
      broken = new Error(`skrib: the WebAssembly module stopped: ${said ?? error.message}`);
      throw broken;
    }
    throw error;
  }
}

// Copies the UTF-8 form of text, NUL-terminated, into a fresh block of the C
// heap. Short texts get room for the worst case at once; long ones start near
// their length and grow once if they hold many non-ASCII characters.
function writeUtf8(text) {
  const n = text.length;
  let capacity = n <= 1 << 20 ? n * 3 + 1 : n + (n >> 3) + 16;
  let block = core._skrib_js_alloc(capacity) >>> 0;
  let read = 0, written = 0;
  for (;;) {
    const rest = read === 0 ? text : text.slice(read);
    const step = encoder.encodeInto(rest, core.HEAPU8.subarray(block + written, block + capacity - 1));
    read += step.read;
    written += step.written;
    if (read >= n) break;
    capacity = written + (n - read) * 3 + 1;
    block = core._skrib_js_realloc(block, capacity) >>> 0;
  }
  core.HEAPU8[block + written] = 0;
  return [block, written];
}

function readCString(pointer) {
  pointer >>>= 0;
  if (pointer === 0) return null;
  const heap = core.HEAPU8;
  const end = heap.indexOf(0, pointer);
  return decoder.decode(heap.subarray(pointer, end));
}

// Decodes a conversion's result, whose length C left behind, then frees it.
function takeResult(pointer, release) {
  pointer >>>= 0;
  if (pointer === 0) throw new Error('skrib: the renderer returned nothing');
  const length = core._skrib_js_result_length() >>> 0;
  try {
    return decoder.decode(core.HEAPU8.subarray(pointer, pointer + length));
  } finally {
    release(pointer);
  }
}

function convert(markdown, read) {
  return guarded(() => {
    const [input, length] = writeUtf8(markdown);
    let result;
    try {
      result = core._skrib_js_convert(input, length, read.format, read.flags, read.width);
    } finally {
      core._skrib_js_free(input);
    }
    return takeResult(result, core._skrib_js_free);
  });
}

/**
 * Converts Markdown to HTML. Raw HTML and unsafe link destinations are left
 * out unless `unsafe: true`.
 */
export function markdownToHtml(markdown, options) {
  checkText(markdown, 'markdownToHtml');
  return convert(markdown, readOptions(options, 'markdownToHtml', false));
}

/** Converts Markdown to any format: `{ format, width, ...options }`. */
export function render(markdown, options) {
  checkText(markdown, 'render');
  return convert(markdown, readOptions(options, 'render', true));
}

// ---------------------------------------------------------------------------
// Documents: trees kept in the C heap until freed.

// What freeing needs, kept apart from the document so that the registry can
// free it after the document is collected.
function releaseTree(state) {
  if (state.freed) return;
  state.freed = true;
  // Only the tops of detached subtrees are freed; look before freeing any.
  const tops = [...state.detached].filter(
    (node) => node !== state.root && core._skrib_node_parent(node) === 0);
  for (const node of tops) core._skrib_node_free(node);
  core._skrib_node_free(state.root);
  state.detached.clear();
}

const registry = new FinalizationRegistry(releaseTree);
let stateOf;

function liveState(document) {
  const state = stateOf(document);
  if (state.freed) throw new Error('skrib: this document has been freed');
  return state;
}

class SkribDocument {
  #state;
  #flags;

  static {
    stateOf = (document) => document.#state;
  }

  constructor(root, flags) {
    this.#state = { root, detached: new Set(), freed: false };
    this.#flags = flags;
    registry.register(this, this.#state, this.#state);
  }

  /** The document node. */
  get root() {
    return new SkribNode(this, liveState(this).root);
  }

  /** True once free() has run. */
  get freed() {
    return this.#state.freed;
  }

  /** Every node in document order, as `{ event: 'enter' | 'exit', node }`. */
  walk() {
    return this.root.walk();
  }

  [Symbol.iterator]() {
    return this.walk();
  }

  /** A new node of the given type, not yet in the tree. */
  createNode(type) {
    const state = liveState(this);
    const number = TYPE_NUMBERS.get(type);
    if (number === undefined || number === 0)
      throw new TypeError(`skrib.createNode: unknown node type ${JSON.stringify(type)}`);
    if (number === DOCUMENT)
      throw new TypeError('skrib.createNode: a document has one document node, its root');
    const pointer = guarded(() => core._skrib_js_node_new(number));
    state.detached.add(pointer);
    return new SkribNode(this, pointer);
  }

  /**
   * Renders the tree: `{ format, width, ...options }`. Boolean options not
   * given keep the value they had when the document was parsed; those that
   * act while parsing (smart, validateUtf8 and the extensions but tagfilter)
   * have done so already.
   */
  render(options) {
    const state = liveState(this);
    const read = readOptions(options, 'render', true, this.#flags);
    return guarded(() =>
      takeResult(core._skrib_js_render(state.root, read.format, read.flags, read.width),
        core._skrib_js_free_rendered));
  }

  /** Releases the tree; the document and its nodes are unusable afterwards. */
  free() {
    if (this.#state.freed) return;
    registry.unregister(this.#state);
    releaseTree(this.#state);
  }
}

/** Parses Markdown into a document to walk, read, edit and render. */
export function parse(markdown, options) {
  checkText(markdown, 'parse');
  const read = readOptions(options, 'parse', false);
  const root = guarded(() => {
    const [input, length] = writeUtf8(markdown);
    try {
      return core._skrib_js_parse(input, length, read.flags);
    } finally {
      core._skrib_js_free(input);
    }
  });
  return new SkribDocument(root, read.flags);
}

// Wraps a pointer that may be NULL.
function nodeOrNull(document, pointer) {
  return pointer === 0 ? null : new SkribNode(document, pointer);
}

// Setters name the export rather than hold it: the glue swaps in the direct
// export after the first call.
function stringSetter(name, what) {
  return function set(value) {
    const setter = core[name];
    const pointer = this.pointer;
    if (value !== null && typeof value !== 'string')
      throw new TypeError(`skrib: ${what} must be a string or null, got ${describe(value)}`);
    if (value !== null && value.includes('\0'))
      throw new TypeError(`skrib: ${what} cannot hold a NUL character`);
    const done = guarded(() => {
      if (value === null || value === '') return setter(pointer, 0);
      const [text] = writeUtf8(value);
      try {
        return setter(pointer, text);
      } finally {
        core._skrib_js_free(text);
      }
    });
    if (!done) throw new TypeError(`skrib: a ${this.type} node has no ${what}`);
  };
}

function numberSetter(name, what, check) {
  return function set(value) {
    const setter = core[name];
    const pointer = this.pointer;
    const number = check(value);
    if (!guarded(() => setter(pointer, number)))
      throw new TypeError(`skrib: cannot set ${what} ${String(value)} on a ${this.type} node`);
  };
}

function booleanValue(what) {
  return (value) => {
    if (typeof value !== 'boolean') throw new TypeError(`skrib: ${what} must be true or false`);
    return value ? 1 : 0;
  };
}

// Enumerations whose first name is null: null is a value to set too.
function optionalEnumValue(names, what) {
  return (value) => {
    const at = names.indexOf(value);
    if (at < 0) throw new TypeError(`skrib: ${what} must be one of ${names.slice(1).join(', ')} or null`);
    return at;
  };
}

const alignmentValue = optionalEnumValue(ALIGNMENTS, 'a table alignment');

// The array's length becomes the column count; nothing changes unless every
// alignment is valid and the table takes that many columns.
function setTableAlignments(value) {
  const pointer = this.pointer;
  if (!Array.isArray(value))
    throw new TypeError(`skrib: tableAlignments must be an array, got ${describe(value)}`);
  const numbers = Array.from(value, alignmentValue);
  if (core._skrib_node_get_type(pointer) !== TABLE) throw new TypeError(`skrib: a ${this.type} node has no table alignments`);
  guarded(() => {
    if (!core._skrib_node_set_table_columns(pointer, numbers.length))
      throw new TypeError(`skrib: a table cannot have ${numbers.length} columns`);
    numbers.forEach((number, column) => core._skrib_node_set_table_alignment(pointer, column, number));
  });
}

function enumValue(names, what) {
  return (value) => {
    const at = value === null ? -1 : names.indexOf(value);
    if (at <= 0) throw new TypeError(`skrib: ${what} must be one of ${names.slice(1).join(', ')}`);
    return at;
  };
}

function integerValue(what) {
  return (value) => {
    if (!Number.isInteger(value) || value < -0x80000000 || value > 0x7fffffff)
      throw new TypeError(`skrib: ${what} must be a whole number, got ${String(value)}`);
    return value;
  };
}

class SkribNode {
  #document;
  #pointer;

  constructor(document, pointer) {
    this.#document = document;
    this.#pointer = pointer >>> 0;
  }

  /** The address in the C heap; throws once the document is freed. */
  get pointer() {
    liveState(this.#document);
    return this.#pointer;
  }

  get document() {
    return this.#document;
  }

  /** True when both wrap the same node. */
  equals(other) {
    return other instanceof SkribNode && other.#pointer === this.#pointer &&
      other.#document === this.#document;
  }

  get type() {
    return TYPE_NAMES[core._skrib_node_get_type(this.pointer)] ?? 'none';
  }

  get isBlock() {
    const t = core._skrib_node_get_type(this.pointer);
    return (t >= DOCUMENT && t <= THEMATIC_BREAK) || (t >= TABLE && t <= FRONT_MATTER) ||
      t === FOOTNOTE_DEFINITION;
  }

  get isInline() {
    const t = core._skrib_node_get_type(this.pointer);
    return (t >= TEXT && t <= IMAGE) || t === MATH || t === FOOTNOTE_REFERENCE;
  }

  get parent() { return nodeOrNull(this.#document, core._skrib_node_parent(this.pointer) >>> 0); }
  get firstChild() { return nodeOrNull(this.#document, core._skrib_node_first_child(this.pointer) >>> 0); }
  get lastChild() { return nodeOrNull(this.#document, core._skrib_node_last_child(this.pointer) >>> 0); }
  get next() { return nodeOrNull(this.#document, core._skrib_node_next(this.pointer) >>> 0); }
  get previous() { return nodeOrNull(this.#document, core._skrib_node_previous(this.pointer) >>> 0); }

  /** The direct children, first to last. */
  *children() {
    for (let child = this.firstChild; child; child = child.next) yield child;
  }

  get literal() { return readCString(core._skrib_node_get_literal(this.pointer)); }
  get url() { return readCString(core._skrib_node_get_url(this.pointer)); }
  get title() { return readCString(core._skrib_node_get_title(this.pointer)); }
  get fenceInfo() { return readCString(core._skrib_node_get_fence_info(this.pointer)); }
  get onEnter() { return readCString(core._skrib_node_get_on_enter(this.pointer)); }
  get onExit() { return readCString(core._skrib_node_get_on_exit(this.pointer)); }

  /** 1 to 6 for a heading, 0 for any other node. */
  get headingLevel() { return core._skrib_node_get_heading_level(this.pointer); }
  /** A heading's identifier: '' when it has none, null for any other node. */
  get headingId() { return readCString(core._skrib_node_get_heading_id(this.pointer)); }
  /** True for display math, false for inline math and any other node. */
  get mathDisplay() { return core._skrib_node_get_math_display(this.pointer) !== 0; }
  /** A footnote definition's or reference's label as written, null for any other node. */
  get footnoteLabel() { return readCString(core._skrib_node_get_footnote_label(this.pointer)); }
  /**
   * The note's number, from 1, on a footnote definition or reference; 0 for a
   * note no reference uses and for any other node.
   */
  get footnoteNumber() { return core._skrib_node_get_footnote_number(this.pointer); }
  /** 'bullet' or 'ordered' for a list, null for any other node. */
  get listType() { return LIST_TYPES[core._skrib_node_get_list_type(this.pointer)] ?? null; }
  /** 'period' or 'paren' for an ordered list, else null. */
  get listDelim() { return LIST_DELIMS[core._skrib_node_get_list_delim(this.pointer)] ?? null; }
  get listStart() { return core._skrib_node_get_list_start(this.pointer); }
  get listTight() { return core._skrib_node_get_list_tight(this.pointer) !== 0; }

  /** The column count of a table, 0 for any other node. */
  get tableColumns() { return core._skrib_node_get_table_columns(this.pointer); }
  /**
   * A table's alignment per column: 'left', 'center', 'right' or null; empty
   * for any other node. A frozen copy: assign a new array to change it.
   */
  get tableAlignments() {
    const p = this.pointer;
    const columns = core._skrib_node_get_table_columns(p);
    const list = new Array(columns);
    for (let i = 0; i < columns; i++) list[i] = ALIGNMENTS[core._skrib_node_get_table_alignment(p, i)] ?? null;
    return Object.freeze(list);
  }
  /** True for a header row of a table. */
  get tableRowHeader() { return core._skrib_node_get_table_row_header(this.pointer) !== 0; }
  /** 'unchecked' or 'checked' for a task item, null for any other node. */
  get taskState() { return TASK_STATES[core._skrib_node_get_task_state(this.pointer)] ?? null; }

  /** Lines and columns count from 1; 0 where the node has no source. */
  get position() {
    const p = this.pointer;
    return {
      startLine: core._skrib_node_get_start_line(p),
      startColumn: core._skrib_node_get_start_column(p),
      endLine: core._skrib_node_get_end_line(p),
      endColumn: core._skrib_node_get_end_column(p),
    };
  }

  #sameDocument(other, what) {
    if (!(other instanceof SkribNode))
      throw new TypeError(`skrib.${what}: expected a node, got ${describe(other)}`);
    if (other.#document !== this.#document)
      throw new Error(`skrib.${what}: the node belongs to another document`);
    liveState(this.#document);
    if (other.#pointer === stateOf(this.#document).root)
      throw new TypeError(`skrib.${what}: the document node cannot move`);
    return other.#pointer;
  }

  #edit(edit, other, what) {
    const pointer = this.pointer;
    const moved = this.#sameDocument(other, what);
    if (!edit(pointer, moved))
      throw new TypeError(`skrib.${what}: a ${other.type} node cannot go there (${this.type})`);
    return other;
  }

  appendChild(child) { return this.#edit(core._skrib_node_append_child, child, 'appendChild'); }
  prependChild(child) { return this.#edit(core._skrib_node_prepend_child, child, 'prependChild'); }
  /** Puts `sibling` just before this node. */
  insertBefore(sibling) { return this.#edit(core._skrib_node_insert_before, sibling, 'insertBefore'); }
  /** Puts `sibling` just after this node. */
  insertAfter(sibling) { return this.#edit(core._skrib_node_insert_after, sibling, 'insertAfter'); }

  /** Puts `node` in this node's place; this node stays, detached, until the document is freed. */
  replaceWith(node) {
    this.#edit(core._skrib_node_replace, node, 'replaceWith');
    stateOf(this.#document).detached.add(this.#pointer);
    return node;
  }

  /** Takes the node and its subtree out of the tree; it can be put back. */
  unlink() {
    const pointer = this.pointer;
    if (pointer === stateOf(this.#document).root) return this;
    core._skrib_node_unlink(pointer);
    stateOf(this.#document).detached.add(pointer);
    return this;
  }

  /**
   * This node and everything below it, in document order, as
   * `{ event: 'enter' | 'exit', node }`; leaf nodes are only entered.
   */
  *walk() {
    const document = this.#document;
    const root = this.pointer;
    let node = root, entering = true;
    for (;;) {
      liveState(document);
      const leaf = LEAVES.has(core._skrib_node_get_type(node));
      yield { event: entering ? 'enter' : 'exit', node: new SkribNode(document, node) };
      liveState(document);
      if (entering && !leaf) {
        const child = core._skrib_node_first_child(node) >>> 0;
        if (child !== 0) node = child;
        else entering = false;
        continue;
      }
      if (node === root) return;
      const next = core._skrib_node_next(node) >>> 0;
      if (next !== 0) {
        node = next;
        entering = true;
      } else {
        node = core._skrib_node_parent(node) >>> 0;
        entering = false;
        if (node === 0) return;
      }
    }
  }
}

const setters = {
  literal: stringSetter('_skrib_node_set_literal', 'literal'),
  url: stringSetter('_skrib_node_set_url', 'url'),
  title: stringSetter('_skrib_node_set_title', 'title'),
  fenceInfo: stringSetter('_skrib_node_set_fence_info', 'fence info'),
  onEnter: stringSetter('_skrib_node_set_on_enter', 'onEnter'),
  onExit: stringSetter('_skrib_node_set_on_exit', 'onExit'),
  headingLevel: numberSetter('_skrib_node_set_heading_level', 'heading level', integerValue('heading level')),
  headingId: stringSetter('_skrib_node_set_heading_id', 'heading id'),
  mathDisplay: numberSetter('_skrib_node_set_math_display', 'math display', booleanValue('mathDisplay')),
  footnoteLabel: stringSetter('_skrib_node_set_footnote_label', 'footnote label'),
  footnoteNumber: numberSetter('_skrib_node_set_footnote_number', 'footnote number',
    integerValue('footnote number')),
  listType: numberSetter('_skrib_node_set_list_type', 'list type', enumValue(LIST_TYPES, 'list type')),
  listDelim: numberSetter('_skrib_node_set_list_delim', 'list delimiter', enumValue(LIST_DELIMS, 'list delimiter')),
  listStart: numberSetter('_skrib_node_set_list_start', 'list start', integerValue('list start')),
  listTight: numberSetter('_skrib_node_set_list_tight', 'list tightness', booleanValue('listTight')),
  tableColumns: numberSetter('_skrib_node_set_table_columns', 'table columns', integerValue('table columns')),
  tableAlignments: setTableAlignments,
  tableRowHeader: numberSetter('_skrib_node_set_table_row_header', 'table row header',
    booleanValue('tableRowHeader')),
  taskState: numberSetter('_skrib_node_set_task_state', 'task state', optionalEnumValue(TASK_STATES, 'task state')),
};
for (const [name, set] of Object.entries(setters)) {
  const { get } = Object.getOwnPropertyDescriptor(SkribNode.prototype, name);
  Object.defineProperty(SkribNode.prototype, name, { get, set, configurable: true });
}

/**
 * The module's memory, for leak checks: the WebAssembly memory's size, the
 * bytes the C heap has handed out, and the blocks held by unfreed documents.
 */
export function memoryStats() {
  return {
    memoryBytes: core._skrib_js_memory_size() >>> 0,
    heapInUse: core._skrib_js_heap_in_use() >>> 0,
    documentBlocks: core._skrib_js_live_blocks() >>> 0,
  };
}

export default { markdownToHtml, render, parse, ready, formats, optionNames, version, memoryStats };
