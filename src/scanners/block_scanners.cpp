// Recognizers for the block starts and ends that the line processor tests on
// every line, so each is a single pass with no backtracking.
#include <array>
#include <initializer_list>
#include <string_view>

#include "../foundation/byte_classes.h"
#include "scanners.h"

using namespace skrib::bytes;

namespace {

int32_t count_run(const unsigned char *p, unsigned char c) {
  int32_t n = 0;
  while (p[n] == c) // c is never 0
    n++;
  return n;
}

int32_t skip_class(const unsigned char *p, int32_t i, uint16_t cls) {
  while (is(p[i], cls))
    i++;
  return i;
}

// Tag names are looked up as integers: six bits per byte fit the longest
// name (10 bytes) in 60 bits, and letter case folds to one code.
constexpr int32_t max_block_tag_length = 10;

// Letters map to 1-26 and digits to 27-36. Because 0 is never a code, names of different lengths
// cannot share a key. The byte must be a letter or a digit.
constexpr uint64_t tag_code(unsigned char c) {
  return is(c, LETTER) ? uint64_t((c | 0x20) - 'a' + 1) : uint64_t(c - '0' + 27);
}

// Builds the key as base-64 digits, first byte highest: "h1" is 8 * 64 + 28 = 540.
// skrib_scan_html_block_start computes the same sum while reading, so the two must change
// together.
constexpr uint64_t tag_key(std::string_view name) {
  uint64_t key = 0;
  for (char c : name)
    key = key * 64 + tag_code(static_cast<unsigned char>(c));
  return key;
}

constexpr std::string_view block_tag_names[] = {
    "address",  "article",  "aside",    "base",       "basefont", "blockquote", "body",   "caption",
    "center",   "col",      "colgroup", "dd",         "details",  "dialog",     "dir",    "div",
    "dl",       "dt",       "fieldset", "figcaption", "figure",   "footer",     "form",   "frame",
    "frameset", "h1",       "h2",       "h3",         "h4",       "h5",         "h6",     "head",
    "header",   "hr",       "html",     "iframe",     "legend",   "li",         "link",   "main",
    "menu",     "menuitem", "nav",      "noframes",   "ol",       "optgroup",   "option", "p",
    "param",    "search",   "section",  "summary",    "table",    "tbody",      "td",     "tfoot",
    "th",       "thead",    "title",    "tr",         "track",    "ul",
};
constexpr size_t block_tag_count = std::size(block_tag_names);
static_assert(block_tag_count == 62);

// An insertion sort run at compile time. is_block_tag needs ascending keys, while the name list
// above may stay in any order.
constexpr std::array<uint64_t, block_tag_count> make_block_tag_keys() {
  std::array<uint64_t, block_tag_count> keys{};
  for (size_t i = 0; i < block_tag_count; i++) {
    uint64_t key = tag_key(block_tag_names[i]);
    size_t j = i;
    for (; j > 0 && keys[j - 1] > key; j--)
      keys[j] = keys[j - 1];
    keys[j] = key;
  }
  return keys;
}

inline constexpr std::array<uint64_t, block_tag_count> block_tag_keys = make_block_tag_keys();

constexpr bool keys_distinct() {
  for (size_t i = 1; i < block_tag_count; i++)
    if (block_tag_keys[i - 1] == block_tag_keys[i])
      return false;
  return true;
}
static_assert(keys_distinct());

// Finds the first key not below the wanted one, in at most six probes for 62 names. A key above
// all entries leaves lo at the count, hence the bound check before the final comparison.
constexpr bool is_block_tag(uint64_t key) {
  size_t lo = 0, hi = block_tag_count;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (block_tag_keys[mid] < key)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < block_tag_count && block_tag_keys[lo] == key;
}

constexpr uint64_t raw_text_tag_keys[] = {tag_key("script"), tag_key("pre"), tag_key("style"),
                                          tag_key("textarea")};

constexpr bool is_raw_text_tag(uint64_t key) {
  for (uint64_t k : raw_text_tag_keys)
    if (k == key)
      return true;
  return false;
}

// Kinds 2, 4 and 5; p is just past "<!".
int32_t scan_bang_block_start(const unsigned char *p) {
  if (p[0] == '-' && p[1] == '-')
    return 2;
  if (is(p[0], LETTER))
    return 4;
  // The prefix comparison stops at a 0 byte, so p[6] is read only once the five letters before it
  // have matched.
  if (p[0] == '[' && starts_with_folded(p + 1, "cdata") && p[6] == '[')
    return 5;
  return 0;
}

// Bytes where an end scan must look: a marker's last byte, or the line end.
constexpr set end_stops = set_of({"\0\n>", 3});

// Every end marker finishes with '>', so the scan stops only there and
// checks the bytes already passed; the last hit before LF wins.
template <typename MarkerBefore>
int32_t scan_to_last_marker(const unsigned char *p, MarkerBefore marker_before) {
  // Holds the offset just past the latest marker, with 0 for none. On "x-->y-->" followed by LF,
  // the comment scan sets it to 4 and then to 8, and returns 8.
  int32_t last = 0;
  for (int32_t i = 0;; i++) {
    while (!end_stops[p[i]])
      i++;
    if (p[i] != '>')
      return last;
    if (marker_before(p, i))
      last = i + 1;
  }
}

bool ends_raw_text_close(const unsigned char *p, int32_t gt) {
  for (std::string_view opening : {"</script", "</pre", "</style", "</textarea"}) {
    auto n = static_cast<int32_t>(opening.size());
    // gt is the index of the '>', and the length test keeps the comparison from starting before p.
    // In "</pre>" gt is 5 and "</pre" has 5 bytes, so it compares from p itself.
    if (gt >= n && starts_with_folded(p + gt - n, opening))
      return true;
  }
  return false;
}

int32_t scan_html_block_end_1(const unsigned char *p) {
  return scan_to_last_marker(
      p, [](const unsigned char *s, int32_t gt) { return ends_raw_text_close(s, gt); });
}

int32_t scan_html_block_end_2(const unsigned char *p) {
  return scan_to_last_marker(p, [](const unsigned char *s, int32_t gt) {
    return gt >= 2 && s[gt - 1] == '-' && s[gt - 2] == '-';
  });
}

int32_t scan_html_block_end_3(const unsigned char *p) {
  return scan_to_last_marker(
      p, [](const unsigned char *s, int32_t gt) { return gt >= 1 && s[gt - 1] == '?'; });
}

int32_t scan_html_block_end_4(const unsigned char *p) {
  return scan_to_last_marker(p, [](const unsigned char *, int32_t) { return true; });
}

int32_t scan_html_block_end_5(const unsigned char *p) {
  return scan_to_last_marker(p, [](const unsigned char *s, int32_t gt) {
    return gt >= 2 && s[gt - 1] == ']' && s[gt - 2] == ']';
  });
}

} // namespace

// Indexed by the kind that skrib_scan_html_block_start returns. Kinds 6 and 7 have no entry, so a
// caller must not index with them.
const skrib_scanner skrib_html_block_end_scanners[6] = {
    nullptr,
    scan_html_block_end_1,
    scan_html_block_end_2,
    scan_html_block_end_3,
    scan_html_block_end_4,
    scan_html_block_end_5,
};

// Returns the bytes consumed, including the blanks after the marker or one line-end byte: "## x"
// gives 3. "#x" and seven '#' give 0.
int32_t skrib_scan_atx_heading_start(const unsigned char *p) {
  int32_t n = count_run(p, '#');
  if (n == 0 || n > 6)
    return 0;
  if (is(p[n], LINE_END))
    return n + 1;
  int32_t end = skip_class(p, n, BLANK);
  return end > n ? end : 0;
}

// Returns the heading level, not a length. Only blanks may follow the run, so "--- x" gives 0.
int32_t skrib_scan_setext_underline(const unsigned char *p) {
  unsigned char c = p[0];
  if (c != '=' && c != '-')
    return 0;
  int32_t end = skip_class(p, count_run(p, c), BLANK);
  if (!is(p[end], LINE_END))
    return 0;
  return c == '=' ? 1 : 2;
}

// Returns the length of the fence run alone, without the info string: "```js" before a line end
// gives 3.
int32_t skrib_scan_open_code_fence(const unsigned char *p) {
  unsigned char c = p[0];
  if (c != '`' && c != '~')
    return 0;
  int32_t n = count_run(p, c);
  if (n < 3)
    return 0;
  // A backtick in a backtick fence's info string would make the line a code
  // span instead.
  for (int32_t i = n;; i++) {
    unsigned char b = p[i];
    if (is(b, LINE_END))
      return n;
    if (b == 0 || (b == '`' && c == '`'))
      return 0;
  }
}

int32_t skrib_scan_close_code_fence(const unsigned char *p) {
  unsigned char c = p[0];
  if (c != '`' && c != '~')
    return 0;
  int32_t n = count_run(p, c);
  if (n < 3)
    return 0;
  // Unlike an opening fence, a closing one allows nothing but blanks after the run.
  return is(p[skip_class(p, n, BLANK)], LINE_END) ? n : 0;
}

int32_t skrib_scan_html_block_start(const unsigned char *p) {
  if (p[0] != '<')
    return 0;
  if (p[1] == '!')
    return scan_bang_block_start(p + 2);
  if (p[1] == '?')
    return 3;
  bool closing = p[1] == '/';
  int32_t i = closing ? 2 : 1;
  int32_t name_start = i;
  uint64_t key = 0;
  while (is(p[i], ALNUM)) {
    // An eleventh byte rules out every listed name, and stopping here keeps the key from
    // overflowing 64 bits.
    if (i - name_start == max_block_tag_length)
      return 0;
    key = key * 64 + tag_code(p[i]);
    i++;
  }
  if (i == name_start)
    return 0;
  unsigned char next = p[i];
  bool name_ends = is(next, SPACE) || next == '>';
  // Only an opening tag starts kind 1, and "/>" does not count as the end of its name. So "<pre>"
  // gives 1, "</pre>" and "<pre/>" give 0, while "<hr/>" gives 6 below.
  if (!closing && name_ends && is_raw_text_tag(key))
    return 1;
  if ((name_ends || (next == '/' && p[i + 1] == '>')) && is_block_tag(key))
    return 6;
  return 0;
}

int32_t skrib_scan_html_block_start_7(const unsigned char *p) {
  if (p[0] != '<')
    return 0;
  int32_t n = skrib_scan_html_tag(p + 1);
  if (n == 0)
    return 0;
  // n counts from after the '<', so 1 + n is the offset past the '>'. For "<b>" n is 2 and the
  // blank skip starts at 3; any other text on the line gives 0.
  return is(p[skip_class(p, 1 + n, BLANK)], LINE_END) ? 7 : 0;
}
