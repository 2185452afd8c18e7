// Raw link destinations and titles to the strings links and definitions keep.
#pragma once

#include "../foundation/strbuf.h"

// Never NULL; owned by the caller, freed through mem.
unsigned char *skrib_link_url_from_raw(skrib_mem_allocator *mem, skrib_slice raw);
// NULL for an empty slice; owned by the caller, freed through mem.
unsigned char *skrib_link_title_from_raw(skrib_mem_allocator *mem, skrib_slice raw);
