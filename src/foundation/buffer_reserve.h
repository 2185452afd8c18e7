// Reserving room ahead of writes that bypass skrib_strbuf_append.
#pragma once

#include <cstdint>

#include "strbuf.h"

// Makes room for extra more content bytes and the terminator, growing exactly
// as an append of that many bytes would (same target, same size limit).
inline void skrib_strbuf_reserve_extra(skrib_strbuf *buf, int64_t extra) {
  int64_t target = int64_t{buf->length} + extra;
  if (target < buf->capacity)
    return;
  if (target > SKRIB_STRBUF_MAX_CONTENT)
    skrib_fatal_buffer_size();
  skrib_strbuf_grow(buf, static_cast<int32_t>(target));
}
