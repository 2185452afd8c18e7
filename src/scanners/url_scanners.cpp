// Recognizers over link destinations for the renderers.
#include "../foundation/byte_classes.h"
#include "scanners.h"

using namespace skrib::bytes;

// The first byte must be a letter and at least one more scheme byte must come before the colon:
// "ab:" gives 3, "a:" gives 0. A 33rd scheme byte takes i to 33 and gives 0.
int32_t skrib_scan_scheme(const unsigned char *p) {
  constexpr int32_t max_scheme_length = 32;
  if (!is(p[0], LETTER))
    return 0;
  int32_t i = 1;
  while (is(p[i], SCHEME))
    if (++i > max_scheme_length)
      return 0;
  return i >= 2 && p[i] == ':' ? i + 1 : 0;
}

int32_t skrib_scan_unsafe_url(const unsigned char *p) {
  switch (fold(p[0])) {
  case 'j':
    return starts_with_folded(p, "javascript:") ? 11 : 0;
  case 'v':
    return starts_with_folded(p, "vbscript:") ? 9 : 0;
  case 'f':
    return starts_with_folded(p, "file:") ? 5 : 0;
  case 'd':
    break;
  default:
    return 0;
  }
  if (!starts_with_folded(p, "data:"))
    return 0;
  // Inline raster images are the one data: use let through.
  const unsigned char *type = p + 5;
  // "data:image/svg+xml" matches none of the four subtypes and falls through to 5, the length of
  // "data:".
  if (starts_with_folded(type, "image/")) {
    const unsigned char *sub = type + 6;
    if (starts_with_folded(sub, "png") || starts_with_folded(sub, "gif") ||
        starts_with_folded(sub, "jpeg") || starts_with_folded(sub, "webp"))
      return 0;
  }
  return 5;
}
