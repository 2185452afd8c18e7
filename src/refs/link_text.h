// Raw link destinations and titles to the strings links and definitions keep.
#pragma once

#include "../foundation/strbuf.h"

struct skrib_node;

// Never NULL; owned by the caller, freed through mem.
unsigned char *skrib_link_url_from_raw(skrib_mem_allocator *mem, skrib_slice raw);
// NULL for an empty slice; owned by the caller, freed through mem.
unsigned char *skrib_link_title_from_raw(skrib_mem_allocator *mem, skrib_slice raw);
// The same, carved from the pool of owner (a document, or NULL for none)
// where it has room, as a record's literal would be: *pooled tells, and
// the record that takes the string is flagged so.
unsigned char *skrib_link_url_in(skrib_node *owner, skrib_mem_allocator *mem, skrib_slice raw,
                                 bool *pooled);
unsigned char *skrib_link_title_in(skrib_node *owner, skrib_mem_allocator *mem, skrib_slice raw,
                                   bool *pooled);
// A NUL-terminated copy of n bytes, pooled as above.
unsigned char *skrib_link_string_copy(skrib_node *owner, skrib_mem_allocator *mem,
                                      const unsigned char *s, int32_t n, bool *pooled);
// The same text without a copy: raw's own bytes when nothing needs
// decoding, or else room's, valid until room changes. The bytes need not be
// NUL-terminated. A title view of an empty slice has NULL data.
skrib_slice skrib_link_url_view(skrib_slice raw, skrib_strbuf *room);
skrib_slice skrib_link_title_view(skrib_slice raw, skrib_strbuf *room);
