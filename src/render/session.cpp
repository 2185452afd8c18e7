// The session behind every format, and the sink that streamed output goes to.
#include "session.h"

#include <cstring>

#include "layout.h"

// n must not exceed out->length. With 10 bytes held and n = 7, the last 3 move to the front and
// the terminator goes to index 3. The buffer is emptied this way even after the sink has failed,
// so dropped output does not pile up.
void skrib_sink_flush(skrib_render_sink *sink, skrib_strbuf *out, int32_t n) {
  if (n <= 0)
    return;
  skrib_sink_write(sink, reinterpret_cast<const char *>(out->data), static_cast<size_t>(n));
  // The kept tail is short: the bytes the renderer still looks at.
  const int32_t rest = out->length - n;
  if (rest > 0)
    memmove(out->data, out->data + n, static_cast<size_t>(rest));
  out->length = rest;
  out->data[rest] = 0;
}

// The first non-zero status sticks: the callback is not called again after it, nor for empty data.
void skrib_sink_write(skrib_render_sink *sink, const char *data, size_t len) {
  if (sink->status == 0 && len > 0)
    sink->status = sink->write(data, len, sink->user);
}

// doc stays null until the beginning, which is how the finish knows whether a layout was opened.
struct skrib_text_session {
  skrib_layout layout;
  skrib_text_renderer renderer;
  skrib_node *doc;
  int format;
  const skrib_streamed_notes *notes;
};

// Only parks the settings in the layout; nothing is opened or written until the beginning. The
// fields left unset are later read as null, so skrib_alloc has to hand out zeroed memory.
skrib_text_session *skrib_text_session_new(skrib_mem_allocator *mem, int format, int options,
                                           int width, skrib_render_sink *sink) {
  auto *session = skrib_alloc<skrib_text_session>(mem);
  session->layout.allocator = mem;
  session->layout.options = options;
  session->layout.width = width;
  session->layout.sink = sink;
  session->format = format;
  return session;
}

// The renderer's state is made at the start, from the document: the LaTeX
// renderer looks for notes among its children.
void skrib_text_session_begin(skrib_text_session *session, skrib_node *doc) {
  skrib_layout &layout = session->layout;
  skrib_mem_allocator *mem = layout.allocator;
  const int options = layout.options;
  // A local copy passed by address, so that a renderer's setup can change the width before the
  // layout is opened with it.
  int width = layout.width;
  skrib_render_sink *sink = layout.sink;
  skrib_text_renderer &r = session->renderer;
  switch (session->format) {
  case SKRIB_FORMAT_COMMONMARK:
    skrib_commonmark_setup(&r, mem, doc, options, &width);
    break;
  case SKRIB_FORMAT_MAN:
    skrib_man_setup(&r, mem, doc, options, &width);
    break;
  case SKRIB_FORMAT_LATEX:
    skrib_latex_setup(&r, mem, doc, options, &width, session->notes);
    break;
  // Any format that is not named above is written as plain text.
  default:
    skrib_plaintext_setup(&r, mem, doc, options, &width);
    break;
  }
  // Comes after the setup, which fills r. The renderer lives in the session, so its address stays
  // good until the finish.
  skrib_layout_open(&layout, mem, options, width, &r, sink);
  session->doc = doc;
  // Enters the root alone. Its children arrive through skrib_text_session_block, and the matching
  // exit is sent by the finish.
  skrib_layout_event(&layout, doc, SKRIB_EVENT_ENTER);
}

void skrib_text_session_block(skrib_text_session *session, skrib_node *block) {
  skrib_layout_walk(&session->layout, block);
}

// Also frees the session, so the caller must drop its pointer. A session that never began has
// nothing to close and gives null.
char *skrib_text_session_finish(skrib_text_session *session) {
  skrib_layout &layout = session->layout;
  skrib_mem_allocator *mem = layout.allocator;
  char *result = nullptr;
  if (session->doc) {
    skrib_layout_event(&layout, session->doc, SKRIB_EVENT_EXIT);
    result = skrib_layout_close(&layout, true);
    // The state is released only after the exit event and the close, since the renderer still
    // handles that event. Plain text has no release function.
    if (session->renderer.release)
      session->renderer.release(session->renderer.state, mem);
  }
  mem->free(session);
  return result;
}

// One of html, xml and text is set from creation to the end, and the calls below choose their
// renderer by testing which.
struct skrib_render_session {
  skrib_mem_allocator *allocator;
  int format;
  skrib_html_session *html;
  skrib_xml_session *xml;
  skrib_text_session *text;
  char *result; // without a sink, once ended
};

// reserve matters to HTML only, width to the text formats only.
skrib_render_session *skrib_session_new(skrib_mem_allocator *mem, int format, int options,
                                        int width, skrib_render_sink *sink, int32_t reserve) {
  auto *session = skrib_alloc<skrib_render_session>(mem);
  session->allocator = mem;
  session->format = format;
  if (format == SKRIB_FORMAT_HTML)
    session->html = skrib_html_session_new(mem, options, sink, reserve);
  else if (format == SKRIB_FORMAT_XML)
    session->xml = skrib_xml_session_new(mem, options, sink);
  else
    session->text = skrib_text_session_new(mem, format, options, width, sink);
  return session;
}

// An HTML session has no beginning of its own, so nothing happens for it here.
void skrib_session_begin(skrib_render_session *session, skrib_node *doc) {
  if (session->xml)
    skrib_xml_session_begin(session->xml, doc);
  else if (session->text)
    skrib_text_session_begin(session->text, doc);
}

// Keeps the pointer, not a copy, so notes must stay alive until the beginning has read it.
void skrib_session_set_notes(skrib_render_session *session, const skrib_streamed_notes *notes) {
  if (session->text)
    session->text->notes = notes;
}

// Needs a session that has not ended: the last branch takes text to be set.
void skrib_session_block(skrib_render_session *session, skrib_node *block) {
  if (session->html)
    skrib_html_session_block(session->html, block);
  else if (session->xml)
    skrib_xml_session_block(session->xml, block);
  else
    skrib_text_session_block(session->text, block);
}

void skrib_session_end(skrib_render_session *session) {
  char *result = nullptr;
  if (session->html)
    result = skrib_html_session_finish(session->html);
  else if (session->xml)
    result = skrib_xml_session_finish(session->xml);
  else
    result = skrib_text_session_finish(session->text);
  // The finish has consumed the renderer's session; clearing the pointers keeps skrib_session_free
  // from finishing it a second time.
  session->html = nullptr;
  session->xml = nullptr;
  session->text = nullptr;
  session->result = result;
}

// Ownership passes to the caller, so a second call gives null and skrib_session_free leaves the
// string alone.
char *skrib_session_take(skrib_render_session *session) {
  char *result = session->result;
  session->result = nullptr;
  return result;
}

void skrib_session_free(skrib_render_session *session) {
  if (!session)
    return;
  // A session given up early is ended first, which releases what its renderer holds and may still
  // send output to the sink.
  if (session->html || session->xml || session->text)
    skrib_session_end(session);
  if (session->result)
    session->allocator->free(session->result);
  session->allocator->free(session);
}
