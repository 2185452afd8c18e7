// Raw link destinations and titles to the strings links and definitions keep.
#pragma once

#include "../foundation/strbuf.h"

// Never NULL; owned by the caller, freed through mem.
unsigned char *skrib_link_url_from_raw(skrib_mem_allocator *mem, skrib_slice raw);
// NULL for an empty slice; owned by the caller, freed through mem.
unsigned char *skrib_link_title_from_raw(skrib_mem_allocator *mem, skrib_slice raw);
// The same text without a copy: raw's own bytes when nothing needs
// decoding, or else room's, valid until room changes. The bytes need not be
// NUL-terminated. A title view of an empty slice has NULL data.
skrib_slice skrib_link_url_view(skrib_slice raw, skrib_strbuf *room);
skrib_slice skrib_link_title_view(skrib_slice raw, skrib_strbuf *room);
