// XML rendering: one element per node, properties as attributes.
#include <array>
#include <cstring>
#include <string_view>

#include "../foundation/chars.h"
#include "../foundation/strbuf.h"
#include "../tree/iter.h"
#include "emit.h"
#include "session.h"

namespace {

using namespace skrib::emit;

constexpr std::string_view xml_header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                        "<!DOCTYPE document SYSTEM \"CommonMark.dtd\">\n";
constexpr std::string_view namespace_uri = "http://commonmark.org/xml/1.0";
// Twenty levels at two columns each; put_indent also sizes its array of spaces from this.
constexpr int max_indent = 40;
constexpr int32_t default_reserve = 1024;

enum : uint8_t {
  XML_COPY = 0,
  XML_QUOT,
  XML_AMP,
  XML_LT,
  XML_GT,
  XML_CONTROL, // not allowed in XML 1.0 at all
  XML_NON_ASCII
};

// Evaluated at compile time to fill xml_escape_class, so escape_xml does one table load per byte.
// Tab, LF and CR are the control characters below 0x20 that pass through unchanged.
constexpr uint8_t xml_escape_of(int c) {
  switch (c) {
  case '"':
    return XML_QUOT;
  case '&':
    return XML_AMP;
  case '<':
    return XML_LT;
  case '>':
    return XML_GT;
  case '\t':
  case '\n':
  case '\r':
    return XML_COPY;
  default:
    return c < 0x20 ? XML_CONTROL : c >= 0x80 ? XML_NON_ASCII : XML_COPY;
  }
}

constexpr std::array<uint8_t, 256> xml_escape_class = skrib::bytes::table<uint8_t>(xml_escape_of);

// How many bytes the character at src spans, negative when they must
// become one U+FFFD: a byte that starts no valid UTF-8 sequence (the output
// declares UTF-8 and would not be well-formed) stands alone, and U+FFFE and
// U+FFFF, which XML 1.0 does not allow, are replaced whole.
int32_t judge_non_ascii(const unsigned char *src, int32_t len) {
  int32_t code_point;
  const int32_t n = skrib_utf8_decode(src, len, &code_point);
  if (n <= 0)
    return -1;
  // Both characters take three bytes in UTF-8, so -3 makes the caller skip the whole sequence and
  // write one U+FFFD. An undecodable byte gives -1, and scanning resumes at the very next byte.
  return code_point == 0xFFFE || code_point == 0xFFFF ? -n : n;
}

// `run` is the start of the bytes accepted but not yet copied. They go out in one append when a
// byte needs replacing, and once more at the end. For "a&b" that means "a", "&amp;", then "b".
// Valid non-ASCII characters just extend the run.
void escape_xml(skrib_strbuf *out, const unsigned char *src, int32_t len) {
  int32_t run = 0;
  int32_t i = 0;
  while (i < len) {
    const uint8_t cls = xml_escape_class[src[i]];
    if (cls == XML_COPY) {
      i++;
      continue;
    }
    int32_t skip = 1;
    if (cls == XML_NON_ASCII) {
      const int32_t n = judge_non_ascii(src + i, len - i);
      if (n > 0) {
        i += n;
        continue;
      }
      // n is negative here, so this is the number of source bytes the single replacement stands
      // for.
      skip = -n;
    }
    put_bytes(out, src + run, i - run);
    switch (cls) {
    case XML_QUOT:
      put(out, "&quot;");
      break;
    case XML_AMP:
      put(out, "&amp;");
      break;
    case XML_LT:
      put(out, "&lt;");
      break;
    case XML_GT:
      put(out, "&gt;");
      break;
    default: // forbidden or invalid characters
      put_bytes(out, skrib_replacement_bytes, sizeof skrib_replacement_bytes);
      break;
    }
    i += skip;
    run = i;
  }
  put_bytes(out, src + run, len - run);
}

inline void escape_cstr(skrib_strbuf *out, const unsigned char *s) {
  if (s)
    escape_xml(out, s, static_cast<int32_t>(strlen(reinterpret_cast<const char *>(s))));
}

// Indentation stops growing at max_indent, which keeps the view inside the array however deep the
// tree is. An indent of 46 still writes 40 spaces.
void put_indent(skrib_strbuf *out, int indent) {
  static constexpr char spaces[max_indent + 1] = "                                        ";
  put(out, std::string_view(spaces, indent < max_indent ? indent : max_indent));
}

// State shared by the one-shot renderer and the block-by-block session. `indent` is the column of
// the next tag: render_start_tag raises it by 2 for an element with children, and the matching end
// tag must lower it again.
struct xml_renderer {
  skrib_strbuf out;
  int indent;
  bool sourcepos;
  // Element names by type, measured once per call.
  std::array<std::string_view, SKRIB_NODE_IMAGE + 1> names;
  skrib_render_sink *sink; // streaming: where full buffers go
};

// Without a sink nothing is flushed and the whole output gathers in `out`.
void flush_if_full(xml_renderer &r) {
  if (r.sink && r.out.length >= r.sink->threshold)
    skrib_sink_flush(r.sink, &r.out, r.out.length);
}

// A long text is escaped in pieces, each cut before an ASCII byte, where no
// character that escaping decodes can straddle the cut.
void escape_xml_in_pieces(xml_renderer &r, const unsigned char *src, int32_t len) {
  // Each piece has at least `threshold` bytes and grows while the next byte is non-ASCII, so a
  // multi-byte character is never split. If no ASCII byte follows, n reaches len and the final
  // call escapes nothing.
  while (r.sink && len > r.sink->threshold) {
    int32_t n = r.sink->threshold;
    while (n < len && src[n] >= 0x80)
      n++;
    escape_xml(&r.out, src, n);
    flush_if_full(r);
    src += n;
    len -= n;
  }
  escape_xml(&r.out, src, len);
}

// An empty view in `names` means the type has not been looked up yet. Types beyond the table skip
// the cache, as indexing with them would run past its end.
void put_type_name(xml_renderer &r, skrib_node *node) {
  if (node->type >= r.names.size()) {
    put(&r.out, skrib_node_get_type_string(node));
    return;
  }
  std::string_view &name = r.names[node->type];
  if (name.empty())
    name = skrib_node_get_type_string(node);
  put(&r.out, name);
}

void put_sourcepos(skrib_strbuf *out, const skrib_node *node) {
  put(out, " sourcepos=\"");
  put_positions(out, node);
  put_byte(out, '"');
}

// A list that is neither bullet nor ordered gets only the tight attribute.
void put_list_attributes(skrib_strbuf *out, const skrib_node *node) {
  const skrib_list_props &list = node->as.list;
  if (list.list_type == SKRIB_BULLET_LIST) {
    put(out, " type=\"bullet\"");
  } else if (list.list_type == SKRIB_ORDERED_LIST) {
    put(out, " type=\"ordered\" start=\"");
    put_int(out, list.list_start);
    put_byte(out, '"');
    if (list.list_delim == SKRIB_PAREN_DELIM)
      put(out, " delim=\"paren\"");
    else if (list.list_delim == SKRIB_PERIOD_DELIM)
      put(out, " delim=\"period\"");
  }
  put(out, list.list_tight ? " tight=\"true\"" : " tight=\"false\"");
}

constexpr std::string_view alignment_names[] = {"none", "left", "center", "right"};

void put_table_attributes(skrib_strbuf *out, const skrib_node *table) {
  const skrib_table_props &t = table->as.table;
  put(out, " columns=\"");
  put_int(out, t.columns);
  put(out, "\" alignments=\"");
  for (int32_t c = 0; c < t.columns; c++) {
    if (c > 0)
      put_byte(out, ' ');
    // A value above SKRIB_ALIGN_RIGHT is written as "none" rather than indexing past
    // alignment_names.
    put(out, alignment_names[t.alignments[c] <= SKRIB_ALIGN_RIGHT ? t.alignments[c] : 0]);
  }
  put_byte(out, '"');
}

// Leaves the end tag open; the caller closes it.
void put_literal_content(xml_renderer &r, skrib_node *node) {
  put(&r.out, " xml:space=\"preserve\">");
  escape_xml_in_pieces(r, node->data, node->length);
  put(&r.out, "</");
  put_type_name(r, node);
}

// Returns true when it wrote element content (the literal form).
bool put_type_attributes(xml_renderer &r, skrib_node *node) {
  skrib_strbuf *out = &r.out;
  switch (node->type) {
  case SKRIB_NODE_DOCUMENT:
    put(out, " xmlns=\"");
    put(out, namespace_uri);
    put_byte(out, '"');
    return false;
  case SKRIB_NODE_LIST:
    put_list_attributes(out, node);
    return false;
  case SKRIB_NODE_ITEM:
    if (node->as.list.task_state == SKRIB_TASK_UNCHECKED)
      put(out, " task=\"unchecked\"");
    else if (node->as.list.task_state == SKRIB_TASK_CHECKED)
      put(out, " task=\"checked\"");
    return false;
  case SKRIB_NODE_TABLE:
    put_table_attributes(out, node);
    return false;
  case SKRIB_NODE_TABLE_ROW:
    if (node->as.table_row.is_header)
      put(out, " header=\"true\"");
    return false;
  case SKRIB_NODE_HEADING:
    put(out, " level=\"");
    put_int(out, node->as.heading.heading_level);
    put_byte(out, '"');
    if (node->as.heading.id) {
      put(out, " id=\"");
      escape_cstr(out, node->as.heading.id);
      put_byte(out, '"');
    }
    return false;
  case SKRIB_NODE_CODE_BLOCK:
    if (node->as.code.fence_info) {
      put(out, " info=\"");
      escape_cstr(out, node->as.code.fence_info);
      put_byte(out, '"');
    }
    // This ends the start tag with '>', so every attribute has to be written before it; the math
    // case follows the same order.
    put_literal_content(r, node);
    return true;
  case SKRIB_NODE_HTML_BLOCK:
  case SKRIB_NODE_TEXT:
  case SKRIB_NODE_CODE:
  case SKRIB_NODE_HTML_INLINE:
  case SKRIB_NODE_FRONT_MATTER:
    put_literal_content(r, node);
    return true;
  case SKRIB_NODE_FOOTNOTE_DEFINITION:
  case SKRIB_NODE_FOOTNOTE_REFERENCE:
    put(out, " label=\"");
    escape_cstr(out, node->as.footnote.label);
    put(out, "\" number=\"");
    put_int(out, skrib_node_get_footnote_number(node));
    put_byte(out, '"');
    return false;
  case SKRIB_NODE_MATH:
    if (node->as.math.display)
      put(out, " display=\"true\"");
    put_literal_content(r, node);
    return true;
  case SKRIB_NODE_CUSTOM_BLOCK:
  case SKRIB_NODE_CUSTOM_INLINE:
    put(out, " on_enter=\"");
    escape_cstr(out, node->as.custom.on_enter);
    put(out, "\" on_exit=\"");
    escape_cstr(out, node->as.custom.on_exit);
    put_byte(out, '"');
    return false;
  case SKRIB_NODE_LINK:
  case SKRIB_NODE_IMAGE:
    put(out, " destination=\"");
    escape_cstr(out, node->as.link.url);
    put_byte(out, '"');
    if (node->as.link.title) {
      put(out, " title=\"");
      escape_cstr(out, node->as.link.title);
      put_byte(out, '"');
    }
    return false;
  default:
    return false;
  }
}

// The tag ends in one of three ways. With children it stays open and the indent grows; after
// literal content the ">\n" completes the end tag that put_literal_content left unfinished;
// otherwise the element closes itself with " />".
void render_start_tag(xml_renderer &r, skrib_node *node) {
  put_indent(&r.out, r.indent);
  put_byte(&r.out, '<');
  put_type_name(r, node);
  // A start_line of 0 means the node has no position to report.
  if (r.sourcepos && node->start_line != 0)
    put_sourcepos(&r.out, node);
  bool wrote_literal = put_type_attributes(r, node);
  if (node->first_child) {
    put(&r.out, ">\n");
    r.indent += 2;
  } else if (wrote_literal) {
    put(&r.out, ">\n");
  } else {
    put(&r.out, " />\n");
  }
}

// Childless elements were closed on entry.
void render_end_tag(xml_renderer &r, skrib_node *node) {
  // This test must agree with the one in render_start_tag, so a node's children have to stay
  // linked until its exit event. Otherwise the end tag would go missing and the indent would stay
  // too deep.
  if (!node->first_child)
    return;
  r.indent -= 2;
  put_indent(&r.out, r.indent);
  put(&r.out, "</");
  put_type_name(r, node);
  put(&r.out, ">\n");
}

// Renders root's subtree.
void render_subtree(xml_renderer &r, skrib_node *root) {
  skrib_iter *iter = skrib_iter_new(root);
  skrib_event_type event;
  while ((event = skrib_iter_advance(iter)) != SKRIB_EVENT_DONE) {
    skrib_node *node = iter->current_event.node;
    if (event == SKRIB_EVENT_ENTER)
      render_start_tag(r, node);
    else
      render_end_tag(r, node);
    // Checking after each event keeps the buffer near the threshold, whatever the size of the
    // subtree.
    flush_if_full(r);
  }
  skrib_iter_free(iter);
}

} // namespace

// The document's start tag waits for its first block: without one the
// element closes itself.
struct skrib_xml_session {
  xml_renderer r;
  skrib_mem_allocator *allocator;
  skrib_node *doc;
  bool doc_open;
};

// Sets only the allocator, buffer, source position flag and sink. The document pointer, doc_open,
// the indent and the name cache are left as skrib_alloc returns them, and the code relies on their
// being zero. The XML header goes into the buffer at once, before any document is known.
skrib_xml_session *skrib_xml_session_new(skrib_mem_allocator *mem, int options,
                                         skrib_render_sink *sink) {
  auto *session = skrib_alloc<skrib_xml_session>(mem);
  session->allocator = mem;
  xml_renderer &r = session->r;
  // With a sink the buffer starts larger than SKRIB_SINK_THRESHOLD, because a flush happens only
  // after an event has already pushed the length to the limit or past it.
  skrib_strbuf_init(mem, &r.out, sink ? SKRIB_SINK_THRESHOLD + 1024 : default_reserve);
  r.sourcepos = options & SKRIB_OPT_SOURCEPOS;
  r.sink = sink;
  put(&r.out, xml_header);
  return session;
}

// Only records the document and writes nothing. It must run before the first block, whose call
// renders this node's start tag.
void skrib_xml_session_begin(skrib_xml_session *session, skrib_node *doc) { session->doc = doc; }

void skrib_xml_session_block(skrib_xml_session *session, skrib_node *block) {
  xml_renderer &r = session->r;
  if (!session->doc_open) {
    session->doc_open = true;
    // The first block must already be linked under the document, because render_start_tag looks at
    // first_child. Only then does the tag stay open and the indent become 2 for the blocks that
    // follow.
    render_start_tag(r, session->doc);
  }
  render_subtree(r, block);
}

// Completes the output and frees the session, which must not be used afterwards. If no document
// was ever begun, the result is just the XML header. With a sink the return value is NULL, since
// the text has gone to the sink; otherwise the caller receives the buffer's string.
char *skrib_xml_session_finish(skrib_xml_session *session) {
  xml_renderer &r = session->r;
  if (session->doc) {
    if (session->doc_open) {
      // Its blocks are gone by now, so the end tag does not ask for them.
      r.indent -= 2;
      put_indent(&r.out, r.indent);
      put(&r.out, "</");
      put_type_name(r, session->doc);
      put(&r.out, ">\n");
    } else
      render_start_tag(r, session->doc);
  }
  char *result = nullptr;
  if (r.sink) {
    // Sends whatever is left, even when it is below the threshold.
    skrib_sink_flush(r.sink, &r.out, r.out.length);
    skrib_strbuf_release(&r.out);
  } else {
    result = reinterpret_cast<char *>(skrib_strbuf_take(&r.out));
  }
  // Comes last because the renderer and its buffer live inside the session.
  session->allocator->free(session);
  return result;
}

// Renders any subtree in one go; NULL gives NULL. The string comes from root's allocator. The
// namespace attribute appears only where a document node is rendered, so another root gets none.
char *skrib_render_xml(skrib_node *root, int options) {
  if (!root)
    return nullptr;
  // Zero initialization leaves `sink` null, so flush_if_full does nothing and the text stays whole
  // for skrib_strbuf_take.
  xml_renderer r{};
  skrib_strbuf_init(skrib_node_mem(root), &r.out, default_reserve);
  r.sourcepos = options & SKRIB_OPT_SOURCEPOS;
  put(&r.out, xml_header);
  render_subtree(r, root);
  return reinterpret_cast<char *>(skrib_strbuf_take(&r.out));
}
