#include "scanners.h"

namespace {

// Puts a 0 byte at the slice's end for the guard's lifetime, so scanners
// need no length check of their own.
class terminator_guard {
public:
  explicit terminator_guard(unsigned char *at) : at_(at), saved_(*at) { *at_ = 0; }
  ~terminator_guard() { *at_ = saved_; }
  terminator_guard(const terminator_guard &) = delete;
  terminator_guard &operator=(const terminator_guard &) = delete;

private:
  unsigned char *at_;
  unsigned char saved_;
};

} // namespace

int32_t skrib_scan_at(skrib_scanner scanner, skrib_slice slice, int32_t offset) {
  if (slice.data == nullptr || offset > slice.length)
    return 0;
  terminator_guard guard(slice.data + slice.length);
  return scanner(slice.data + offset);
}
