/*
 * Keeps growable byte buffers whose content is followed by a zero byte, and trims or copies
 * slices. A buffer without storage has capacity 0 and points at one shared byte, so capacity > 0
 * is the test for owning memory that may be written or freed. Appends pass through ensure, which
 * grows the storage only when content and terminator do not fit, while the in-place edits shorten
 * the content and put the terminator back. skrib_strbuf_init has to come first, because growing
 * and releasing use the allocator it stores.
 */
#include "strbuf.h"

#include <cstring>

#include "chars.h"

unsigned char skrib_strbuf_empty_byte = 0;

namespace {

// One past the largest content: both the first target refused and the largest capacity, which
// counts the terminator.
constexpr int64_t fatal_size = int64_t{SKRIB_STRBUF_MAX_CONTENT} + 1;

// Content always ends in data[length] == 0 after this.
inline void terminate(skrib_strbuf *buf) {
  // With capacity 0 data is the shared byte, which already reads as zero and must not be written.
  if (buf->capacity > 0)
    buf->data[buf->length] = 0;
}

// Grows so that target content bytes and the terminator fit.
inline void ensure(skrib_strbuf *buf, int64_t target) {
  // The comparison is strict because a target equal to the capacity would leave no byte for the
  // terminator. Targets are 64-bit so that length plus n cannot overflow before the limit is
  // checked.
  if (target < buf->capacity)
    return;
  if (target >= fatal_size)
    skrib_fatal_buffer_size();
  skrib_strbuf_grow(buf, static_cast<int32_t>(target));
}

} // namespace

// Storage the buffer already holds is not released here, so a live buffer must be released first.
void skrib_strbuf_init(skrib_mem_allocator *mem, skrib_strbuf *buf, int32_t initial_size) {
  buf->allocator = mem;
  buf->data = &skrib_strbuf_empty_byte;
  buf->capacity = 0;
  buf->length = 0;
  if (initial_size > 0)
    skrib_strbuf_grow(buf, initial_size);
}

void skrib_strbuf_grow(skrib_strbuf *buf, int32_t target) {
  if (buf->capacity > target)
    return;
  if (int64_t{target} >= fatal_size)
    skrib_fatal_buffer_size();
  int64_t t = target < 0 ? 0 : target;
  // Half as much again, rounded to a multiple of 8 that is above the target: 10 gives 15, then 8,
  // then 16. Growing by a share of the size keeps repeated appends from reallocating each time.
  int64_t new_capacity = ((t + t / 2) & ~int64_t{7}) + 8;
  // Never room for more than the largest content: code that writes within
  // the capacity without asking (the renderers' short appends) then cannot
  // pass the limit either.
  if (new_capacity > fatal_size)
    new_capacity = fatal_size;
  // The shared byte never came from the allocator, so an empty buffer passes null and gets a fresh
  // block.
  void *old = buf->capacity > 0 ? buf->data : nullptr;
  buf->data =
      static_cast<unsigned char *>(buf->allocator->realloc(old, static_cast<size_t>(new_capacity)));
  buf->capacity = static_cast<int32_t>(new_capacity);
}

void skrib_strbuf_release(skrib_strbuf *buf) {
  if (!buf)
    return;
  if (buf->capacity > 0)
    buf->allocator->free(buf->data);
  // The allocator is kept, so the buffer can be filled again, and a second release does nothing.
  buf->data = &skrib_strbuf_empty_byte;
  buf->capacity = 0;
  buf->length = 0;
}

void skrib_strbuf_clear(skrib_strbuf *buf) {
  buf->length = 0;
  terminate(buf);
}

void skrib_strbuf_assign(skrib_strbuf *buf, const unsigned char *src, int32_t n) {
  if (!src || n <= 0) {
    skrib_strbuf_clear(buf);
    return;
  }
  // Assigning a buffer its own start just cuts it to n bytes; n must lie within the current
  // content.
  if (src == buf->data) {
    buf->length = n;
    terminate(buf);
    return;
  }
  ensure(buf, n);
  // A src further inside the buffer's own content needs no growth, as n is then below the
  // capacity, and memmove copes with the overlap.
  memmove(buf->data, src, static_cast<size_t>(n));
  buf->length = n;
  terminate(buf);
}

void skrib_strbuf_append_byte(skrib_strbuf *buf, int byte) {
  ensure(buf, int64_t{buf->length} + 1);
  buf->data[buf->length++] = static_cast<unsigned char>(byte);
  buf->data[buf->length] = 0;
}

void skrib_strbuf_append(skrib_strbuf *buf, const unsigned char *src, int32_t n) {
  if (n <= 0)
    return;
  // src may point into our own storage, which growing can move.
  const unsigned char *old_data = buf->data;
  bool inside = buf->capacity > 0 && src >= old_data && src < old_data + buf->capacity;
  ensure(buf, int64_t{buf->length} + n);
  // Carries the position over as an offset: with content "abc", appending two bytes from data + 1
  // gives "abcbc" even if the block moved.
  if (inside)
    src = buf->data + (src - old_data);
  memmove(buf->data + buf->length, src, static_cast<size_t>(n));
  buf->length += n;
  buf->data[buf->length] = 0;
}

void skrib_strbuf_append_cstr(skrib_strbuf *buf, const char *s) {
  skrib_strbuf_append(buf, reinterpret_cast<const unsigned char *>(s),
                      static_cast<int32_t>(strlen(s)));
}

unsigned char *skrib_strbuf_take(skrib_strbuf *buf) {
  // An empty buffer hands out a fresh one-byte string instead of the shared byte, so the caller
  // owns the result either way and frees it through the same allocator.
  if (buf->capacity == 0)
    return static_cast<unsigned char *>(buf->allocator->calloc(1, 1));
  unsigned char *data = buf->data;
  buf->data = &skrib_strbuf_empty_byte;
  buf->capacity = 0;
  buf->length = 0;
  return data;
}

void skrib_strbuf_truncate(skrib_strbuf *buf, int32_t new_length) {
  if (new_length < 0)
    new_length = 0;
  // Only ever shortens; a new_length at or past the end changes nothing.
  if (new_length < buf->length) {
    buf->length = new_length;
    terminate(buf);
  }
}

void skrib_strbuf_drop_front(skrib_strbuf *buf, int32_t n) {
  if (n <= 0)
    return;
  if (n > buf->length)
    n = buf->length;
  buf->length -= n;
  if (buf->length > 0)
    memmove(buf->data, buf->data + n, static_cast<size_t>(buf->length));
  terminate(buf);
}

void skrib_strbuf_trim_end(skrib_strbuf *buf) {
  if (buf->length == 0)
    return;
  while (buf->length > 0 && skrib_ascii_is_space(buf->data[buf->length - 1]))
    buf->length--;
  terminate(buf);
}

void skrib_strbuf_trim(skrib_strbuf *buf) {
  if (buf->length == 0)
    return;
  int32_t lead = 0;
  while (lead < buf->length && skrib_ascii_is_space(buf->data[lead]))
    lead++;
  // When all is whitespace, lead equals the length, the content becomes empty and the trim at the
  // end returns at once.
  skrib_strbuf_drop_front(buf, lead);
  skrib_strbuf_trim_end(buf);
}

void skrib_strbuf_collapse_spaces(skrib_strbuf *buf) {
  // w never passes r, so writing in place is harmless to bytes still unread. Runs at either end
  // shrink to one space and are not removed.
  int32_t w = 0;
  bool in_space = false;
  for (int32_t r = 0; r < buf->length; r++) {
    if (skrib_ascii_is_space(buf->data[r])) {
      if (!in_space)
        buf->data[w++] = ' ';
      in_space = true;
    } else {
      buf->data[w++] = buf->data[r];
      in_space = false;
    }
  }
  if (w < buf->length)
    skrib_strbuf_truncate(buf, w);
}

void skrib_strbuf_unescape_backslashes(skrib_strbuf *buf) {
  // Most text has no backslash; everything before the first one stays put.
  const void *first =
      buf->length > 0 ? memchr(buf->data, '\\', static_cast<size_t>(buf->length)) : nullptr;
  if (!first)
    return;
  int32_t w = static_cast<int32_t>(static_cast<const unsigned char *>(first) - buf->data);
  for (int32_t r = w; r < buf->length; r++) {
    // Stepping over the backslash makes the copy below take the next byte literally, so of two
    // backslashes and a '*' one backslash and the '*' remain.
    if (buf->data[r] == '\\' && r + 1 < buf->length && skrib_ascii_is_punct(buf->data[r + 1]))
      r++;
    buf->data[w++] = buf->data[r];
  }
  if (w < buf->length)
    skrib_strbuf_truncate(buf, w);
}

// Only the view narrows; the bytes it points at are not changed.
void skrib_slice_trim(skrib_slice *slice) {
  while (slice->length > 0 && skrib_ascii_is_space(slice->data[0])) {
    slice->data++;
    slice->length--;
  }
  while (slice->length > 0 && skrib_ascii_is_space(slice->data[slice->length - 1]))
    slice->length--;
}

unsigned char *skrib_slice_to_cstr(skrib_mem_allocator *mem, skrib_slice slice) {
  int32_t n = slice.length > 0 ? slice.length : 0;
  // The size is widened before adding the terminator, so the largest length cannot overflow. The
  // caller owns the copy and frees it through mem.
  auto *s = static_cast<unsigned char *>(mem->realloc(nullptr, static_cast<size_t>(n) + 1));
  if (n > 0)
    memcpy(s, slice.data, static_cast<size_t>(n));
  s[n] = 0;
  return s;
}
