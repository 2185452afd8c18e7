// Delimiter runs, their pairing into emphasis nodes, and smart punctuation.
#include "../foundation/chars.h"
#include "inline_state.h"

namespace skrib::inlines {

namespace {

constexpr unsigned char left_single_quote[] = {0xE2, 0x80, 0x98};
constexpr unsigned char right_single_quote[] = {0xE2, 0x80, 0x99};
constexpr unsigned char left_double_quote[] = {0xE2, 0x80, 0x9C};
constexpr unsigned char right_double_quote[] = {0xE2, 0x80, 0x9D};
constexpr unsigned char en_dash[] = {0xE2, 0x80, 0x93};
constexpr unsigned char em_dash[] = {0xE2, 0x80, 0x94};
constexpr unsigned char ellipsis[] = {0xE2, 0x80, 0xA6};
// Every replacement has the same length, so a quote can be swapped in place without moving the
// offsets of later records.
constexpr int32_t typographic_length = 3;

// Two quote entries, then six each (may open x length mod 3) for "_", "*"
// and "~". "~" has its own six so that a closer of "*" or "~" that finds no
// opener cannot hide the openers of the other from later closers.
constexpr int opener_floor_size = 20;

// Stands for the neighbour at either edge of the content and for one that does not decode. It
// makes such a neighbour count as whitespace.
constexpr int32_t line_feed = '\n';

bool is_quote(unsigned char c) { return c == '"' || c == '\''; }

int opener_kind(unsigned char c) {
  switch (c) {
  case '*':
    return 0;
  case '_':
    return 1;
  case '~':
    return 2;
  case '"':
    return 3;
  default:
    return 4;
  }
}

// Delimiter runs mostly sit next to ASCII, which needs no decoding.
int32_t char_before(const inline_parse_state *st, int32_t p) {
  if (p == 0)
    return line_feed;
  if (st->content.data[p - 1] < 0x80)
    return st->content.data[p - 1];
  // Steps back over continuation bytes to the lead, then decodes forward up to p.
  int32_t start = p - 1;
  while (start > 0 && (st->content.data[start] & 0xC0) == 0x80)
    start--;
  int32_t cp = -1;
  if (skrib_utf8_decode(st->content.data + start, p - start, &cp) < 0)
    return line_feed;
  return cp;
}

int32_t char_after(const inline_parse_state *st, int32_t pos) {
  if (pos >= st->content.length)
    return line_feed;
  if (st->content.data[pos] < 0x80)
    return st->content.data[pos];
  int32_t cp = -1;
  if (skrib_utf8_decode(st->content.data + pos, st->content.length - pos, &cp) < 0)
    return line_feed;
  return cp;
}

struct run_abilities {
  bool may_open;
  bool may_close;
};

bool is_space_char(int32_t cp) {
  return cp < 0x80 ? cp == 9 || cp == 10 || cp == 12 || cp == 13 || cp == 32
                   : skrib_unicode_is_space(cp) != 0;
}

bool is_punct_char(int32_t cp) {
  return cp < 0x80 ? skrib_ascii_is_punct(cp) != 0 : skrib_unicode_is_punct_or_symbol(cp) != 0;
}

// A run leans left when it can attach to the text after it, and right when it can attach to the
// text before it. In "*foo" the run has an edge before it and a letter after it, so it only opens.
run_abilities classify_run(unsigned char c, int32_t before, int32_t after) {
  const bool before_space = is_space_char(before);
  const bool before_punct = is_punct_char(before);
  const bool after_space = is_space_char(after);
  const bool after_punct = is_punct_char(after);
  const bool left = !after_space && (!after_punct || before_space || before_punct);
  const bool right = !before_space && (!before_punct || after_space || after_punct);
  // Underscores inside a word do nothing: in "snake_case" the run leans both ways with no
  // punctuation beside it, so it neither opens nor closes.
  if (c == '_')
    return {left && (!right || before_punct), right && (!left || after_punct)};
  // A quote that leans both ways opens only after "(" or "[". The one in "don't" can therefore
  // only close.
  if (is_quote(c))
    return {left && before != ')' && before != ']' && (!right || before == '(' || before == '['),
            right};
  return {left, right};
}

// Must run before the run's own bytes are added to the text, since it takes the current last child
// and pending length as the place where those bytes will start.
void push_delim(inline_parse_state *st, unsigned char c, int32_t p, int32_t n, run_abilities can) {
  record_stack<delim_place, 4> &places = st->delim_places;
  const delim_place here = {st->block->last_child, st->cur_line, st->line_shift};
  const delim_place *top = places.count > 0 ? &places.items[places.count - 1] : nullptr;
  // Records in the same text and on the same line share one place, so a new one is pushed only
  // when something differs.
  if (!top || top->before != here.before || top->line != here.line ||
      top->line_shift != here.line_shift)
    stack_push(st->allocator, &places, here);
  // The end position shares one word with the two ability flags, and delim_end_mask separates it
  // again.
  const uint32_t bits = static_cast<uint32_t>(p + n) | (can.may_open ? delim_may_open : 0) |
                        (can.may_close ? delim_may_close : 0);
  const delim_record record = {bits, static_cast<uint32_t>(places.count - 1),
                               st->run_open ? st->run_length : 0, n};
  stack_push(st->allocator, &st->delims, record);
  // Counts recorded openers by kind, so that a closer without any can be skipped. pair_delimiters
  // takes them off again.
  if (can.may_open)
    st->openers[opener_kind(c)]++;
}

// What the pairing reads of a record.
struct run_view {
  // One past the run's last byte in the source content, not in the text node.
  int32_t end_pos;
  int32_t run_length; // literal bytes; 3 for a quote
  unsigned char run_char;
  bool may_open;
  bool may_close;
};

run_view view_of(const inline_parse_state *st, const delim_record &r) {
  const int32_t end = static_cast<int32_t>(r.bits & delim_end_mask);
  // The character is not stored in the record. It is read back from the source, where a quote is
  // still a single byte.
  const unsigned char c = st->content.data[end - 1];
  return {end, is_quote(c) ? typographic_length : r.length, c, (r.bits & delim_may_open) != 0,
          (r.bits & delim_may_close) != 0};
}

int floor_index(const run_view &closer) {
  // Lengths are grouped by their remainder because pairs_with depends on it. A "**" closer that
  // may also open has group 3 + 2 = 5 and uses floor 13.
  const int group = 3 * (closer.may_open ? 1 : 0) + closer.run_length % 3;
  switch (closer.run_char) {
  case '"':
    return 0;
  case '\'':
    return 1;
  case '_':
    return 2 + group;
  case '*':
    return 8 + group;
  default:
    return 14 + group;
  }
}

// A closer that may also open (or an opener that may also close) cannot
// pair when together they make a multiple of 3, unless both do.
bool pairs_with(const run_view &opener, const run_view &closer) {
  if (!opener.may_open || opener.run_char != closer.run_char)
    return false;
  // Uses the full run lengths, not what is left of them. In "*a**b*" the "**" may open and close,
  // and 1 + 2 is 3, so it cannot close the first "*". If the closer's length is a multiple of 3
  // and the sum is too, the opener's must be as well, so one test covers both. Quotes count as 3
  // and are never refused here.
  return !((closer.may_open || opener.may_close) && closer.run_length % 3 != 0 &&
           (closer.run_length + opener.run_length) % 3 == 0);
}

// Marks in run.left that the run has paired at least once. The bits below it count the bytes still
// free, so "***" after giving up two holds paired_bit | 1.
constexpr int32_t paired_bit = 1 << 30;
constexpr int32_t left_mask = paired_bit - 1;

bool used_up(const pairing_link &l) { return (l.run.left & left_mask) == 0; }

// The nearest older record not used up, or -1; shortens the hints walked.
int32_t alive_older(pairing_link *links, int32_t i) {
  // If 3 points to 2, 2 to 1 and 1 to 0, with 2 and 1 used up, the result is 0 and all three then
  // point straight to 0. Later walks skip the dead records in one step.
  int32_t k = links[i].run.older;
  while (k >= 0 && used_up(links[k]))
    k = links[k].run.older;
  for (int32_t j = links[i].run.older; j >= 0 && j != k;) {
    const int32_t next = links[j].run.older;
    links[j].run.older = k;
    j = next;
  }
  links[i].run.older = k;
  return k;
}

skrib_node_type emphasis_type(unsigned char c) {
  if (c == '~')
    return SKRIB_NODE_STRIKE;
  return c == '_' ? SKRIB_NODE_EMPH : SKRIB_NODE_STRONG;
}

int32_t record_end(const delim_record &r) { return static_cast<int32_t>(r.bits & delim_end_mask); }

// True while the record's bytes are in text that is not yet a node. Once that text is a node, it
// follows the recorded last child and the comparison fails.
bool in_pending_run(const inline_parse_state *st, const delim_record &r) {
  return st->run_open && st->delim_places.items[r.place].before == st->block->last_child;
}

// The text whose literal holds the record's bytes, once it is a node.
skrib_node *text_of(const inline_parse_state *st, const delim_record &r) {
  // Valid only until something is inserted after that child, so pair_delimiters looks up every
  // text before it cuts any.
  const skrib_node *before = st->delim_places.items[r.place].before;
  return before ? before->next : st->block->first_child;
}

// A quote keeps its three bytes; only which quote they are changes.
void rewrite_quote(inline_parse_state *st, const delim_record &r, const unsigned char *quote) {
  unsigned char *bytes;
  if (in_pending_run(st, r)) {
    // Until now the pending text is only referred to through run_slice. It is copied first so that
    // the write changes the copy and not the bytes behind the slice.
    if (!st->run_in_buf) {
      skrib_strbuf_assign(&st->run_buf, st->run_slice, st->run_length);
      st->run_in_buf = true;
    }
    bytes = st->run_buf.data;
  } else {
    bytes = text_of(st, r)->data;
  }
  memcpy(bytes + r.offset, quote, typographic_length);
}

// The records from first on are done with: their places go, and every
// quote opener left may serve a closer again.
void forget_places(inline_parse_state *st, int32_t first) {
  // Place indices never decrease along the records, so the last record kept names the last place
  // still needed.
  st->delim_places.count = first > 0 ? st->delims.items[first - 1].place + 1 : 0;
  // The openers counts must already be lowered for the records being dropped, or the credit would
  // include them.
  st->quote_credit[0] = st->openers[opener_kind('"')];
  st->quote_credit[1] = st->openers[opener_kind('\'')];
}

// Stands for the pending run among the texts that hold paired runs.
skrib_node pending_text_marker;

// Gives every run that pairs a TEXT node of its own, cut out of the text
// that holds it; the bytes between stay text. The paired records from
// `from` up to `to` (indices from the pairing's first) share that text. A
// pending run is cut without becoming a node first.
void cut_runs(inline_parse_state *st, delim_pairing *pairing, int32_t from, int32_t to) {
  pairing_link *links = pairing->links.items;
  const delim_record *records = st->delims.items + pairing->first;
  // The marker is only compared by address; its fields are never read.
  const bool pending = links[from].node == &pending_text_marker;
  skrib_node *text = pending ? nullptr : links[from].node;
  const unsigned char *bytes = pending ? run_bytes(st) : text->data;
  const int32_t total = pending ? st->run_length : text->length;
  const int32_t line = pending ? st->run_line : text->start_line;
  const int32_t text_end_column = pending ? st->run_end_column : text->end_column;
  auto start_column = [st](const delim_record &r) {
    // The end is exclusive and counted from 0, while columns count from 1. In "a*b*" with no
    // shifts, the second run ends at 4 and has length 1, so it starts at column 4.
    return record_end(r) - r.length + 1 + st->delim_places.items[r.place].line_shift +
           st->column_base;
  };
  skrib_node *prev = text;
  auto place = [st, &prev](skrib_node *node) {
    // Pending text has no node to follow, so its first piece is appended to the block and the
    // later ones are chained behind it.
    if (prev)
      skrib_node_link_after(prev, node);
    else
      append_to_block(st, node);
    prev = node;
  };
  const int32_t first_k = records[from].offset;
  if (pending && first_k > 0)
    place(text_node_at(st, bytes, first_k, line, st->run_start_column,
                       start_column(records[from]) - 1));
  // A text keeps what comes before the first run, or else becomes it.
  const bool becomes_run = !pending && first_k == 0;
  // These describe what the existing text keeps. They are applied at the very end, because the
  // pieces are still made from its bytes.
  int32_t kept_length = first_k;
  int32_t kept_end_column = start_column(records[from]) - 1;
  for (int32_t i = from; i < to;) {
    const delim_record &r = records[i];
    const int32_t first_column = start_column(r);
    const int32_t last_column = first_column + r.length - 1;
    const int32_t k = r.offset;
    const int32_t n = r.length; // only "*", "_" and "~" runs are cut
    // This run needs no new node: links[from].node already points to the text that becomes it.
    if (i == from && becomes_run) {
      kept_length = n;
      kept_end_column = last_column;
    } else {
      links[i].node = text_node_at(st, bytes + k, n, line, first_column, last_column);
      place(links[i].node);
    }
    int32_t next = i + 1;
    // A null node marks a run that never paired, so its bytes stay in the plain text between two
    // cuts.
    while (next < to && !links[next].node)
      next++;
    int32_t next_k = total;
    int32_t next_column = text_end_column + 1;
    if (next < to) {
      next_k = records[next].offset;
      next_column = start_column(records[next]);
    }
    // Two paired runs that touch get no empty text between them.
    if (k + n < next_k)
      place(
          text_node_at(st, bytes + k + n, next_k - k - n, line, last_column + 1, next_column - 1));
    i = next;
  }
  if (pending) {
    // The pending bytes were read up to here, so the run is reset only after its last piece is
    // made.
    reset_run(st);
    return;
  }
  text->length = kept_length;
  // May overwrite the first byte of the next piece, which is why the other pieces are made first.
  text->data[kept_length] = 0;
  text->end_column = kept_end_column;
}

} // namespace

// Reads a whole run of "*", "_" or "~", or a single quote, and records it if it might pair. The
// characters are always added as text; pairing later cuts or rewrites them.
skrib_node *read_delimiter_run(inline_parse_state *st) {
  const int32_t p = st->cursor;
  const unsigned char *data = st->content.data;
  const unsigned char c = data[p];
  const int32_t before = char_before(st, p);
  int32_t n = 1;
  if (!is_quote(c))
    while (p + n < st->content.length && data[p + n] == c)
      n++;
  st->cursor = p + n;
  const run_abilities can = classify_run(c, before, char_after(st, st->cursor));
  const bool smart = (st->options & SKRIB_OPT_SMART_PUNCT) != 0;

  // A closer that cannot open and has no opener of its kind below it will
  // stay as it is: no opener can appear below it later.
  bool pushed = (can.may_open || can.may_close) && (!is_quote(c) || smart) &&
                (can.may_open || st->openers[opener_kind(c)] > 0);
  if (!is_quote(c)) {
    if (pushed)
      push_delim(st, c, p, n, can);
    return add_source_text(st, p, n, p + n - 1);
  }
  if (pushed) {
    // Counts quote openers that no closer has claimed yet. In the text "a" b" the first quote
    // raises it to 1 and the second lowers it to 0, so the third is not recorded. A quote that may
    // do both counts as an opener.
    int32_t &credit = st->quote_credit[c == '"' ? 0 : 1];
    if (can.may_open)
      credit++;
    else if (credit == 0)
      pushed = false;
    else
      credit--;
  }
  if (!smart)
    return add_source_text(st, p, 1, p);
  // Recorded before its text is added, so that the offset points at the quote's first byte.
  if (pushed)
    push_delim(st, c, p, n, can);
  // A single quote starts out as the closing form, which also serves as an apostrophe. A double
  // quote starts as the opening form only if it cannot close. When a pair is found,
  // pair_delimiters rewrites the opener.
  const unsigned char *literal = c == '\'' || can.may_close
                                     ? (c == '\'' ? right_single_quote : right_double_quote)
                                     : left_double_quote;
  return add_text(st, literal, typographic_length, p, p);
}

// Pairs the records that end at or after bottom and gives each paired run its own text node, but
// builds no emphasis yet. wrap_delimiters must follow in every case, since it drops the records
// and releases the two stacks set up here.
void pair_delimiters(inline_parse_state *st, int32_t bottom, delim_pairing *pairing) {
  stack_init(&pairing->links);
  stack_init(&pairing->pairs);
  record_stack<delim_record, 8> &all = st->delims;
  int32_t first = static_cast<int32_t>(all.count);
  // Records are in source order, so walking back from the newest finds the first one to take part.
  while (first > 0 && record_end(all.items[first - 1]) >= bottom)
    first--;
  pairing->first = first;
  const delim_record *records = all.items + first;
  const int32_t count = static_cast<int32_t>(all.count) - first;
  bool any_closer = false;
  for (int32_t i = 0; i < count; i++) {
    const run_view v = view_of(st, records[i]);
    // These records are about to be dropped, so their openers leave the counts even if they never
    // pair.
    if (v.may_open)
      st->openers[opener_kind(v.run_char)]--;
    any_closer = any_closer || v.may_close;
  }
  // Runs that only open pair with nothing.
  if (!any_closer) {
    forget_places(st, first);
    return;
  }
  for (int32_t i = 0; i < count; i++) {
    pairing_link link;
    // At first each record points to its direct neighbour. The oldest gets -1, which ends the
    // walk.
    link.run = {i - 1, view_of(st, records[i]).run_length};
    stack_push(st->allocator, &pairing->links, link);
  }
  // Taken after the last push to links, since pushing may move the items.
  pairing_link *links = pairing->links.items;

  int32_t opener_floor[opener_floor_size];
  for (int32_t &f : opener_floor)
    f = bottom;
  bool any_paired = false;
  // Records newer than the candidate are never used up before it is
  // reached, so the candidates are simply the records in order.
  for (int32_t candidate = 0; candidate < count;) {
    const run_view closer = view_of(st, records[candidate]);
    if (!closer.may_close) {
      candidate++;
      continue;
    }
    const int index = floor_index(closer);
    const int32_t floor = opener_floor[index];
    int32_t opener = alive_older(links, candidate);
    run_view o{};
    while (opener >= 0) {
      o = view_of(st, records[opener]);
      // An earlier closer with the same floor index already tried everything below the floor and
      // found nothing. Records are in order, so all older ones can be skipped too.
      if (o.end_pos < floor) {
        opener = -1;
        break;
      }
      if (pairs_with(o, closer))
        break;
      opener = alive_older(links, opener);
    }

    int32_t &closer_left = links[candidate].run.left;
    if (opener >= 0 && is_quote(closer.run_char)) {
      // The closer already shows the right quote.
      rewrite_quote(st, records[opener],
                    closer.run_char == '\'' ? left_single_quote : left_double_quote);
      // A paired quote is used up but does not get paired_bit, so it is never cut out of its text.
      // Runs between the two quotes stay available, since quotes build no node.
      links[opener].run.left = 0;
      closer_left = 0;
      candidate++;
      continue;
    }
    if (opener >= 0) {
      // Everything between is used up.
      for (int32_t j = alive_older(links, candidate); j != opener; j = alive_older(links, j))
        links[j].run.left &= paired_bit;
      links[candidate].run.older = opener;
      int32_t &opener_left = links[opener].run.left;
      // For "***a***" the first round takes two bytes from each side and the second takes the last
      // one, giving two nested nodes.
      const int32_t u = (opener_left & left_mask) >= 2 && (closer_left & left_mask) >= 2 ? 2 : 1;
      opener_left = (opener_left - u) | paired_bit;
      closer_left = (closer_left - u) | paired_bit;
      any_paired = true;
      // Stored as opener then closer, with inner pairs before outer ones. wrap_delimiters relies
      // on that order.
      stack_push(st->allocator, &pairing->pairs, opener);
      stack_push(st->allocator, &pairing->pairs, candidate);
      // A closer with bytes left stays the candidate and looks for another opener.
      if (used_up(links[candidate]))
        candidate++;
      continue;
    }
    // The floor is this closer's own end, so the closer itself can still be found if it may open.
    opener_floor[index] = closer.end_pos;
    // It cannot open and found no opener, so nothing can use it any more. Clearing its free bytes
    // lets alive_older pass over it, and the paired mark stays for the cutting.
    if (!closer.may_open)
      closer_left &= paired_bit;
    candidate++;
  }

  if (any_paired) {
    // Every text is found before any is cut, since cutting changes what
    // follows a node.
    for (int32_t i = 0; i < count; i++) {
      if (!(links[i].run.left & paired_bit))
        links[i].node = nullptr;
      else if (in_pending_run(st, records[i]))
        links[i].node = &pending_text_marker;
      else
        links[i].node = text_of(st, records[i]);
    }
    int32_t from = -1;
    // The extra step at i == count flushes the last group. Each group holds the paired runs of one
    // text, which cut_runs must cut together, as the first cut changes that text.
    for (int32_t i = 0; i <= count; i++) {
      if (i < count && !links[i].node)
        continue;
      if (from >= 0 && (i == count || links[i].node != links[from].node)) {
        cut_runs(st, pairing, from, i);
        from = -1;
      }
      if (from < 0)
        from = i;
    }
    st->texts_adjacent = true;
  }

  forget_places(st, first);
}

// Builds the nodes from the inside out, so an outer pair moves the finished inner nodes along with
// the text between its runs.
void wrap_delimiters(inline_parse_state *st, delim_pairing *pairing) {
  const pairing_link *links = pairing->links.items;
  for (int64_t i = 0; i < pairing->pairs.count; i += 2) {
    skrib_node *open_text = links[pairing->pairs.items[i]].node;
    skrib_node *close_text = links[pairing->pairs.items[i + 1]].node;
    const unsigned char c = open_text->data[0];
    const int32_t a = open_text->length;
    const int32_t b = close_text->length;
    // Must choose the same number as pair_delimiters did. The lengths match because each text
    // holds just its run and shrinks pair by pair.
    const int32_t u = a >= 2 && b >= 2 ? 2 : 1;
    open_text->length -= u;
    open_text->data[open_text->length] = 0;
    open_text->end_column -= u;
    // All bytes of a run are equal, so cutting the last one serves as cutting the first. Only the
    // start column has to move.
    close_text->length -= u;
    close_text->data[close_text->length] = 0;
    close_text->start_column += u;

    skrib_node *node = alloc_node(st, emphasis_type(c));
    node->start_line = open_text->start_line;
    node->end_line = close_text->end_line;
    // The node begins at the bytes taken from the opener's inner end. For "***a***" the first pair
    // gives 1 + (3 - 2) = 2 and 7 - (3 - 2) = 6, and the second gives columns 1 to 7.
    node->start_column = open_text->start_column + (a - u);
    node->end_column = close_text->end_column - (b - u);
    skrib_children_move_under(node, open_text->parent, open_text, close_text);
    skrib_node_link_after(open_text, node);
    // A text whose bytes are all taken is freed. No later pair names it, because its record was
    // used up at the same point.
    if (a == u)
      skrib_node_free(open_text);
    if (b == u)
      skrib_node_free(close_text);
  }
  st->delims.count = pairing->first;
  stack_release(st->allocator, &pairing->links);
  stack_release(st->allocator, &pairing->pairs);
}

skrib_node *read_dash_run(inline_parse_state *st) {
  const int32_t p = st->cursor;
  const unsigned char *data = st->content.data;
  const int32_t len = st->content.length;
  if (!(st->options & SKRIB_OPT_SMART_PUNCT) || p + 1 >= len || data[p + 1] != '-') {
    st->cursor = p + 1;
    return add_source_text(st, p, 1, p);
  }
  int32_t n = 2;
  while (p + n < len && data[p + n] == '-')
    n++;
  st->cursor = p + n;
  int32_t ems, ens;
  // Prefers em dashes only, then en dashes only, then as many em dashes as leave two or four
  // hyphens for en dashes. So 6 gives two em, 4 two en, 5 one em and one en, and 7 one em and two
  // en. The last case starts at 7, so its count cannot go negative.
  if (n % 3 == 0) {
    ems = n / 3;
    ens = 0;
  } else if (n % 2 == 0) {
    ems = 0;
    ens = n / 2;
  } else if (n % 3 == 2) {
    ems = (n - 2) / 3;
    ens = 1;
  } else {
    ems = (n - 4) / 3;
    ens = 2;
  }
  skrib_strbuf buf;
  skrib_strbuf_init(st->allocator, &buf, (ems + ens) * typographic_length + 1);
  for (int32_t i = 0; i < ems; i++)
    skrib_strbuf_append(&buf, em_dash, typographic_length);
  for (int32_t i = 0; i < ens; i++)
    skrib_strbuf_append(&buf, en_dash, typographic_length);
  add_text(st, buf.data, buf.length, p, p + n - 1);
  skrib_strbuf_release(&buf);
  return nullptr;
}

skrib_node *read_dots(inline_parse_state *st) {
  const int32_t p = st->cursor;
  const unsigned char *data = st->content.data;
  const int32_t len = st->content.length;
  if (!(st->options & SKRIB_OPT_SMART_PUNCT) || p + 1 >= len || data[p + 1] != '.') {
    st->cursor = p + 1;
    return add_source_text(st, p, 1, p);
  }
  // Only three dots are taken at a time. With four, the cursor stops at the last one, which is
  // then read afresh.
  if (p + 2 < len && data[p + 2] == '.') {
    st->cursor = p + 3;
    return add_text(st, ellipsis, typographic_length, p, p + 2);
  }
  // The byte after these two is not a dot, so no ellipsis could start at the second and both are
  // passed at once.
  st->cursor = p + 2;
  return add_source_text(st, p, 2, p + 1);
}

} // namespace skrib::inlines
