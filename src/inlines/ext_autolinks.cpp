// Extended autolinks. A candidate starts only where a word can start: at
// the start of a line, after a blank, or after *, _, ~ or (. Link text,
// code spans and raw HTML never hold one: the brackets are checked here,
// and the other two consume their bytes before this is asked.
#include "ext_autolinks.h"

#include <cstring>

#include "../foundation/byte_classes.h"
#include "../foundation/byte_search.h"
#include "../foundation/chars.h"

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
  if (domain_end < 0 || data[domain_end - 1] == '-' || data[domain_end - 1] == '_')
    return -1;
  int32_t end = domain_end;
  while (end > at + 1 && data[end - 1] == '.')
    end--;
  return end;
}

// Whether an email could start at `at`: the next '@' must follow a run of
// local-part bytes that holds `at`. Each '@' is found and scanned back from
// once, so words far from any '@' cost nothing.
bool may_start_email(inline_parse_state *st, int32_t at) {
  if (st->next_at_sign < at)
    find_next_at_sign(st, at);
  return st->next_at_sign < st->content.length && st->at_sign_run_start <= at &&
         at < st->next_at_sign;
}

candidate find_candidate(inline_parse_state *st, int32_t at) {
  const unsigned char *data = st->content.data;
  const int32_t len = st->content.length;
  const unsigned char c = data[at];
  if (!is_alnum(c) || !follows_boundary(data, at))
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
  if (!may_start_email(st, at))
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

void find_next_at_sign(inline_parse_state *st, int32_t at) {
  const unsigned char *data = st->content.data;
  const int32_t len = st->content.length;
  const void *found = memchr(data + at, '@', static_cast<size_t>(len - at));
  if (!found) {
    st->next_at_sign = st->at_sign_run_start = len;
    return;
  }
  st->next_at_sign = static_cast<int32_t>(static_cast<const unsigned char *>(found) - data);
  int32_t start = st->next_at_sign;
  while (start > at && is_local_part_byte(data[start - 1]))
    start--;
  st->at_sign_run_start = start;
}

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
// Every web link holds "ww" (www.) or ":/" (http://, https://) a fixed
// distance from its start, and few other words hold either pair.
constexpr skrib::bytes::set web_pair_firsts = skrib::bytes::set_of(":w");
constexpr skrib::bytes::set web_pair_seconds = skrib::bytes::set_of("/w");

bool is_word_start(const unsigned char *data, int32_t i) { return word_openers[data[i - 1]]; }

// Where the link whose pair ends at i would start, or -1.
int32_t start_from_pair(const unsigned char *data, int32_t i) {
  if (data[i - 1] == 'w')
    return data[i] == 'w' ? i - 1 : -1;
  if (data[i] != '/')
    return -1;
  return data[i - 2] == 's' ? i - 6 : i - 5;
}

// The first www. or http(s):// link at or after from that starts a word
// after a blank or '(', or the content length. A link at s shows its pair
// ending at s + 1, s + 5 or s + 6, and the next link can start only past
// the bytes of this one's prefix, so the pairs come in the order of the
// links they belong to.
int32_t first_web_link(inline_parse_state *st, int32_t from) {
  const unsigned char *data = st->content.data;
  const int32_t len = st->content.length;
  for (int32_t i = from + 1; i < len; i++) {
    i = static_cast<int32_t>(
        skrib_find_pair(data + i, data + len, web_pair_firsts, web_pair_seconds) - data);
    if (i >= len)
      break;
    const int32_t s = start_from_pair(data, i);
    if (s >= from && is_word_start(data, s) && starts_web_link(data, s, len))
      return s;
  }
  return len;
}

// The first email in [from, to) that starts a word: only inside the run
// of local-part bytes before an '@'.
int32_t first_email(inline_parse_state *st, int32_t from, int32_t to) {
  const unsigned char *data = st->content.data;
  if (st->next_at_sign >= st->content.length)
    return to;
  for (int32_t i = from; i < to;) {
    may_start_email(st, i);
    if (st->next_at_sign >= st->content.length)
      return to;
    const int32_t window_end = st->next_at_sign < to ? st->next_at_sign : to;
    for (int32_t k = i > st->at_sign_run_start ? i : st->at_sign_run_start; k < window_end; k++)
      if (is_word_start(data, k) && is_alnum(data[k]) &&
          find_candidate(st, k).kind == link_kind::email)
        return k;
    i = st->next_at_sign + 1;
  }
  return to;
}

// The first web link at or after from, found by one scan to the end of the
// content and remembered: which positions start one depends on the bytes
// alone, and text runs come in order, so each byte is scanned once. A
// remembered link that lay in code or raw HTML is behind the next run, which
// scans on from its own start.
int32_t next_web_link(inline_parse_state *st, int32_t from) {
  if (st->next_web_link < from || from < st->web_scan_from) {
    st->web_scan_from = from;
    st->next_web_link = first_web_link(st, from);
  }
  return st->next_web_link;
}

} // namespace

int32_t end_text_before_autolink_at(inline_parse_state *st, int32_t p, int32_t q) {
  const int32_t email = first_email(st, p + 1, q);
  const int32_t web = next_web_link(st, p + 1);
  return web < email ? web : email;
}

} // namespace skrib::inlines
