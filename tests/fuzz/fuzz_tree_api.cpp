// A sequence of node API calls decoded from the input, on nodes made one by
// one and on parsed documents and the nodes inside them. After every step the
// trees must be sound (skrib_node_check finds nothing to repair) and every
// node keeps the user data it was last given; at the end every node is freed
// (the sanitizer reports any leak).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "skrib.h"
#include "tree/pool.h"

namespace {

constexpr int pool_size = 32;

struct Input {
  const uint8_t *data;
  size_t size;
  size_t pos = 0;
  uint8_t next() { return pos < size ? data[pos++] : 0; }
  bool done() const { return pos >= size; }
};

skrib_node *pool[pool_size];
// What the node in each slot was last given as user data, while it stays there.
void *given[pool_size];
bool has_given[pool_size];

void forget_given(int slot) { has_given[slot] = false; }

skrib_node *root_of(skrib_node *n) {
  while (skrib_node_parent(n))
    n = skrib_node_parent(n);
  return n;
}

// Forgets every pooled node inside the subtree of n (which is about to go).
void forget_subtree(skrib_node *n) {
  for (int i = 0; i < pool_size; i++) {
    if (!pool[i])
      continue;
    for (skrib_node *a = pool[i]; a; a = skrib_node_parent(a)) {
      if (a == n) {
        pool[i] = nullptr;
        forget_given(i);
        break;
      }
    }
  }
}

// Merging text (consolidation, and the text renderers under links) frees text
// nodes that follow another text node; pooled ones move to the first node of
// their run, which survives.
void retarget_text_runs() {
  for (int i = 0; i < pool_size; i++)
    while (pool[i] && skrib_node_get_type(pool[i]) == SKRIB_NODE_TEXT &&
           skrib_node_get_type(skrib_node_previous(pool[i])) == SKRIB_NODE_TEXT) {
      pool[i] = skrib_node_previous(pool[i]);
      forget_given(i);
    }
}

void check_all() {
  for (int i = 0; i < pool_size; i++) {
    if (pool[i] && skrib_node_check(root_of(pool[i]), nullptr) != 0)
      abort();
    if (pool[i] && has_given[i] && skrib_node_get_user_data(pool[i]) != given[i])
      abort();
  }
}

// The index-th node of n's subtree in document order, or NULL.
skrib_node *nth_inside(skrib_node *n, int index) {
  skrib_iter *it = skrib_iter_new(n);
  skrib_node *found = nullptr;
  for (skrib_event_type ev; !found && (ev = skrib_iter_next(it)) != SKRIB_EVENT_DONE;)
    if (ev == SKRIB_EVENT_ENTER && index-- == 0)
      found = skrib_iter_get_node(it);
  skrib_iter_free(it);
  return found;
}

void walk(skrib_node *n) {
  skrib_iter *it = skrib_iter_new(n);
  int depth = 0;
  skrib_event_type ev;
  while ((ev = skrib_iter_next(it)) != SKRIB_EVENT_DONE) {
    if (ev == SKRIB_EVENT_ENTER && skrib_node_first_child(skrib_iter_get_node(it)))
      depth++;
    if (ev == SKRIB_EVENT_EXIT && skrib_node_first_child(skrib_iter_get_node(it)))
      depth--;
    if (depth < 0)
      abort();
  }
  skrib_iter_free(it);
}

void render_all(skrib_node *root, uint8_t bits, int width) {
  int options = (bits & 1 ? SKRIB_OPT_SOURCEPOS : 0) | (bits & 2 ? SKRIB_OPT_HARD_BREAKS : 0) |
                (bits & 4 ? SKRIB_OPT_NO_BREAKS : 0) | (bits & 8 ? SKRIB_OPT_RAW_HTML : 0) |
                (bits & 16 ? SKRIB_OPT_TAGFILTER | SKRIB_OPT_FOOTNOTES : 0);
  char *out[] = {
      skrib_render_html(root, options),
      skrib_render_xml(root, options),
      skrib_render_commonmark(root, options, width),
      skrib_render_man(root, options, width),
      skrib_render_latex(root, options, width),
      skrib_render_plaintext(root, options, width),
  };
  for (char *s : out) {
    if (!s)
      abort();
    free(s);
  }
}

const char *const strings[] = {"", "a", "b c", "<x>", "javascript:alert(1)", "*"};

// A parsed document freed at once must free what the walk would.
void free_tree(skrib_node *root) {
  if (!skrib_pool_whole_free_sound(root))
    abort();
  skrib_node_free(root);
}

// Parses the next bytes of the input into slot and puts some of the nodes
// met into the slots after it, so that edits reach into parsed trees.
void parse_into_pool(Input &in, int slot) {
  const int options = in.next() & 1 ? SKRIB_OPT_GFM | SKRIB_OPT_FOOTNOTES | SKRIB_OPT_MATH |
                                          SKRIB_OPT_HEADING_IDS | SKRIB_OPT_FRONT_MATTER
                                    : 0;
  const size_t length = in.next() % 64;
  const size_t start = in.pos < in.size ? in.pos : in.size;
  const size_t end = start + length < in.size ? start + length : in.size;
  in.pos = end;
  skrib_node *doc =
      skrib_parse_document(reinterpret_cast<const char *>(in.data + start), end - start, options);
  pool[slot] = doc;
  forget_given(slot);
  skrib_iter *it = skrib_iter_new(doc);
  int filled = 1;
  const int stride = in.next() % 4 + 1;
  for (int seen = 0; filled < 4 && skrib_iter_next(it) != SKRIB_EVENT_DONE; seen++) {
    skrib_node *n = skrib_iter_get_node(it);
    if (n != doc && seen % stride == 0 && skrib_iter_get_event_type(it) == SKRIB_EVENT_ENTER) {
      const int target = (slot + filled++) % pool_size;
      if (!pool[target]) {
        pool[target] = n;
        forget_given(target);
      }
    }
  }
  skrib_iter_free(it);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Input in{data, size};
  memset(pool, 0, sizeof pool);
  memset(has_given, 0, sizeof has_given);
  for (int step = 0; step < 512 && !in.done(); step++) {
    uint8_t op = in.next() % 16;
    const int slot = in.next() % pool_size;
    skrib_node *&a = pool[slot];
    skrib_node *b = pool[in.next() % pool_size];
    const char *s = strings[in.next() % 6];
    switch (op) {
    case 0:
      if (!a) {
        a = skrib_node_new(
            static_cast<skrib_node_type>(in.next() % (SKRIB_NODE_FOOTNOTE_REFERENCE + 1)));
        forget_given(slot);
      }
      break;
    case 1:
      skrib_node_set_literal(a, s);
      skrib_node_set_url(a, s);
      skrib_node_set_title(a, s);
      skrib_node_set_on_enter(a, s);
      skrib_node_set_fence_info(a, s);
      skrib_node_set_heading_level(a, in.next() % 8);
      skrib_node_set_list_start(a, in.next() - 2);
      skrib_node_set_list_type(a, static_cast<skrib_list_type>(in.next() % 4));
      // Extension data: tables, task items, notes, heading ids, math.
      skrib_node_set_table_columns(a, in.next() % 6);
      skrib_node_set_table_alignment(a, in.next() % 8 - 1, static_cast<skrib_align>(in.next() % 4));
      skrib_node_set_table_row_header(a, in.next() & 1);
      skrib_node_set_task_state(a, static_cast<skrib_task_state>(in.next() % 3));
      skrib_node_set_footnote_label(a, s);
      skrib_node_set_footnote_number(a, in.next() % 5 - 1);
      skrib_node_set_heading_id(a, in.next() & 1 ? s : nullptr);
      skrib_node_set_math_display(a, in.next() & 1);
      break;
    case 2:
      skrib_node_insert_before(a, b);
      break;
    case 3:
      skrib_node_insert_after(a, b);
      break;
    case 4:
      skrib_node_append_child(a, b);
      break;
    case 5:
      skrib_node_prepend_child(a, b);
      break;
    case 6:
      skrib_node_replace(a, b);
      break;
    case 7:
      skrib_node_unlink(a);
      break;
    case 8:
      if (a) {
        skrib_node *gone = a;
        forget_subtree(gone);
        free_tree(gone);
      }
      break;
    case 12:
      if (!a)
        parse_into_pool(in, slot);
      break;
    case 15:
      // A parsed document of every kind of block, whatever the input holds.
      if (!a) {
        static const char *const texts[] = {
            "# h\n\npara *em* [l](/u \"t\") `c`\n\n> q\n> - i\n",
            "- a\n- b\n\n  c\n\n```x\ncode\n```\n<div>\nx\n</div>\n",
            "a|b\n-|-\nc|d\n\n- [x] t[^n]\n\n[^n]: note\n[r]: /r\n[r] www.a.b\n",
            "text that is long enough to leave the record, and more of it\nx  \ny\n"};
        const char *text = texts[in.next() % 4];
        const int options = in.next() & 1 ? SKRIB_OPT_GFM | SKRIB_OPT_FOOTNOTES : 0;
        a = skrib_parse_document(text, strlen(text), options);
        forget_given(slot);
      }
      break;
    case 13:
      // A node from inside another tree, to be edited, moved or freed alone.
      if (!a && b) {
        a = nth_inside(b, in.next() % 24);
        forget_given(slot);
      }
      break;
    case 14:
      if (a) {
        void *data = reinterpret_cast<void *>(static_cast<uintptr_t>(in.next()) + 1);
        if (skrib_node_set_user_data(a, data) != 1)
          abort();
        for (int i = 0; i < pool_size; i++)
          if (pool[i] == a) {
            given[i] = data;
            has_given[i] = true;
          }
      }
      break;
    case 9:
      retarget_text_runs();
      skrib_consolidate_text_nodes(a);
      break;
    case 10:
      if (a)
        walk(a);
      break;
    case 11:
      // Trees built by hand take shapes the parser never makes (a link in
      // a link, text under an item); every renderer must cope with any root.
      // The CommonMark and LaTeX renderers merge text runs under links.
      retarget_text_runs();
      if (a)
        render_all(a, in.next(), in.next() % 100);
      break;
    }
    check_all();
  }
  // Free every remaining tree once, through its root.
  for (skrib_node *&n : pool) {
    if (!n)
      continue;
    skrib_node *r = root_of(n);
    forget_subtree(r);
    free_tree(r);
  }
  return 0;
}
