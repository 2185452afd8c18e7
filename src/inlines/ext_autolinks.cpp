// Extended autolinks. A candidate starts only where a word can start: at
// the start of a line, after a blank, or after *, _, ~ or (. Link text,
// code spans and raw HTML never hold one: the brackets are checked here,
// and the other two consume their bytes before this is asked.
#include "ext_autolinks.h"

#include <cstring>

#include "../foundation/byte_classes.h"
#include "../foundation/byte_search.h"
#include "../foundation/chars.h"

#if defined(__SSE2__) && defined(__GNUC__)
#include <emmintrin.h>
#define SKRIB_LINK_MARK_VECTORS 1
#endif
#if (defined(__x86_64__) || defined(__i386__)) && defined(SKRIB_LINK_MARK_VECTORS) &&              \
    !defined(__EMSCRIPTEN__)
#include <immintrin.h>
#define SKRIB_LINK_MARK_AVX2 1
#endif

namespace skrib::inlines {

namespace {

using skrib::bytes::set;
using skrib::bytes::set_where;

constexpr bool alnum(int c) {
  return skrib::bytes::is(static_cast<unsigned char>(c), skrib::bytes::ALNUM);
}
constexpr set domain_bytes =
    set_where([](int c) { return alnum(c) || c == '-' || c == '_' || c == '.'; });
constexpr set local_part_bytes =
    set_where([](int c) { return alnum(c) || c == '.' || c == '+' || c == '-' || c == '_'; });

bool is_alnum(unsigned char c) { return alnum(c); }

enum class link_kind { none, www, url, email };

struct candidate {
  link_kind kind;
  int32_t end; // one past the link's last byte
};

bool is_escaped(const unsigned char *data, int32_t at) {
  int32_t backslashes = 0;
  while (at - backslashes > 0 && data[at - backslashes - 1] == '\\')
    backslashes++;
  return backslashes % 2 == 1;
}

// An escaped delimiter is text, and opens no word.
bool follows_boundary(const unsigned char *data, int32_t at) {
  if (at == 0)
    return true;
  switch (data[at - 1]) {
  case ' ':
  case '\t':
  case '\n':
  case '\r':
    return true;
  case '*':
  case '_':
  case '~':
  case '(':
    return !is_escaped(data, at - 1);
  default:
    return false;
  }
}

bool is_domain_byte(unsigned char c) { return domain_bytes[c]; }

bool is_local_part_byte(unsigned char c) { return local_part_bytes[c]; }

bool starts_with(const unsigned char *data, int32_t at, int32_t len, const char *word) {
  const int32_t n = static_cast<int32_t>(strlen(word));
  return len - at >= n && memcmp(data + at, word, static_cast<size_t>(n)) == 0;
}

// The end of the valid domain run at `at`, or -1. The run is judged as
// scanned: it holds a '.' followed by an alphanumeric, and no '_' in its
// last two segments. An escaped domain byte counts as that byte, so that an
// escape cannot turn a refused domain into a shorter valid one.
int32_t scan_domain(const unsigned char *data, int32_t at, int32_t len) {
  int32_t end = at;
  bool has_dot = false;
  int32_t underscores_last = 0;   // in the segment being read
  int32_t underscores_before = 0; // in the one before it
  for (; end < len; end++) {
    if (data[end] == '\\' && end + 1 < len && is_domain_byte(data[end + 1]))
      end++;
    else if (!is_domain_byte(data[end]))
      break;
    if (data[end] == '_') {
      underscores_last++;
    } else if (data[end] == '.') {
      if (end + 1 < len && is_alnum(data[end + 1]))
        has_dot = true;
      underscores_before = underscores_last;
      underscores_last = 0;
    }
  }
  if (end == at || !has_dot || underscores_last > 0 || underscores_before > 0)
    return -1;
  return end;
}

// Trailing punctuation is no part of a link; nor is a ')' that closes
// nothing, nor an entity-like "&name;" at the end.
int32_t trim_link_end(const unsigned char *data, int32_t start, int32_t end) {
  int32_t opening = 0;
  int32_t closing = 0;
  for (int32_t i = start; i < end; i++) {
    opening += data[i] == '(';
    closing += data[i] == ')';
  }
  while (end > start) {
    const unsigned char c = data[end - 1];
    if (strchr("?!.,:*_~", c) && c) {
      end--;
    } else if (c == ')' && closing > opening) {
      closing--;
      end--;
    } else if (c == ';') {
      int32_t i = end - 2;
      while (i >= start && is_alnum(data[i]))
        i--;
      if (i < start || data[i] != '&' || i == end - 2)
        break;
      end = i;
    } else {
      break;
    }
  }
  return end;
}

// A www. or http(s):// link: the domain, then everything up to a blank or
// '<', then the trimming.
int32_t scan_web_link(const unsigned char *data, int32_t start, int32_t domain, int32_t len) {
  const int32_t domain_end = scan_domain(data, domain, len);
  if (domain_end < 0)
    return -1;
  int32_t end = domain_end;
  while (end < len && !skrib_ascii_is_space(data[end]) && data[end] != '<')
    end++;
  end = trim_link_end(data, start, end);
  return end > domain ? end : -1;
}

int32_t scan_email(const unsigned char *data, int32_t start, int32_t len) {
  int32_t at = start;
  while (at < len && is_local_part_byte(data[at]))
    at++;
  if (at == start || at >= len || data[at] != '@')
    return -1;
  const int32_t domain_end = scan_domain(data, at + 1, len);
  if (domain_end < 0)
    return -1;
  // The address ends where its trailing '.' are dropped, and it is there
  // that it may not end in '-' or '_'.
  int32_t end = domain_end;
  while (end > at + 1 && data[end - 1] == '.')
    end--;
  if (data[end - 1] == '-' || data[end - 1] == '_')
    return -1;
  return end;
}

// An email's local part is the whole run of local-part bytes before its
// '@', so that no address is cut short; only a leading '_' run stays out,
// as the emphasis it can open. Looks back over such a run alone, so long
// runs of candidates stay linear.
bool starts_local_part(const unsigned char *data, int32_t at) {
  if (data[at] == '_' || !is_local_part_byte(data[at]) || !follows_boundary(data, at))
    return false;
  int32_t before = at - 1;
  while (before >= 0 && data[before] == '_')
    before--;
  return before < 0 || !is_local_part_byte(data[before]);
}

candidate find_candidate(inline_parse_state *st, int32_t at) {
  const unsigned char *data = st->content.data;
  const int32_t len = st->content.length;
  const unsigned char c = data[at];
  if (!follows_boundary(data, at))
    return {link_kind::none, 0};
  int32_t end;
  if (c == 'w' && starts_with(data, at, len, "www.")) {
    end = scan_web_link(data, at, at + 4, len);
    if (end > 0)
      return {link_kind::www, end};
  }
  if (c == 'h') {
    const int32_t scheme = starts_with(data, at, len, "http://")    ? 7
                           : starts_with(data, at, len, "https://") ? 8
                                                                    : 0;
    if (scheme > 0) {
      end = scan_web_link(data, at, at + scheme, len);
      return {end > 0 ? link_kind::url : link_kind::none, end};
    }
  }
  if (!may_start_email(st, at) || !starts_local_part(data, at))
    return {link_kind::none, 0};
  end = scan_email(data, at, len);
  if (end > 0)
    return {link_kind::email, end};
  return {link_kind::none, 0};
}

// Whether a www. or http(s):// link starts at `at`.
bool starts_web_link(const unsigned char *data, int32_t at, int32_t len) {
  if (!follows_boundary(data, at))
    return false;
  int32_t domain = 0;
  if (data[at] == 'w' && starts_with(data, at, len, "www."))
    domain = at + 4;
  else if (data[at] == 'h')
    domain = starts_with(data, at, len, "http://")    ? at + 7
             : starts_with(data, at, len, "https://") ? at + 8
                                                      : 0;
  return domain > 0 && scan_web_link(data, at, domain, len) > 0;
}

} // namespace

skrib_node *read_extended_autolink_at(inline_parse_state *st) {
  const unsigned char *data = st->content.data;
  const int32_t p = st->cursor;
  const candidate found = find_candidate(st, p);
  if (found.kind == link_kind::none)
    return nullptr;
  const char *prefix = found.kind == link_kind::www     ? "http://"
                       : found.kind == link_kind::email ? "mailto:"
                                                        : "";
  const int32_t prefix_length = static_cast<int32_t>(strlen(prefix));
  const int32_t n = found.end - p;
  skrib_node *link = make_node(st, SKRIB_NODE_LINK, p, found.end - 1);
  auto *url = static_cast<unsigned char *>(
      st->allocator->realloc(nullptr, static_cast<size_t>(prefix_length + n) + 1));
  memcpy(url, prefix, static_cast<size_t>(prefix_length));
  memcpy(url + prefix_length, data + p, static_cast<size_t>(n));
  url[prefix_length + n] = 0;
  link->as.link.url = url;
  skrib_node_link_last_child(link, make_text(st, data + p, n, p, found.end - 1));
  st->cursor = found.end;
  return link;
}

namespace {

constexpr skrib::bytes::set word_openers = skrib::bytes::set_of(" \t(");

bool is_word_start(const unsigned char *data, int32_t i) { return word_openers[data[i - 1]]; }

// What a link shows inside text: an '@' of an email, or the "ww" of www.
// or the ":/" of http:// and https://, a fixed distance from its start;
// few other bytes or pairs look like these.
inline bool is_link_mark(const unsigned char *q) {
  return q[0] == '@' || (q[-1] == ':' && q[0] == '/') || (q[-1] == 'w' && q[0] == 'w');
}

const unsigned char *find_link_mark_scalar(const unsigned char *p, const unsigned char *end) {
  while (p < end && !is_link_mark(p))
    p++;
  return p;
}

#if defined(SKRIB_LINK_MARK_VECTORS)
inline uint32_t link_marks_sse2(const unsigned char *q) {
  const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
  const __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q - 1));
  const __m128i scheme = _mm_and_si128(_mm_cmpeq_epi8(prev, _mm_set1_epi8(':')),
                                       _mm_cmpeq_epi8(cur, _mm_set1_epi8('/')));
  const __m128i www = _mm_and_si128(_mm_cmpeq_epi8(prev, _mm_set1_epi8('w')),
                                    _mm_cmpeq_epi8(cur, _mm_set1_epi8('w')));
  return static_cast<uint32_t>(_mm_movemask_epi8(
      _mm_or_si128(_mm_cmpeq_epi8(cur, _mm_set1_epi8('@')), _mm_or_si128(scheme, www))));
}

// A span that is not a multiple of the vector ends with one more vector
// that overlaps bytes already seen, as in the byte searches.
const unsigned char *find_link_mark_sse2(const unsigned char *p, const unsigned char *end) {
  if (end - p < 16)
    return find_link_mark_scalar(p, end);
  for (; end - p >= 16; p += 16)
    if (const uint32_t bits = link_marks_sse2(p))
      return p + __builtin_ctz(bits);
  if (p == end)
    return end;
  const uint32_t bits = link_marks_sse2(end - 16) >> (p - (end - 16));
  return bits != 0 ? p + __builtin_ctz(bits) : end;
}
#endif

#if defined(SKRIB_LINK_MARK_AVX2)
__attribute__((target("avx2"), always_inline)) inline uint32_t
link_marks_avx2(const unsigned char *q) {
  const __m256i cur = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q));
  const __m256i prev = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q - 1));
  const __m256i scheme = _mm256_and_si256(_mm256_cmpeq_epi8(prev, _mm256_set1_epi8(':')),
                                          _mm256_cmpeq_epi8(cur, _mm256_set1_epi8('/')));
  const __m256i www = _mm256_and_si256(_mm256_cmpeq_epi8(prev, _mm256_set1_epi8('w')),
                                       _mm256_cmpeq_epi8(cur, _mm256_set1_epi8('w')));
  const __m256i hits =
      _mm256_or_si256(_mm256_cmpeq_epi8(cur, _mm256_set1_epi8('@')), _mm256_or_si256(scheme, www));
  if (_mm256_testz_si256(hits, hits))
    return 0;
  return static_cast<uint32_t>(_mm256_movemask_epi8(hits));
}

__attribute__((target("avx2"))) const unsigned char *find_link_mark_avx2(const unsigned char *p,
                                                                         const unsigned char *end) {
  if (end - p < 32)
    return find_link_mark_sse2(p, end);
  for (; end - p >= 32; p += 32)
    if (const uint32_t bits = link_marks_avx2(p))
      return p + __builtin_ctz(bits);
  if (p == end)
    return end;
  const uint32_t bits = link_marks_avx2(end - 32) >> (p - (end - 32));
  return bits != 0 ? p + __builtin_ctz(bits) : end;
}
#endif

// The first q in [p, end) that is a link mark; p[-1] must be readable. It
// follows the byte searches' choice of instruction set (their variants are
// named scalar, sse2, ssse3 and avx2), so that a test that picks one runs
// this at the same level.
const unsigned char *find_link_mark(const unsigned char *p, const unsigned char *end) {
  const char *level = skrib_search_active().name;
#if defined(SKRIB_LINK_MARK_AVX2)
  if (level[0] == 'a')
    return find_link_mark_avx2(p, end);
#endif
#if defined(SKRIB_LINK_MARK_VECTORS)
  if (level[1] == 's')
    return find_link_mark_sse2(p, end);
#endif
  (void)level;
  return find_link_mark_scalar(p, end);
}

// Where the web link whose mark ends at i would start, or -1.
int32_t start_from_mark(const unsigned char *data, int32_t i) {
  if (data[i - 1] == 'w')
    return i - 1;
  if (i < 5)
    return -1;
  return data[i - 2] == 's' ? i - 6 : i - 5;
}

void set_link_place(inline_parse_state *st, int32_t from, int32_t to, bool web) {
  st->link_from = from;
  st->link_to = to;
  st->link_is_web = web;
}

bool is_email_start(const unsigned char *data, int32_t at, int32_t len) {
  return starts_local_part(data, at) && scan_email(data, at, len) > 0;
}

} // namespace

// Marks come in the order of the places they belong to: a web link's
// prefix holds no blank, '(' or '@', and a local-part run no blank or '('.
void find_link_place(inline_parse_state *st, int32_t from) {
  const unsigned char *data = st->content.data;
  const int32_t len = st->content.length;
  st->link_scan_from = from;
  for (int32_t i = from + 1; i < len; i++) {
    i = static_cast<int32_t>(find_link_mark(data + i, data + len) - data);
    if (i >= len)
      break;
    if (data[i] == '@') {
      int32_t start = i;
      while (start > from && is_local_part_byte(data[start - 1]))
        start--;
      if (start < i) {
        set_link_place(st, start, i, false);
        return;
      }
      continue;
    }
    const int32_t s = start_from_mark(data, i);
    if (s > 0 && s >= from && is_word_start(data, s) && starts_web_link(data, s, len)) {
      set_link_place(st, s, s + 1, true);
      return;
    }
  }
  set_link_place(st, len, len, false);
}

int32_t end_text_before_autolink_at(inline_parse_state *st, int32_t p, int32_t q) {
  const unsigned char *data = st->content.data;
  int32_t x = p + 1;
  for (;;) {
    look_for_links_from(st, x);
    if (st->link_from >= q)
      return q;
    if (st->link_is_web)
      return st->link_from;
    const int32_t to = st->link_to < q ? st->link_to : q;
    for (int32_t k = st->link_from > x ? st->link_from : x; k < to; k++)
      if (is_word_start(data, k) && is_email_start(data, k, st->content.length))
        return k;
    if (st->link_to >= q)
      return q;
    x = st->link_to;
  }
}

} // namespace skrib::inlines
