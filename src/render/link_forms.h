// Tests the CommonMark and LaTeX renderers share when they choose a link's form.
#pragma once

#include <cstdint>
#include <cstring>

#include "../scanners/scanners.h"

namespace skrib::render {

inline bool starts_with(const char *s, const char *prefix) {
  return strncmp(s, prefix, strlen(prefix)) == 0;
}

// The destination begins with a URI scheme and its colon.
inline bool has_scheme(const char *url) {
  skrib_slice slice{reinterpret_cast<unsigned char *>(const_cast<char *>(url)),
                    static_cast<int32_t>(strlen(url))};
  return skrib_scan_at(skrib_scan_scheme, slice, 0) > 0;
}

} // namespace skrib::render
