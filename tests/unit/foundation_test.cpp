// Byte buffers, fatal errors, UTF-8, case folding, Unicode classes, escaping
// and character references.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/chars.h"
#include "foundation/escape.h"
#include "foundation/memory.h"
#include "foundation/strbuf.h"
#include "skrib.h"
#include "test_support.h"

// Huge requests must reach the default allocator's null check rather than
// being reported by the sanitizer's own allocator.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

using skrib_test::CountingAllocator;

namespace {

const unsigned char *bytes_of(std::string_view s) {
  return reinterpret_cast<const unsigned char *>(s.data());
}

// Goes by the stored length and not by the terminator, so zero bytes inside the content are kept.
std::string contents(const skrib_strbuf &b) {
  return std::string(reinterpret_cast<const char *>(b.data), static_cast<size_t>(b.length));
}

// Owns a buffer on the default allocator for the length of a test.
struct Buf {
  skrib_strbuf b;
  Buf() { skrib_strbuf_init(skrib_get_default_mem_allocator(), &b, 0); }
  // Starts from the empty buffer of the default constructor, so the text is appended to storage
  // that grows as it would anywhere else.
  explicit Buf(std::string_view s) : Buf() {
    skrib_strbuf_append(&b, bytes_of(s), static_cast<int32_t>(s.size()));
  }
  ~Buf() { skrib_strbuf_release(&b); }
  // Every read through here also checks that a zero byte follows the content. The index is valid
  // even for an empty buffer, whose data points at a shared zero byte rather than at null. A
  // missing terminator is reported, but the content is still returned.
  std::string str() const {
    EXPECT_EQ(b.data[b.length], 0) << "terminator missing";
    return contents(b);
  }
};

// Fits any function that takes a target buffer, a source and a length in that order. A return
// value is dropped, so functions that return a status are checked for it elsewhere.
template <class F> std::string run_appender(F f, std::string_view in) {
  Buf out;
  f(&out.b, bytes_of(in), static_cast<int32_t>(in.size()));
  return out.str();
}

// Failures print bytes, not text that a terminal might garble: the two bytes of U+00E9 read "C3 A9
// ". The loop variable is unsigned, because a negative char would be widened and print as
// FFFFFFC3.
std::string hex(std::string_view s) {
  std::string out;
  // Two digits, a space and the terminator fill these four bytes exactly.
  char tmp[4];
  for (unsigned char c : s) {
    snprintf(tmp, sizeof tmp, "%02X ", c);
    out += tmp;
  }
  return out;
}

// ---------------------------------------------------------------- buffers

TEST(Strbuf, GrowthRoundsOneAndAHalfToMultipleOfEight) {
  // The expected capacity is the target plus half of it plus one byte for the terminator, rounded
  // up to a multiple of eight. A target of 5 gives 5 + 2 + 1 = 8 and stays at 8; a target of 6
  // gives 6 + 3 + 1 = 10 and goes to 16; 100 gives 151 and so 152.
  struct Case {
    int32_t target, capacity;
  } cases[] = {{0, 8},   {1, 8},     {5, 8},     {6, 16},     {7, 16},
               {10, 16}, {100, 152}, {256, 392}, {1000, 1504}};
  for (const Case &c : cases) {
    Buf buf;
    skrib_strbuf_grow(&buf.b, c.target);
    EXPECT_EQ(buf.b.capacity, c.capacity) << "target " << c.target;
    EXPECT_EQ(buf.b.length, 0);
    // Already large enough: nothing changes.
    unsigned char *data = buf.b.data;
    // The largest target that still fits is the capacity less one, as the terminator needs a byte
    // too. Neither the capacity nor the address may change.
    skrib_strbuf_grow(&buf.b, c.capacity - 1);
    EXPECT_EQ(buf.b.capacity, c.capacity);
    EXPECT_EQ(buf.b.data, data);
  }
}

TEST(Strbuf, InitReservesAndAppendByteGrowsWhenCapacityIsReached) {
  skrib_strbuf b;
  skrib_strbuf_init(skrib_get_default_mem_allocator(), &b, 256);
  // A start size goes through the same rule as growing: 256 + 128 + 1 = 385, rounded up to 392.
  EXPECT_EQ(b.capacity, 392);
  EXPECT_EQ(b.length, 0);
  skrib_strbuf_release(&b);

  Buf buf;
  skrib_strbuf_append_byte(&buf.b, 'a');
  EXPECT_EQ(buf.b.capacity, 8);
  for (int i = 1; i < 7; i++)
    skrib_strbuf_append_byte(&buf.b, 'a' + i);
  EXPECT_EQ(buf.b.capacity, 8) << "seven bytes and the terminator fit in 8";
  // The eighth byte would need nine with the terminator, so this append is the one that grows the
  // buffer.
  skrib_strbuf_append_byte(&buf.b, 'h');
  EXPECT_EQ(buf.b.capacity, 16);
  EXPECT_EQ(buf.str(), "abcdefgh");
}

// Frees seen by the allocator below, which otherwise defers to the counter.
int free_calls = 0;

TEST(Strbuf, EmptyBufferAllocatesAndFreesNothing) {
  CountingAllocator counter;
  skrib_mem_allocator mem = counter.mem;
  // The allocator holds plain function pointers, which only a lambda without captures converts to.
  // The replacement therefore counts in a global and finds the counting allocator through
  // current().
  mem.free = [](void *block) {
    free_calls++;
    CountingAllocator::current()->give_back(block);
  };
  // The counter is a global, so it is set back for each run of the test.
  free_calls = 0;

  skrib_strbuf b;
  skrib_strbuf_init(&mem, &b, 0);
  EXPECT_EQ(counter.total_allocations, 0);
  EXPECT_EQ(b.data, &skrib_strbuf_empty_byte);
  EXPECT_EQ(b.data[0], 0);

  // Taking from an empty buffer allocates one byte for the terminator. The caller thus gets a
  // string it owns and can free like any other, never the shared static byte.
  unsigned char *s = skrib_strbuf_take(&b);
  EXPECT_EQ(counter.total_allocations, 1);
  EXPECT_EQ(s[0], 0);
  EXPECT_NE(s, &skrib_strbuf_empty_byte);
  EXPECT_EQ(b.capacity, 0);
  EXPECT_EQ(b.data, &skrib_strbuf_empty_byte);
  mem.free(s);

  // The buffer went back to its empty state when its string was taken, so releasing it has nothing
  // to free. A null buffer is accepted and ignored.
  skrib_strbuf_release(&b);
  skrib_strbuf_release(nullptr);
  EXPECT_EQ(free_calls, 1) << "only the taken string was freed";
  EXPECT_EQ(counter.total_allocations, 1);

  // A buffer with storage hands it over whole and becomes empty.
  skrib_strbuf_append_cstr(&b, "abc");
  unsigned char *owned = b.data;
  // The pointer handed out is the very block the buffer used, so nothing is copied and the caller
  // now has to free it.
  EXPECT_EQ(skrib_strbuf_take(&b), owned);
  EXPECT_EQ(b.capacity, 0);
  EXPECT_EQ(b.length, 0);
  EXPECT_EQ(b.data, &skrib_strbuf_empty_byte);
  EXPECT_STREQ(reinterpret_cast<char *>(owned), "abc");
  mem.free(owned);
  EXPECT_EQ(counter.live_blocks, 0);
}

TEST(Strbuf, InPlaceOperations) {
  using Op = void (*)(skrib_strbuf *);
  // The table fixes the finer rules of each operation. Trimming removes ASCII spaces only, so the
  // bytes of a no-break space stay. Collapsing turns a run into one space and keeps one at either
  // end. Unescaping drops a backslash only before ASCII punctuation and passes over the text once:
  // two backslashes followed by an escaped star leave one backslash and the star.
  struct Case {
    const char *name;
    Op op;
    std::string in, want;
  } cases[] = {
      {"trim", skrib_strbuf_trim, "  a b \n", "a b"},
      {"trim all space", skrib_strbuf_trim, " \t\v\f\r\n ", ""},
      {"trim keeps non-ASCII", skrib_strbuf_trim, "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
      {"trim empty", skrib_strbuf_trim, "", ""},
      {"trim_end", skrib_strbuf_trim_end, "  a \t\n", "  a"},
      {"collapse", skrib_strbuf_collapse_spaces, " a \t\n b ", " a b "},
      {"collapse inner only", skrib_strbuf_collapse_spaces, "a\v\fb", "a b"},
      {"collapse nothing", skrib_strbuf_collapse_spaces, "ab", "ab"},
      {"unescape", skrib_strbuf_unescape_backslashes, "\\*a\\b\\\\", "*a\\b\\"},
      {"unescape trailing", skrib_strbuf_unescape_backslashes, "a\\", "a\\"},
      {"unescape once", skrib_strbuf_unescape_backslashes, "\\\\\\*", "\\*"},
      {"unescape every punct", skrib_strbuf_unescape_backslashes, "\\!\\~\\[\\`\\{", "!~[`{"},
      {"unescape after plain text", skrib_strbuf_unescape_backslashes, "ab\\*c\\d", "ab*c\\d"},
      {"unescape nothing", skrib_strbuf_unescape_backslashes, "plain text", "plain text"},
  };
  for (const Case &c : cases) {
    Buf buf(c.in);
    c.op(&buf.b);
    EXPECT_EQ(buf.str(), c.want) << c.name;
  }
}

TEST(Strbuf, TruncateDropFrontAndClearNeverLengthen) {
  // A negative count acts as zero in both operations: truncating to -5 empties the buffer, while
  // dropping -1 bytes changes nothing. A count past the end is cut to the length, so truncating to
  // 99 keeps all four bytes and dropping 100 leaves none.
  struct Case {
    void (*op)(skrib_strbuf *, int32_t);
    int32_t n;
    std::string want;
  } cases[] = {
      {skrib_strbuf_truncate, -5, ""},      {skrib_strbuf_truncate, 2, "ab"},
      {skrib_strbuf_truncate, 4, "abcd"},   {skrib_strbuf_truncate, 99, "abcd"},
      {skrib_strbuf_drop_front, 0, "abcd"}, {skrib_strbuf_drop_front, -1, "abcd"},
      {skrib_strbuf_drop_front, 1, "bcd"},  {skrib_strbuf_drop_front, 4, ""},
      {skrib_strbuf_drop_front, 100, ""},
  };
  for (const Case &c : cases) {
    Buf buf("abcd");
    int32_t capacity = buf.b.capacity;
    c.op(&buf.b, c.n);
    EXPECT_EQ(buf.str(), c.want) << "n = " << c.n;
    // Both work inside the storage at hand, so the capacity stays as it was even when the content
    // becomes empty.
    EXPECT_EQ(buf.b.capacity, capacity);
  }
  Buf buf("abcd");
  skrib_strbuf_clear(&buf.b);
  EXPECT_EQ(buf.str(), "");
  EXPECT_GT(buf.b.capacity, 0);
}

TEST(Strbuf, AssignAndAppend) {
  Buf buf("hello world");
  int32_t capacity = buf.b.capacity;
  // A null source is accepted and means empty content, whatever length comes with it.
  skrib_strbuf_assign(&buf.b, nullptr, 3);
  EXPECT_EQ(buf.str(), "");
  EXPECT_EQ(buf.b.capacity, capacity) << "emptying keeps the storage";

  skrib_strbuf_assign(&buf.b, bytes_of("hello world"), 11);
  skrib_strbuf_assign(&buf.b, bytes_of("x"), 0);
  EXPECT_EQ(buf.str(), "");

  // Assigning the buffer's own data shortens it in place.
  skrib_strbuf_assign(&buf.b, bytes_of("hello world"), 11);
  // Source and target start at the same address here, so the call amounts to a cut after five
  // bytes.
  skrib_strbuf_assign(&buf.b, buf.b.data, 5);
  EXPECT_EQ(buf.str(), "hello");

  // Overlapping moves from inside the buffer.
  skrib_strbuf_assign(&buf.b, bytes_of("hello world"), 11);
  skrib_strbuf_assign(&buf.b, buf.b.data + 6, 5);
  EXPECT_EQ(buf.str(), "world");

  // Zero and negative lengths append nothing, and neither does an empty C string.
  skrib_strbuf_append(&buf.b, bytes_of("!"), 0);
  skrib_strbuf_append(&buf.b, bytes_of("!"), -3);
  skrib_strbuf_append_cstr(&buf.b, "");
  EXPECT_EQ(buf.str(), "world");

  // Appending the buffer to itself survives the storage moving.
  for (int i = 0; i < 6; i++)
    skrib_strbuf_append(&buf.b, buf.b.data, buf.b.length);
  // Five bytes doubled six times make 5 * 64 = 320, so the text from offset 310 on is the last two
  // copies of the word. Each round passes a pointer into storage that growing may move, so the
  // source has to be found again after a move.
  EXPECT_EQ(buf.b.length, 5 * 64);
  EXPECT_EQ(buf.str().substr(310), "worldworld");
}

TEST(Slice, TrimAndCopy) {
  struct Case {
    std::string in, want;
  } cases[] = {{"   ", ""}, {"abc", "abc"}, {" \t a b \n", "a b"}, {"", ""}};
  for (const Case &c : cases) {
    std::string storage = c.in;
    // A slice only points at bytes that something else owns. Trimming moves its start and shortens
    // its length, which is why the storage must compare equal to the input afterwards.
    skrib_slice s{reinterpret_cast<unsigned char *>(storage.data()),
                  static_cast<int32_t>(storage.size())};
    skrib_slice_trim(&s);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(s.data), s.length), c.want) << c.in;
    EXPECT_EQ(storage, c.in) << "bytes untouched";
  }

  CountingAllocator counter;
  std::string storage = "abcdef";
  unsigned char *copy = skrib_slice_to_cstr(
      &counter.mem, skrib_slice{reinterpret_cast<unsigned char *>(storage.data()) + 1, 3});
  EXPECT_STREQ(reinterpret_cast<char *>(copy), "bcd");
  // Three bytes and the terminator. The slice itself has no terminator after its third byte, as
  // "ef" follows it in the storage.
  EXPECT_EQ(counter.live_bytes, 4);
  counter.mem.free(copy);
}

// ---------------------------------------------------------------- fatal errors

using FatalDeathTest = ::testing::Test;

// Whole lines; under a sanitizer its own warning may come first.
constexpr const char *size_message =
    "(^|\n)\\[skrib\\] skrib_strbuf_grow requests buffer with size > 1073741823, aborting\n";

// A death test runs its statement in a child process and matches what that writes to standard
// error, so the abort does not end the test run. The largest content is 1073741823 bytes, which
// makes 1073741824 the first refused request.
TEST(FatalDeathTest, BufferSizeLimit) {
  // Each request is refused before anything is copied or allocated.
  EXPECT_DEATH(
      {
        Buf buf;
        skrib_strbuf_grow(&buf.b, 1073741824);
      },
      size_message);
  EXPECT_DEATH(
      {
        skrib_strbuf b;
        skrib_strbuf_init(skrib_get_default_mem_allocator(), &b, 1073741824);
      },
      size_message);
  // The source holds a single character, far less than the length given. This works only because
  // the size is refused before any byte is read.
  EXPECT_DEATH(
      {
        Buf buf;
        skrib_strbuf_assign(&buf.b, bytes_of("x"), 1073741824);
      },
      size_message);
  // Three bytes are already there: 3 + 1073741821 = 1073741824, one over the limit. The request
  // alone would have fitted.
  EXPECT_DEATH(
      {
        Buf buf("abc");
        skrib_strbuf_append(&buf.b, bytes_of("x"), 1073741821);
      },
      size_message);
  // Added up in 32 bits, 3 + INT32_MAX would overflow and could pass for a small or negative size.
  // The request has to be refused all the same, with the same message.
  EXPECT_DEATH(
      {
        Buf buf("abc");
        skrib_strbuf_append(&buf.b, bytes_of("x"), INT32_MAX);
      },
      size_message);
}

TEST(FatalDeathTest, DefaultAllocatorFailures) {
  skrib_mem_allocator *mem = skrib_get_default_mem_allocator();
  // The product of the two arguments does not fit in size_t, so calloc has to fail instead of
  // handing out a block of the wrapped size.
  EXPECT_DEATH(mem->calloc(SIZE_MAX / 2, 4),
               "(^|\n)\\[skrib\\] calloc returned null pointer, aborting\n");
  EXPECT_DEATH(mem->realloc(nullptr, SIZE_MAX - 64),
               "(^|\n)\\[skrib\\] realloc returned null pointer, aborting\n");
  // And the ordinary path hands back usable memory.
  auto *p = static_cast<unsigned char *>(mem->calloc(3, 5));
  for (int i = 0; i < 15; i++)
    EXPECT_EQ(p[i], 0);
  // The result replaces p, since the old address is no longer valid once the block has been
  // resized. The last of the 100 bytes is then written to show that the whole block is usable.
  p = static_cast<unsigned char *>(mem->realloc(p, 100));
  p[99] = 1;
  mem->free(p);
}

// ---------------------------------------------------------------- byte classes

TEST(Chars, AsciiClasses) {
  // Each class is compared over all 256 byte values with a definition by ranges. Space covers 9 to
  // 13, vertical tab included, and 32. Punctuation is whatever is left of 33 to 126 once digits
  // and letters are out, so bytes from 127 up belong to no class.
  for (int c = 0; c < 256; c++) {
    bool space = (c >= 9 && c <= 13) || c == 32;
    bool digit = c >= '0' && c <= '9';
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    bool punct = c > 32 && c < 127 && !digit && !letter;
    EXPECT_EQ(skrib_ascii_is_space(c), space) << c;
    EXPECT_EQ(skrib_ascii_is_digit(c), digit) << c;
    EXPECT_EQ(skrib_ascii_is_letter(c), letter) << c;
    EXPECT_EQ(skrib_ascii_is_punct(c), punct) << c;
    // Signed chars index by their unsigned value.
    EXPECT_EQ(skrib_ascii_is_space(static_cast<signed char>(c)), space) << c;
  }
}

// ---------------------------------------------------------------- UTF-8

TEST(Utf8, Decode) {
  // avail is given apart from the bytes, so that a complete sequence can be cut short: E2 82 AC
  // with two bytes available must fail. The failing cases cover overlong forms such as C0 80,
  // surrogates such as ED A0 80, values past U+10FFFF such as F4 90 80 80, stray continuation
  // bytes and broken sequences.
  struct Case {
    std::string bytes;
    int32_t avail;
    int32_t len, cp;
  } cases[] = {
      {"A", 1, 1, 65},
      {std::string(1, '\0'), 1, 1, 0},
      {"\xC2\x80", 2, 2, 0x80},
      {"\xDF\xBF", 2, 2, 0x7FF},
      {"\xE2\x82\xAC", 3, 3, 8364},
      {"\xE0\xA0\x80", 3, 3, 0x800},
      {"\xEF\xBF\xBF", 3, 3, 0xFFFF},
      {"\xF0\x90\x80\x80", 4, 4, 0x10000},
      {"\xF4\x8F\xBF\xBF", 4, 4, 0x10FFFF},
      {"\xE2\x82\xAC!", 4, 3, 8364},
      {"A", 0, -1, -1},
      {"\xC0\x80", 2, -1, -1},
      {"\xC1\xBF", 2, -1, -1},
      {"\xE0\x9F\xBF", 3, -1, -1},
      {"\xED\xA0\x80", 3, -1, -1},
      {"\xED\xBF\xBF", 3, -1, -1},
      {"\xF0\x8F\xBF\xBF", 4, -1, -1},
      {"\xF4\x90\x80\x80", 4, -1, -1},
      {"\xF5\x80\x80\x80", 4, -1, -1},
      {"\x80", 1, -1, -1},
      {"\xBF", 1, -1, -1},
      {"\xF8\x80\x80\x80", 4, -1, -1},
      {"\xE2\x82", 2, -1, -1},
      {"\xE2\x82\xAC", 2, -1, -1},
      {"\xE2\x41\xAC", 3, -1, -1},
      {"\xF0\x90\x80\x41", 4, -1, -1},
  };
  for (const Case &c : cases) {
    // The start value is neither a result nor -1, so the second check proves that the decoder
    // writes the code point on failure too.
    int32_t cp = 12345;
    EXPECT_EQ(skrib_utf8_decode(bytes_of(c.bytes), c.avail, &cp), c.len) << hex(c.bytes);
    EXPECT_EQ(cp, c.cp) << hex(c.bytes);
  }
}

TEST(Utf8, EncodeRoundTripsEveryScalarValue) {
  Buf buf;
  for (int32_t cp = 0; cp <= 0x10FFFF; cp++) {
    // Surrogates are left out because the round trip cannot work for them: the encoder writes
    // their three bytes, but the decoder refuses to read them.
    if (cp >= 0xD800 && cp <= 0xDFFF)
      continue;
    skrib_strbuf_clear(&buf.b);
    skrib_utf8_append_code_point(cp, &buf.b);
    int32_t back;
    // The decoded length must equal the buffer's length, so an encoder that wrote extra bytes
    // would be caught as well. The assertions stop at the first failure instead of reporting up to
    // a million.
    ASSERT_EQ(skrib_utf8_decode(buf.b.data, buf.b.length, &back), buf.b.length) << cp;
    ASSERT_EQ(back, cp);
  }
}

TEST(Utf8, EncodeEdges) {
  // The encoder replaces only values outside 0 to 0x10FFFF, negative ones included, with U+FFFD. A
  // surrogate such as 0xD800 is inside that range and is written as it stands. The leading x shows
  // that the bytes are appended and not assigned.
  struct Case {
    int32_t cp;
    std::string want;
  } cases[] = {
      {0, std::string(1, '\0')},  {127, "\x7F"},
      {128, "\xC2\x80"},          {8364, "\xE2\x82\xAC"},
      {0xD800, "\xED\xA0\x80"},   {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0x110000, "\xEF\xBF\xBD"}, {INT32_MAX, "\xEF\xBF\xBD"},
      {-1, "\xEF\xBF\xBD"},
  };
  for (const Case &c : cases) {
    Buf buf("x");
    skrib_utf8_append_code_point(c.cp, &buf.b);
    EXPECT_EQ(hex(buf.str()), hex("x" + c.want)) << c.cp;
  }
}

TEST(Utf8, Repair) {
  const std::string fffd = "\xEF\xBF\xBD";
  // A bad lead byte and the continuation bytes after it give one replacement: E0 9F BF becomes a
  // single U+FFFD. Continuation bytes without a lead get one each. If fewer bytes are left than
  // the lead announces, the rest goes with it: E2 41 at the end gives one mark and no A, but E2 41
  // followed by z gives the mark and then Az. A zero byte is replaced too.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"plain ascii text, long enough for words", "plain ascii text, long enough for words"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xC0\x80", fffd},
      {"\xC1\xBF", fffd},
      {"\xC2\x80", "\xC2\x80"},
      {"a\xE2\x41", "a" + fffd},
      {"\xE2\x41z", fffd + "Az"},
      {"\xF5\x80\x80\x80", fffd},
      {"\xF5\x41\x80\x80", fffd + "A" + fffd + fffd},
      {std::string(1, '\0'), fffd},
      {std::string("abcdefgh\0ijklmnop", 17), "abcdefgh" + fffd + "ijklmnop"},
      {"\x80\x80", fffd + fffd},
      {"\xE0\x9F\xBFx", fffd + "x"},
      {"\xED\xA0\x80x", fffd + "x"},
      {"\xF0\x8F\xBF\xBFx", fffd + "x"},
      {"\xF4\x90\x80\x80x", fffd + "x"},
      {"\xF0\x90\x41\x41", fffd + "AA"},
      {"\xF0\x90\x80\x41", fffd + "A"},
      {"\xE2\x82\xC3\xA9", fffd + "\xC3\xA9"},
      {"ok\xF0\x90\x80", "ok" + fffd},
      {"\xFF\xC3\xA9\xFE", fffd + "\xC3\xA9" + fffd},
      {"\xC3", fffd},
  };
  for (const Case &c : cases)
    EXPECT_EQ(hex(run_appender(skrib_utf8_append_repaired, c.in)), hex(c.want)) << hex(c.in);
}

TEST(Utf8, CaseFold) {
  // Folding can change the length: U+00DF becomes ss, and U+0130 becomes i with a combining dot.
  // Broken input is treated differently from the repair function: each bad byte gets a mark of its
  // own, so E2 84 gives two, and a zero byte is kept.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"A", "a"},
      {"Hello, WORLD [Z]@`", "hello, world [z]@`"},
      {"stra\xC3\x9F"
       "e",
       "strasse"},
      {"\xC4\xB0", "i\xCC\x87"},
      {"\xE2\x84\xAA", "k"},
      {"\xE1\xBA\x9E", "ss"},
      {"\xCE\xA3\xCF\x82", "\xCF\x83\xCF\x83"},
      {"\xC3\x80\xC3\xA0", "\xC3\xA0\xC3\xA0"},
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"\xF0\xA0\x80\x80", "\xF0\xA0\x80\x80"},
      {"\xFF"
       "A",
       "\xEF\xBF\xBD"
       "a"},
      {"\xE2\x84", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {std::string("A\0B", 3), std::string("a\0b", 3)},
  };
  for (const Case &c : cases)
    EXPECT_EQ(hex(run_appender(skrib_utf8_append_casefold, c.in)), hex(c.want)) << hex(c.in);
}

// ---------------------------------------------------------------- Unicode classes

TEST(Unicode, Space) {
  for (int32_t cp : std::initializer_list<int32_t>{9, 10, 12, 13, 32, 0xA0, 0x1680, 0x2000, 0x2005,
                                                   0x200A, 0x202F, 0x205F, 0x3000})
    EXPECT_TRUE(skrib_unicode_is_space(cp)) << cp;
  // The line separator U+2028, the control U+0085 and the zero-width space U+200B do not count as
  // spaces, and a negative value is answered with false.
  for (int32_t cp : std::initializer_list<int32_t>{-1, 0, 11, 'a', 0x85, 0x1FFF, 0x200B, 0x2028,
                                                   0xFEFF, 0x10FFFF})
    EXPECT_FALSE(skrib_unicode_is_space(cp)) << cp;
  // The ASCII and Unicode classes differ on purpose in these two values: vertical tab is a space
  // only in the first, the no-break space only in the second.
  EXPECT_TRUE(skrib_ascii_is_space(11));
  EXPECT_FALSE(skrib_ascii_is_space(160));
}

TEST(Unicode, PunctOrSymbol) {
  for (int32_t cp : std::initializer_list<int32_t>{'$', '!', '~', '_', 0xA1, 0xA7, 0x20AC, 0x2014,
                                                   0x3001, 0xFF01, 0x1F600, 0x1FBCA})
    EXPECT_TRUE(skrib_unicode_is_punct_or_symbol(cp)) << cp;
  // Values outside the Unicode range, -1 and 0x110000, give false as well. U+1FBCB lies directly
  // after U+1FBCA from the list above, which pins down the end of a run.
  for (int32_t cp : std::initializer_list<int32_t>{-1, 0, ' ', 'a', 'Z', '5', 0x7F, 0xA0, 0xAA,
                                                   0xE9, 0x4E00, 0x1FBCB, 0x10FFFF, 0x110000})
    EXPECT_FALSE(skrib_unicode_is_punct_or_symbol(cp)) << cp;
}

// ---------------------------------------------------------------- escaping

TEST(Escape, Href) {
  // Most replaced bytes become percent escapes, but the ampersand and the single quote become HTML
  // references. The percent sign itself passes through, so an address that is already escaped,
  // like the one with %20, is not escaped twice.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"a b'&[\xC3\xA9]", "a%20b&#x27;&amp;%5B%C3%A9%5D"},
      {"http://x.org/a?b=c;d#e%20f", "http://x.org/a?b=c;d#e%20f"},
      {"!$()*+,-.:=@_~", "!$()*+,-.:=@_~"},
      {"\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {std::string("\0\x1F\x7F\xFF", 4), "%00%1F%7F%FF"},
      {"", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(run_appender(skrib_escape_href, c.in), c.want) << c.in;

  int safe = 0;
  for (int c = 0; c < 256; c++) {
    unsigned char byte = static_cast<unsigned char>(c);
    Buf out;
    skrib_escape_href(&out.b, &byte, 1);
    // A length of one means that the byte passed unchanged, as the shortest replacement has three
    // bytes.
    safe += out.b.length == 1;
  }
  // The 81 are 62 ASCII letters and digits and the 19 characters of !#$%()*+,-./:;=?@_~.
  EXPECT_EQ(safe, 81);
}

TEST(Escape, Html) {
  // The buffer starts with a character that would itself be escaped, which shows that bytes
  // already there are left alone; substr then removes it. The call must return 1 even for input
  // with nothing to escape.
  auto escape = [](std::string_view in, int secure) {
    Buf out(">");
    EXPECT_EQ(skrib_escape_html(&out.b, bytes_of(in), static_cast<int32_t>(in.size()), secure), 1);
    return out.str().substr(1);
  };
  EXPECT_EQ(escape("<a href=\"x\">'/", 0), "&lt;a href=&quot;x&quot;&gt;'/");
  EXPECT_EQ(escape("<a href=\"x\">'/", 1), "&lt;a href=&quot;x&quot;&gt;&#39;&#47;");
  EXPECT_EQ(escape("AT&T", 0), "AT&amp;T");
  EXPECT_EQ(escape("no change \xC3\xA9", 1), "no change \xC3\xA9");
  EXPECT_EQ(escape("", 1), "");
  // Long plain runs are skipped in blocks; an escaped byte anywhere in them is found.
  struct Special {
    char c;
    const char *plain, *secure;
  } specials[] = {{'"', "&quot;", "&quot;"}, {'&', "&amp;", "&amp;"}, {'<', "&lt;", "&lt;"},
                  {'>', "&gt;", "&gt;"},     {'\'', "'", "&#39;"},    {'/', "/", "&#47;"}};
  // Every length up to a few blocks, so that whole blocks, a cut-short last
  // block and short tails all meet the byte.
  for (const Special &sp : specials)
    for (int len = 1; len <= 40; len++)
      for (int pos = 0; pos < len; pos++) {
        // The text is plain except for one special byte at pos, so the expected result is the two
        // plain parts with the replacement between them.
        std::string in(static_cast<size_t>(len), 'a');
        in[static_cast<size_t>(pos)] = sp.c;
        std::string head(static_cast<size_t>(pos), 'a'),
            tail(static_cast<size_t>(len - 1 - pos), 'a');
        ASSERT_EQ(escape(in, 0), head + sp.plain + tail) << in;
        ASSERT_EQ(escape(in, 1), head + sp.secure + tail) << in;
      }
  for (int c = 0; c < 256; c++) {
    // strchr also finds the terminator of its string, so without the second condition the zero
    // byte would be skipped as if it were special.
    if (strchr("\"&'/<>", c) && c != 0)
      continue;
    unsigned char byte = static_cast<unsigned char>(c);
    EXPECT_EQ(escape(std::string_view(reinterpret_cast<char *>(&byte), 1), 1).size(), 1u) << c;
  }
}

// The escapers write ahead of need and grow the buffer part way through a
// text; whatever the room and wherever the replaced bytes fall, the result
// is that of escaping byte by byte, and the bytes before it stay.
TEST(Escape, SameAsByteByByteWhateverTheRoom) {
  // Together with href_one this is the reference the real escapers are compared with: one byte in,
  // its replacement out, with no blocks and no buffer to manage.
  auto html_one = [](unsigned char c, bool secure) -> std::string {
    switch (c) {
    case '"':
      return "&quot;";
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '\'':
      return secure ? "&#39;" : "'";
    case '/':
      return secure ? "&#47;" : "/";
    default:
      return std::string(1, static_cast<char>(c));
    }
  };
  auto href_one = [](unsigned char c) -> std::string {
    // The test for zero is needed because strchr would match the terminator and let a zero byte
    // through, where %00 is expected.
    if (isalnum(c) || (c && strchr("!#$%()*+,-./:;=?@_~", c)))
      return std::string(1, static_cast<char>(c));
    if (c == '&')
      return "&amp;";
    if (c == '\'')
      return "&#x27;";
    char pct[4];
    snprintf(pct, sizeof pct, "%%%02X", c);
    return pct;
  };
  // Mostly plain bytes, as text is, and every kind of replaced one.
  const std::string alphabet =
      std::string("aaaaaaaaZ09 ~_-.\"&<>'/[]^`{|}\x7F\x80\xFF\x01") + std::string(1, '\0');
  // A fixed seed gives the same 3000 texts in each run, so a failure can be repeated.
  uint32_t seed = 12345;
  // A linear congruential generator in 32-bit unsigned arithmetic, where wrapping is well defined.
  // The shift throws away the low eight bits, which repeat after very short cycles in such a
  // generator.
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  for (int round = 0; round < 3000; round++) {
    const size_t len = next() % 70;
    std::string in;
    for (size_t i = 0; i < len; i++)
      in += alphabet[next() % alphabet.size()];
    // The prefix of up to 47 bytes and the start size of up to 95 vary the room left when escaping
    // starts, so growth falls at a different place in the text from round to round.
    const std::string prefix(next() % 48, 'p');
    std::string want_html = prefix, want_secure = prefix, want_href = prefix;
    for (unsigned char c : in) {
      want_html += html_one(c, false);
      want_secure += html_one(c, true);
      want_href += href_one(c);
    }
    const int32_t initial = static_cast<int32_t>(next() % 96);
    // Builds a new buffer for each escaper with the same prefix and start size, checks the
    // terminator and copies the content out before releasing. The parameter is generic because
    // each call passes a lambda of its own type.
    auto run = [&](auto escape) {
      skrib_strbuf b;
      skrib_strbuf_init(skrib_get_default_mem_allocator(), &b, initial);
      skrib_strbuf_clear(&b);
      skrib_strbuf_append(&b, bytes_of(prefix), static_cast<int32_t>(prefix.size()));
      escape(&b);
      EXPECT_EQ(b.data[b.length], 0) << "terminator missing";
      std::string got = contents(b);
      skrib_strbuf_release(&b);
      return got;
    };
    const auto *src = bytes_of(in);
    const auto n = static_cast<int32_t>(in.size());
    ASSERT_EQ(hex(run([&](skrib_strbuf *b) { skrib_escape_html(b, src, n, 0); })), hex(want_html))
        << hex(in);
    ASSERT_EQ(hex(run([&](skrib_strbuf *b) { skrib_escape_html_text(b, src, n); })), hex(want_html))
        << hex(in);
    if (n < 16) {
      // The short form reads 16 bytes; what lies past the text is not its.
      unsigned char padded[16];
      // The padding is a byte that would be escaped. If the short form took anything past n for
      // text, an extra &lt; would show up in the result.
      memset(padded, '<', sizeof padded);
      memcpy(padded, src, in.size());
      ASSERT_EQ(hex(run([&](skrib_strbuf *b) { skrib_escape_html_short(b, padded, n); })),
                hex(want_html))
          << hex(in);
    }
    ASSERT_EQ(hex(run([&](skrib_strbuf *b) { skrib_escape_html(b, src, n, 1); })), hex(want_secure))
        << hex(in);
    ASSERT_EQ(hex(run([&](skrib_strbuf *b) { skrib_escape_href(b, src, n); })), hex(want_href))
        << hex(in);
  }
}

// ---------------------------------------------------------------- references

TEST(Entities, UnescapeOne) {
  const std::string fffd = "\xEF\xBF\xBD";
  // The input starts after the ampersand. used is the number of bytes taken, semicolon included,
  // and 0 means that there is no reference here and nothing was appended. Decimal numbers may have
  // up to seven digits and hexadecimal ones up to six, leading zeros counted: #0000065; is A,
  // #00000065; is no reference. Zero, surrogates and values past U+10FFFF are consumed but give
  // U+FFFD.
  struct Case {
    std::string in;
    int32_t used;
    std::string want;
  } cases[] = {
      {"amp;", 4, "&"},
      {"AMP;", 4, "&"},
      {"Amp;", 0, ""},
      {"amp;rest", 4, "&"},
      {"#35;", 4, "#"},
      {"#X22;", 5, "\""},
      {"#x7b;", 5, "{"},
      {"#x;", 0, ""},
      {"#;", 0, ""},
      {"#", 0, ""},
      {"#a;", 0, ""},
      {"#xD800;", 7, fffd},
      {"#xDFFF;", 7, fffd},
      {"#0;", 3, fffd},
      {"#x110000;", 9, fffd},
      {"#x10FFFF;", 9, "\xF4\x8F\xBF\xBF"},
      {"#1114111;", 9, "\xF4\x8F\xBF\xBF"},
      {"#1234567;", 9, fffd},
      {"#9999999;", 9, fffd},
      {"#12345678;", 0, ""},
      {"#0000065;", 9, "A"},
      {"#00000065;", 0, ""},
      {"#x000041;", 9, "A"},
      {"#x0000041;", 0, ""},
      {"#99999999999999999999;", 0, ""},
      {"#35", 0, ""},
      {"#x41", 0, ""},
      {"CounterClockwiseContourIntegral;", 32, "\xE2\x88\xB3"},
      {"CounterClockwiseContourIntegral", 0, ""},
      {"CounterClockwiseContourIntegralX;", 0, ""},
      {"ngE;", 4, "\xE2\x89\xA7\xCC\xB8"},
      {"NewLine;", 8, "\n"},
      {"lt;", 3, "<"},
      {"lt ;", 0, ""},
      {"nbsp", 0, ""},
      {"nbsp;", 5, "\xC2\xA0"},
      {"nbs;", 0, ""},
      {"copy", 0, ""},
      {"a;", 0, ""},
      {"", 0, ""},
      {"zwnj;", 5, "\xE2\x80\x8C"},
      {"zzzz;", 0, ""},
      {"AElig;", 6, "\xC3\x86"},
  };
  for (const Case &c : cases) {
    Buf out("x");
    EXPECT_EQ(skrib_unescape_entity(&out.b, bytes_of(c.in), static_cast<int32_t>(c.in.size())),
              c.used)
        << c.in;
    EXPECT_EQ(hex(out.str()), hex("x" + c.want)) << c.in;
  }
}

TEST(Entities, ReadsNoFurtherThanItsLength) {
  // The length ends the reference even when the bytes go on.
  const char *src = "amp;";
  Buf out;
  // Three bytes cover the name but not its semicolon, and a reference needs one. The same goes for
  // the number in the next check.
  EXPECT_EQ(skrib_unescape_entity(&out.b, bytes_of(src), 3), 0);
  EXPECT_EQ(skrib_unescape_entity(&out.b, bytes_of("#65;"), 3), 0);
  EXPECT_EQ(out.str(), "");
}

TEST(Entities, UnescapeRange) {
  // A return of 0 tells the caller that the text has no ampersand and that nothing was written, so
  // the source can be used as it is. Text with an ampersand gives 1 even if no reference is
  // recognised, as does empty input. The second loop checks the variant that copies the text
  // itself in the 0 case.
  struct Case {
    std::string in;
    int ret;
    std::string want;
  } cases[] = {
      {"plain", 0, ""},        {"", 1, ""},          {"a &amp; b &bogus; c", 1, "a & b &bogus; c"},
      {"&", 1, "&"},           {"&&lt;&", 1, "&<&"}, {"&#65;&#x42;", 1, "AB"},
      {"tail &", 1, "tail &"}, {"&amp", 1, "&amp"},
  };
  for (const Case &c : cases) {
    Buf out("x");
    EXPECT_EQ(skrib_unescape_html(&out.b, bytes_of(c.in), static_cast<int32_t>(c.in.size())), c.ret)
        << c.in;
    EXPECT_EQ(out.str(), "x" + c.want) << c.in;
  }
  for (const Case &c : cases)
    EXPECT_EQ(run_appender(skrib_unescape_html_or_copy, c.in), c.ret ? c.want : c.in) << c.in;
}

// Calls to realloc seen by the allocator below, which otherwise defers to
// the counter.
int realloc_calls = 0;

TEST(Entities, UnescapeRangeReservesAhead) {
  CountingAllocator counter;
  skrib_mem_allocator mem = counter.mem;
  // As with the free counter above, a lambda without captures has to reach both the count and the
  // allocator through static names.
  mem.realloc = [](void *block, size_t size) {
    realloc_calls++;
    return CountingAllocator::current()->resize(block, size);
  };
  // The result has 40 + 1 + 40 + 1 = 82 bytes. Stored piece by piece it would need a second
  // growth, as the first 40 bytes get a capacity of 40 + 20 + 1 = 61, rounded up to 64. One
  // realloc therefore proves that room for the whole range is reserved at the start.
  std::string in = std::string(40, 'p') + "&amp;" + std::string(40, 'q') + "&lt;";
  realloc_calls = 0;
  skrib_strbuf b;
  skrib_strbuf_init(&mem, &b, 0);
  skrib_unescape_html(&b, bytes_of(in), static_cast<int32_t>(in.size()));
  EXPECT_EQ(contents(b), std::string(40, 'p') + "&" + std::string(40, 'q') + "<");
  EXPECT_EQ(realloc_calls, 1) << "one allocation for the whole range";
  skrib_strbuf_release(&b);
  EXPECT_EQ(counter.live_blocks, 0);
}

// Near the limit capacity stops at room for the largest content and its
// terminator. Storage is never touched by growing, so one static byte
// stands in for the block.
TEST(Strbuf, LargestTargetCapacity) {
  static unsigned char fake_block;
  skrib_mem_allocator fake = {
      [](size_t, size_t) -> void * { return &fake_block; },
      [](void *, size_t) -> void * { return &fake_block; },
      [](void *) {},
  };
  skrib_strbuf b;
  skrib_strbuf_init(&fake, &b, 0);
  // The usual rule still applies: 700000000 + 350000000 + 1 is one more than a multiple of eight,
  // so rounding adds seven.
  skrib_strbuf_grow(&b, 700000000);
  EXPECT_EQ(b.capacity, 1050000008);
  // The target equals the capacity, which leaves no room for the terminator, so the buffer must
  // grow. One and a half times the target would pass the limit, and the capacity stops at
  // 1073741823 + 1.
  skrib_strbuf_grow(&b, 1050000008);
  EXPECT_EQ(b.capacity, 1073741824);
  // The largest allowed content fits exactly, so nothing changes. The buffer is not released
  // afterwards, because the fake block is static and its free does nothing.
  skrib_strbuf_grow(&b, 1073741823);
  EXPECT_EQ(b.capacity, 1073741824);
  EXPECT_EQ(b.data, &fake_block);
}

// ---------------------------------------------------------------- table data

bool file_exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A file that cannot be opened gives an empty string rather than an error, so callers that need
// the file have to check for that.
std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Imports the module as well as starting the interpreter, so a Python without html.entities counts
// as not available. Any non-zero exit status means false.
bool python_available() {
  return std::system("python3 -c 'import html.entities' >/dev/null 2>&1") == 0;
}

std::string make_temp_dir() {
  // mkdtemp writes the chosen name over the X characters, so the template has to be a writable
  // array. On failure the function returns an empty string.
  char tmpl[] = "/tmp/skrib_tables_XXXXXX";
  const char *dir = mkdtemp(tmpl);
  return dir ? dir : "";
}

// rmdir removes empty directories only, so each file has to be named in the list; one that is not
// would keep the directory alive.
void remove_dir(const std::string &dir, std::initializer_list<const char *> files) {
  for (const char *f : files)
    unlink((dir + "/" + f).c_str());
  rmdir(dir.c_str());
}

const std::string unicode_dir = "/usr/share/unicode";
const std::string source_dir = SKRIB_SOURCE_DIR;

// Reruns a generator into a fresh directory and compares what it writes with
// the committed files.
void expect_regenerated(const std::string &args, std::initializer_list<const char *> files) {
  std::string dir = make_temp_dir();
  // An assertion that stops can only be used in a function returning void, and it leaves just this
  // helper, not the test that called it.
  ASSERT_FALSE(dir.empty());
  // args holds the script's name and any options of its own; the output directory is added last.
  // The whole is run by the shell.
  std::string cmd = "python3 " + source_dir + "/tools/" + args + " --out-dir " + dir;
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  for (const char *f : files) {
    std::string fresh = read_file(dir + "/" + f);
    // Checked on its own, because a file missing on both sides would read as two equal empty
    // strings.
    EXPECT_FALSE(fresh.empty()) << f;
    // Comparing inside EXPECT_TRUE keeps a failure short: it names the file, where EXPECT_EQ would
    // print both tables in full.
    EXPECT_TRUE(fresh == read_file(source_dir + "/src/foundation/" + f)) << f << " is stale";
  }
  remove_dir(dir, files);
}

TEST(Tables, EntityTableIsUpToDate) {
  if (!python_available())
    GTEST_SKIP() << "python3 with html.entities is not available";
  expect_regenerated("gen_entities.py", {"entity_table.inc"});
}

TEST(Tables, UnicodeTablesAreUpToDate) {
  if (!python_available())
    GTEST_SKIP() << "python3 is not available";
  if (!file_exists(unicode_dir + "/CaseFolding.txt") ||
      !file_exists(unicode_dir + "/UnicodeData.txt"))
    GTEST_SKIP() << unicode_dir
                 << " lacks CaseFolding.txt or UnicodeData.txt (package unicode-data)";
  expect_regenerated("gen_unicode_tables.py --data-dir " + unicode_dir,
                     {"casefold_table.inc", "punct_symbol_table.inc"});
}

std::string utf8(int32_t cp) {
  Buf buf;
  skrib_utf8_append_code_point(cp, &buf.b);
  return buf.str();
}

// Every code point below U+20000 folds exactly as CaseFolding.txt says.
TEST(Tables, CaseFoldMatchesUnicodeData) {
  std::ifstream f(unicode_dir + "/CaseFolding.txt");
  if (!f)
    GTEST_SKIP() << unicode_dir << "/CaseFolding.txt is absent (package unicode-data)";
  std::map<int32_t, std::string> folds;
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    unsigned code;
    char status;
    char mapping[64];
    // A data line reads code; status; mapping; and the mapping may hold several code points with
    // spaces between them, which the last conversion takes as one string of at most 63 characters.
    if (sscanf(line.c_str(), "%x; %c; %63[0-9A-F ];", &code, &status, mapping) != 3)
      continue;
    // C marks common foldings and F full ones, which may give several characters. The simple S and
    // Turkic T entries are left out, as they would give a second answer for code points that
    // already have one.
    if (status != 'C' && status != 'F')
      continue;
    // The mapping of U+00DF is 0073 0073, so the loop appends s twice and the expected text is ss.
    std::string folded;
    std::istringstream parts(mapping);
    std::string part;
    while (parts >> part)
      folded += utf8(static_cast<int32_t>(strtol(part.c_str(), nullptr, 16)));
    folds[static_cast<int32_t>(code)] = folded;
  }
  int table_entries = 0;
  Buf out;
  for (int32_t cp = 0; cp < 0x20000; cp++) {
    if (cp >= 0xD800 && cp <= 0xDFFF)
      continue;
    std::string in = utf8(cp);
    auto it = folds.find(cp);
    // A code point without an entry folds to itself.
    std::string want = it == folds.end() ? in : it->second;
    // ASCII letters fold too but are not counted, so the total below is that of the entries from
    // U+0080 up.
    if (it != folds.end() && cp >= 0x80)
      table_entries++;
    skrib_strbuf_clear(&out.b);
    skrib_utf8_append_casefold(&out.b, bytes_of(in), static_cast<int32_t>(in.size()));
    ASSERT_EQ(hex(out.str()), hex(want)) << "U+" << std::hex << cp;
  }
  // Guards against a data file that was read only in part, which would leave the comparisons above
  // with too few foldings. The number belongs to the data the table was generated from and may
  // change with it.
  EXPECT_EQ(table_entries, 1504);
}

// Exactly the P* and S* categories are punctuation or symbol.
TEST(Tables, PunctOrSymbolMatchesUnicodeData) {
  std::ifstream f(unicode_dir + "/UnicodeData.txt");
  if (!f)
    GTEST_SKIP() << unicode_dir << "/UnicodeData.txt is absent (package unicode-data)";
  // Code points that the data file does not list stay false, so unassigned ones are expected to be
  // neither punctuation nor symbol.
  std::vector<bool> want(0x110000, false);
  std::string line;
  int32_t range_first = -1;
  while (std::getline(f, line)) {
    std::vector<std::string> fields;
    std::istringstream ss(line);
    std::string field;
    while (std::getline(ss, field, ';'))
      fields.push_back(field);
    ASSERT_GE(fields.size(), 3u) << line;
    int32_t cp = static_cast<int32_t>(strtol(fields[0].c_str(), nullptr, 16));
    // Large blocks are given as two lines, one whose name ends in First> and one in Last>. The
    // first line only stores where the range starts; nothing is marked until the second arrives.
    if (fields[1].find(", First>") != std::string::npos) {
      range_first = cp;
      continue;
    }
    // On a Last> line the loop below covers the whole range. On an ordinary line first equals cp,
    // so it runs once.
    int32_t first = fields[1].find(", Last>") != std::string::npos ? range_first : cp;
    // The third field is the two-letter general category: Po and Sc count, Lu and Nd do not.
    bool ps = fields[2].size() == 2 && (fields[2][0] == 'P' || fields[2][0] == 'S');
    for (int32_t c = first; c <= cp; c++)
      want[c] = ps;
  }
  int count = 0;
  for (int32_t cp = 0; cp < 0x110000; cp++) {
    // The comparison is with exactly 1 or 0, so the function may not answer with some other
    // non-zero value.
    ASSERT_EQ(skrib_unicode_is_punct_or_symbol(cp), want[cp] ? 1 : 0) << "U+" << std::hex << cp;
    count += want[cp];
  }
  EXPECT_EQ(count, 8612);
}

// Every semicolon-terminated HTML5 name decodes to its text; the names that
// also exist without it are not recognised in that form.
TEST(Tables, EntitiesMatchHtml5) {
  if (!python_available())
    GTEST_SKIP() << "python3 with html.entities is not available";
  // Names and texts are printed in hexadecimal because some texts are white space: NewLine; stands
  // for a line feed, which the %s conversions below would skip.
  const char *script = "python3 -c 'import html.entities as h\n"
                       "for k, v in sorted(h.html5.items()):\n"
                       "    print(k.encode().hex(), v.encode().hex())'";
  FILE *p = popen(script, "r");
  ASSERT_NE(p, nullptr);
  auto unhex = [](const std::string &s) {
    std::string out;
    // Each pair of digits makes one byte, so "0a" becomes a line feed.
    for (size_t i = 0; i + 1 < s.size(); i += 2)
      out += static_cast<char>(strtol(s.substr(i, 2).c_str(), nullptr, 16));
    return out;
  };
  // The field widths in the scan are one less than these sizes and leave room for the terminator.
  char name_hex[256], text_hex[64];
  int with_semicolon = 0, without = 0;
  while (fscanf(p, "%255s %63s", name_hex, text_hex) == 2) {
    std::string name = unhex(name_hex), text = unhex(text_hex);
    Buf out;
    int32_t used = skrib_unescape_entity(&out.b, bytes_of(name), static_cast<int32_t>(name.size()));
    // The list holds some names twice, with and without the semicolon. The first form must be
    // consumed in full, the second must be refused and leave the buffer empty.
    if (name.back() == ';') {
      with_semicolon++;
      EXPECT_EQ(used, static_cast<int32_t>(name.size())) << name;
      EXPECT_EQ(hex(out.str()), hex(text)) << name;
    } else {
      without++;
      EXPECT_EQ(used, 0) << name;
      EXPECT_EQ(out.str(), "") << name;
    }
  }
  // Also reports a script that failed part way, which the reading loop cannot tell from the normal
  // end of the output.
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(with_semicolon, 2125);
  EXPECT_GT(without, 0);
}

} // namespace
