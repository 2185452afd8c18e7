// Rendering as a session: the document's start, its top-level blocks one at
// a time, then its end, with whatever a format carries across blocks kept in
// the session. A top-level block's siblings are never looked at (the one
// before is freed, the one after not made yet). Rendering a whole tree is the
// same session fed the root's children.
#pragma once

#include <cstdint>

#include "../foundation/strbuf.h"
#include "../tree/node.h"

// Where output goes when a session streams. Once write has returned
// non-zero, status holds that value and output is dropped.
struct skrib_render_sink {
  skrib_write_fn write;
  void *user;
  int status;
  // Output is handed on once the buffer holds this much (at least 1); long
  // texts are escaped in pieces of this size.
  int32_t threshold;
};

constexpr int32_t SKRIB_SINK_THRESHOLD = 64 * 1024;

// Hands the first n bytes of out to the sink and keeps the rest in out.
void skrib_sink_flush(skrib_render_sink *sink, skrib_strbuf *out, int32_t n);
// Hands a whole string to the sink.
void skrib_sink_write(skrib_render_sink *sink, const char *data, size_t len);

struct skrib_render_session;

// A session for format (a skrib_format); with a NULL sink everything is
// kept for skrib_session_take.
skrib_render_session *skrib_session_new(skrib_mem_allocator *mem, int format, int options,
                                        int width, skrib_render_sink *sink, int32_t reserve);
// doc is the document's root, which lives until the end; it need hold no
// children yet, but an XML session with source positions reads its end.
void skrib_session_begin(skrib_render_session *session, skrib_node *doc);
// Before the beginning, for a document written block by block: its notes,
// for LaTeX, which writes them ahead (render/note_refs.h); read by the
// beginning only. Other formats write the notes as blocks at the end.
void skrib_session_set_notes(skrib_render_session *session,
                             const struct skrib_streamed_notes *notes);
// One child of doc, inlines parsed; the caller may free it afterwards.
void skrib_session_block(skrib_render_session *session, skrib_node *block);
void skrib_session_end(skrib_render_session *session);
// The whole output of a session without a sink (the caller frees it with
// mem); NULL for a session with one.
char *skrib_session_take(skrib_render_session *session);
void skrib_session_free(skrib_render_session *session);

// Sessions of each renderer, behind the ones above.
struct skrib_html_session;
// Without a sink the output buffer starts with reserve bytes (0: a few).
skrib_html_session *skrib_html_session_new(skrib_mem_allocator *mem, int options,
                                           skrib_render_sink *sink, int32_t reserve);
void skrib_html_session_block(skrib_html_session *session, skrib_node *block);
char *skrib_html_session_finish(skrib_html_session *session);

struct skrib_xml_session;
skrib_xml_session *skrib_xml_session_new(skrib_mem_allocator *mem, int options,
                                         skrib_render_sink *sink);
void skrib_xml_session_begin(skrib_xml_session *session, skrib_node *doc);
void skrib_xml_session_block(skrib_xml_session *session, skrib_node *block);
char *skrib_xml_session_finish(skrib_xml_session *session);

struct skrib_text_session;
// CommonMark, man, LaTeX and plain text, all through the layout engine.
skrib_text_session *skrib_text_session_new(skrib_mem_allocator *mem, int format, int options,
                                           int width, skrib_render_sink *sink);
void skrib_text_session_begin(skrib_text_session *session, skrib_node *doc);
void skrib_text_session_block(skrib_text_session *session, skrib_node *block);
char *skrib_text_session_finish(skrib_text_session *session);
