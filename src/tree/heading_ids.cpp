// Heading identifiers and the set of those a document has used.
#include "heading_ids.h"

#include <cstring>

#include "../foundation/heading_id_chars.h"
#include "../foundation/string_table.h"
#include "iter.h"

namespace {

constexpr unsigned char fallback_id[] = "section";

} // namespace

// Each identifier given maps to the suffix its next duplicate tries first
// (the entry's number): every smaller one is taken, and taken identifiers
// stay taken.
struct skrib_heading_ids {
  skrib_mem_allocator *allocator;
  skrib_string_table given;
  // Holds the identifier being built. Each assign clears it first, so give_id has to copy out of
  // it.
  skrib_strbuf scratch;
};

namespace {

// Emphasis, links and images add nothing themselves; the walk goes on into their children and
// picks up the text there. Line breaks and inline HTML are left out.
void append_plain_text(skrib_strbuf *out, skrib_node *heading) {
  skrib_walk(heading, [out](skrib_node *node, skrib_event_type event) {
    if (event == SKRIB_EVENT_ENTER &&
        (node->type == SKRIB_NODE_TEXT || node->type == SKRIB_NODE_CODE ||
         node->type == SKRIB_NODE_MATH))
      skrib_append_heading_id_chars(out, node->data, node->length);
  });
}

// Digits come out lowest first and are written backwards: 12 is stored as '2', '1' and appended as
// "-12".
void append_suffix(skrib_strbuf *out, int32_t n) {
  char digits[12];
  int k = 0;
  do {
    digits[k++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  skrib_strbuf_append_byte(out, '-');
  while (k > 0)
    skrib_strbuf_append_byte(out, digits[--k]);
}

// The copy comes from the heading's own allocator, the one that frees the identifier with the
// node.
void give_id(skrib_node *heading, const unsigned char *s, int32_t n) {
  auto *copy =
      static_cast<unsigned char *>(skrib_node_mem(heading)->realloc(nullptr, size_t(n) + 1));
  memcpy(copy, s, static_cast<size_t>(n));
  copy[n] = 0;
  if (heading->as.heading.id)
    skrib_node_mem(heading)->free(heading->as.heading.id);
  heading->as.heading.id = copy;
}

} // namespace

skrib_heading_ids *skrib_heading_ids_new(skrib_mem_allocator *mem) {
  auto *ids = skrib_alloc<skrib_heading_ids>(mem);
  ids->allocator = mem;
  skrib_string_table_init(&ids->given, mem);
  skrib_strbuf_init(mem, &ids->scratch, 0);
  return ids;
}

void skrib_heading_ids_free(skrib_heading_ids *ids) {
  if (!ids)
    return;
  skrib_string_table_release(&ids->given);
  skrib_strbuf_release(&ids->scratch);
  // The allocator is read from the record itself, so the record goes last.
  ids->allocator->free(ids);
}

void skrib_heading_ids_assign(skrib_heading_ids *ids, skrib_node *heading) {
  skrib_strbuf *text = &ids->scratch;
  skrib_strbuf_clear(text);
  append_plain_text(text, heading);
  if (text->length == 0)
    skrib_strbuf_append(text, fallback_id, sizeof fallback_id - 1);
  bool added;
  skrib_string_entry *base = skrib_string_table_add(&ids->given, text->data, text->length, &added);
  if (added) {
    // The bare text is now taken, so its next duplicate starts at "-1".
    base->number = 1;
    give_id(heading, text->data, text->length);
    return;
  }
  const int32_t base_length = text->length;
  int32_t suffix = base->number;
  for (;; suffix++) {
    // Cuts off the suffix that failed. With "a" and "a-1" taken, the text goes back to "a" and
    // then becomes "a-2".
    skrib_strbuf_truncate(text, base_length);
    append_suffix(text, suffix);
    if (!skrib_string_table_find(&ids->given, text->data, text->length))
      break;
  }
  base->number = suffix + 1;
  skrib_string_entry *given = skrib_string_table_add(&ids->given, text->data, text->length, &added);
  // A suffixed identifier is an entry of its own: a later heading whose text gives "a-1" gets
  // "a-1-1".
  given->number = 1;
  give_id(heading, text->data, text->length);
}
