// Growable NUL-terminated byte buffer and non-owning byte slices.
#pragma once

#include <cstdint>

#include "memory.h"

// The largest content a buffer may be asked to hold; one more is fatal.
constexpr int32_t SKRIB_STRBUF_MAX_CONTENT = 1073741823;

// Invariants: capacity 0 means data is &skrib_strbuf_empty_byte and length
// is 0; otherwise data comes from allocator and length < capacity, which is
// at most SKRIB_STRBUF_MAX_CONTENT + 1.
// data[length] is 0 after every operation that changes the content.
struct skrib_strbuf {
  skrib_mem_allocator *allocator;
  unsigned char *data;
  int32_t capacity;
  int32_t length;
};

// Shared by every empty buffer; only ever holds 0.
extern unsigned char skrib_strbuf_empty_byte;

void skrib_strbuf_init(skrib_mem_allocator *mem, skrib_strbuf *buf, int32_t initial_size);
void skrib_strbuf_grow(skrib_strbuf *buf, int32_t target);
void skrib_strbuf_release(skrib_strbuf *buf);
void skrib_strbuf_clear(skrib_strbuf *buf);
void skrib_strbuf_assign(skrib_strbuf *buf, const unsigned char *src, int32_t n);
void skrib_strbuf_append_byte(skrib_strbuf *buf, int byte);
void skrib_strbuf_append(skrib_strbuf *buf, const unsigned char *src, int32_t n);
void skrib_strbuf_append_cstr(skrib_strbuf *buf, const char *s);
// The caller owns the result and frees it through the buffer's allocator.
unsigned char *skrib_strbuf_take(skrib_strbuf *buf);
void skrib_strbuf_truncate(skrib_strbuf *buf, int32_t new_length);
void skrib_strbuf_drop_front(skrib_strbuf *buf, int32_t n);
void skrib_strbuf_trim_end(skrib_strbuf *buf);
void skrib_strbuf_trim(skrib_strbuf *buf);
void skrib_strbuf_collapse_spaces(skrib_strbuf *buf);
void skrib_strbuf_unescape_backslashes(skrib_strbuf *buf);

// A byte range owned by something else; data[length] must exist and be
// writable (scanners put a temporary 0 there).
struct skrib_slice {
  unsigned char *data;
  int32_t length;
};

void skrib_slice_trim(skrib_slice *slice);
// A NUL-terminated copy through mem->realloc(NULL, length + 1).
unsigned char *skrib_slice_to_cstr(skrib_mem_allocator *mem, skrib_slice slice);
