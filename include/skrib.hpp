// skrib.hpp: a header-only C++17 layer over skrib.h.
//
// Owning handles free through the allocator their object was made with;
// views (skrib::node) never own anything. Text goes in as std::string_view
// and comes out as std::string_view into the tree or as std::string for
// rendered output. Everything is inline over the C calls and allocates
// nothing of its own except the std::string results and the copy that a
// setter makes of a long view to give the C call its terminator.
#ifndef SKRIB_HPP
#define SKRIB_HPP

#if !defined(__cplusplus) || (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 201703L
#error "skrib.hpp needs C++17 or later (for example -std=c++17); C code includes skrib.h"
#endif

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "skrib.h"

namespace skrib {

using node_type = skrib_node_type;
using list_type = skrib_list_type;
using delim_type = skrib_delim_type;
using event_type = skrib_event_type;

inline int version() noexcept { return skrib_version(); }
inline std::string_view version_string() noexcept { return skrib_version_string(); }

// Option bits with names; setters chain: skrib::options{}.smart().unsafe().
class options {
public:
  constexpr options() noexcept = default;
  constexpr explicit options(int bits) noexcept : bits_(bits) {}

  constexpr int bits() const noexcept { return bits_; }
  constexpr bool has(int bit) const noexcept { return (bits_ & bit) == bit; }

  constexpr options &sourcepos(bool on = true) noexcept { return set(SKRIB_OPT_SOURCEPOS, on); }
  constexpr options &hard_breaks(bool on = true) noexcept { return set(SKRIB_OPT_HARD_BREAKS, on); }
  constexpr options &no_breaks(bool on = true) noexcept { return set(SKRIB_OPT_NO_BREAKS, on); }
  constexpr options &validate_utf8(bool on = true) noexcept {
    return set(SKRIB_OPT_CHECK_UTF8, on);
  }
  constexpr options &smart(bool on = true) noexcept { return set(SKRIB_OPT_SMART_PUNCT, on); }
  // Passes raw HTML and javascript:/vbscript:/file:/data: links through.
  constexpr options &unsafe(bool on = true) noexcept { return set(SKRIB_OPT_RAW_HTML, on); }
  // Extensions.
  constexpr options &table(bool on = true) noexcept { return set(SKRIB_OPT_TABLE, on); }
  constexpr options &tasklist(bool on = true) noexcept { return set(SKRIB_OPT_TASKLIST, on); }
  constexpr options &autolink(bool on = true) noexcept { return set(SKRIB_OPT_AUTOLINK, on); }
  constexpr options &tagfilter(bool on = true) noexcept { return set(SKRIB_OPT_TAGFILTER, on); }
  constexpr options &gfm(bool on = true) noexcept { return set(SKRIB_OPT_GFM, on); }
  constexpr options &heading_ids(bool on = true) noexcept { return set(SKRIB_OPT_HEADING_IDS, on); }
  constexpr options &math(bool on = true) noexcept { return set(SKRIB_OPT_MATH, on); }
  constexpr options &footnotes(bool on = true) noexcept { return set(SKRIB_OPT_FOOTNOTES, on); }
  constexpr options &front_matter(bool on = true) noexcept {
    return set(SKRIB_OPT_FRONT_MATTER, on);
  }
  constexpr options &add(int bits) noexcept { return set(bits, true); }

  friend constexpr options operator|(options a, options b) noexcept {
    return options(a.bits_ | b.bits_);
  }
  friend constexpr bool operator==(options a, options b) noexcept { return a.bits_ == b.bits_; }
  friend constexpr bool operator!=(options a, options b) noexcept { return a.bits_ != b.bits_; }

private:
  constexpr options &set(int bit, bool on) noexcept {
    bits_ = on ? (bits_ | bit) : (bits_ & ~bit);
    return *this;
  }
  int bits_ = SKRIB_OPT_DEFAULT;
};

inline skrib_mem_allocator *default_allocator() noexcept {
  return skrib_get_default_mem_allocator();
}

// A rendered, NUL-terminated string, freed with the allocator it came from.
class rendered {
public:
  rendered() noexcept = default;
  rendered(char *text, skrib_mem_allocator *mem) noexcept
      : text_(text), size_(text ? std::strlen(text) : 0), mem_(mem) {}
  rendered(rendered &&other) noexcept
      : text_(std::exchange(other.text_, nullptr)), size_(std::exchange(other.size_, 0)),
        mem_(other.mem_) {}
  rendered &operator=(rendered &&other) noexcept {
    if (this != &other) {
      reset();
      text_ = std::exchange(other.text_, nullptr);
      size_ = std::exchange(other.size_, 0);
      mem_ = other.mem_;
    }
    return *this;
  }
  rendered(const rendered &) = delete;
  rendered &operator=(const rendered &) = delete;
  ~rendered() { reset(); }

  const char *c_str() const noexcept { return text_ ? text_ : ""; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::string_view view() const noexcept { return {c_str(), size_}; }
  operator std::string_view() const noexcept { return view(); }
  std::string str() const { return std::string(view()); }

  // Hands the text to the caller, who frees it with allocator()->free.
  char *release() noexcept {
    size_ = 0;
    return std::exchange(text_, nullptr);
  }
  skrib_mem_allocator *allocator() const noexcept { return mem_; }

private:
  void reset() noexcept {
    if (text_)
      mem_->free(text_);
    text_ = nullptr;
    size_ = 0;
  }
  char *text_ = nullptr;
  std::size_t size_ = 0;
  skrib_mem_allocator *mem_ = nullptr;
};

class owned_node;
class document;
class child_range;

namespace detail {
inline std::string_view view_of(const char *s) noexcept {
  return s ? std::string_view(s) : std::string_view();
}
// An empty view may have no data; the C calls want a pointer all the same.
inline const char *data_of(std::string_view text) noexcept {
  return text.data() ? text.data() : "";
}
// The C setters copy NUL-terminated text and a view has no terminator, so
// the view is copied once on the way: on the stack when it is short. Like
// the C setter, the property ends at the first NUL byte, and empty text
// unsets it.
template <int (*set)(skrib_node *, const char *)>
inline bool set_text(skrib_node *n, std::string_view text) {
  constexpr std::size_t on_stack = 256;
  if (text.size() < on_stack) {
    char copy[on_stack];
    std::memcpy(copy, data_of(text), text.size());
    copy[text.size()] = '\0';
    return set(n, copy) != 0;
  }
  return set(n, std::string(text).c_str()) != 0;
}
} // namespace detail

// A non-owning view of a node. It carries the allocator of the tree it
// belongs to, because rendered strings must be freed with it and the C
// interface cannot tell it.
class node {
public:
  node() noexcept = default;
  explicit node(skrib_node *n, skrib_mem_allocator *mem = default_allocator()) noexcept
      : node_(n), mem_(mem) {}

  skrib_node *get() const noexcept { return node_; }
  skrib_mem_allocator *allocator() const noexcept { return mem_; }
  explicit operator bool() const noexcept { return node_ != nullptr; }
  friend bool operator==(node a, node b) noexcept { return a.node_ == b.node_; }
  friend bool operator!=(node a, node b) noexcept { return a.node_ != b.node_; }

  node_type type() const noexcept { return skrib_node_get_type(node_); }
  std::string_view type_string() const noexcept { return skrib_node_get_type_string(node_); }
  bool is_block() const noexcept { return skrib_node_is_block(node_) != 0; }
  bool is_inline() const noexcept { return skrib_node_is_inline(node_) != 0; }
  bool is_leaf() const noexcept { return skrib_node_is_leaf(node_) != 0; }

  node parent() const noexcept { return node(skrib_node_parent(node_), mem_); }
  node first_child() const noexcept { return node(skrib_node_first_child(node_), mem_); }
  node last_child() const noexcept { return node(skrib_node_last_child(node_), mem_); }
  node next() const noexcept { return node(skrib_node_next(node_), mem_); }
  node previous() const noexcept { return node(skrib_node_previous(node_), mem_); }
  inline child_range children() const noexcept;

  std::string_view literal() const noexcept {
    return detail::view_of(skrib_node_get_literal(node_));
  }
  std::string_view fence_info() const noexcept {
    return detail::view_of(skrib_node_get_fence_info(node_));
  }
  std::string_view url() const noexcept { return detail::view_of(skrib_node_get_url(node_)); }
  std::string_view title() const noexcept { return detail::view_of(skrib_node_get_title(node_)); }
  std::string_view on_enter() const noexcept {
    return detail::view_of(skrib_node_get_on_enter(node_));
  }
  std::string_view on_exit() const noexcept {
    return detail::view_of(skrib_node_get_on_exit(node_));
  }
  int heading_level() const noexcept { return skrib_node_get_heading_level(node_); }
  bool math_display() const noexcept { return skrib_node_get_math_display(node_) != 0; }
  std::string_view footnote_label() const noexcept {
    return detail::view_of(skrib_node_get_footnote_label(node_));
  }
  int footnote_number() const noexcept { return skrib_node_get_footnote_number(node_); }
  bool set_footnote_number(int number) const noexcept {
    return skrib_node_set_footnote_number(node_, number) != 0;
  }
  bool set_footnote_label(const char *s) const noexcept {
    return skrib_node_set_footnote_label(node_, s) != 0;
  }
  bool set_math_display(bool display) const noexcept {
    return skrib_node_set_math_display(node_, display ? 1 : 0) != 0;
  }
  std::string_view heading_id() const noexcept {
    return detail::view_of(skrib_node_get_heading_id(node_));
  }
  list_type list_kind() const noexcept { return skrib_node_get_list_type(node_); }
  delim_type list_delim() const noexcept { return skrib_node_get_list_delim(node_); }
  int list_start() const noexcept { return skrib_node_get_list_start(node_); }
  bool list_tight() const noexcept { return skrib_node_get_list_tight(node_) != 0; }
  int table_columns() const noexcept { return skrib_node_get_table_columns(node_); }
  skrib_align table_alignment(int column) const noexcept {
    return skrib_node_get_table_alignment(node_, column);
  }
  bool table_row_header() const noexcept { return skrib_node_get_table_row_header(node_) != 0; }
  skrib_task_state task_state() const noexcept { return skrib_node_get_task_state(node_); }
  void *user_data() const noexcept { return skrib_node_get_user_data(node_); }
  int start_line() const noexcept { return skrib_node_get_start_line(node_); }
  int start_column() const noexcept { return skrib_node_get_start_column(node_); }
  int end_line() const noexcept { return skrib_node_get_end_line(node_); }
  int end_column() const noexcept { return skrib_node_get_end_column(node_); }

  // Text setters take a view, or NUL-terminated text, which is handed to
  // the C call as it is (NULL unsets the property).
  bool set_literal(std::string_view s) const {
    return detail::set_text<skrib_node_set_literal>(node_, s);
  }
  bool set_literal(const char *s) const noexcept { return skrib_node_set_literal(node_, s) != 0; }
  bool set_heading_id(std::string_view s) const {
    return detail::set_text<skrib_node_set_heading_id>(node_, s);
  }
  bool set_heading_id(const char *s) const noexcept {
    return skrib_node_set_heading_id(node_, s) != 0;
  }
  bool set_fence_info(std::string_view s) const {
    return detail::set_text<skrib_node_set_fence_info>(node_, s);
  }
  bool set_fence_info(const char *s) const noexcept {
    return skrib_node_set_fence_info(node_, s) != 0;
  }
  bool set_url(std::string_view s) const { return detail::set_text<skrib_node_set_url>(node_, s); }
  bool set_url(const char *s) const noexcept { return skrib_node_set_url(node_, s) != 0; }
  bool set_title(std::string_view s) const {
    return detail::set_text<skrib_node_set_title>(node_, s);
  }
  bool set_title(const char *s) const noexcept { return skrib_node_set_title(node_, s) != 0; }
  bool set_on_enter(std::string_view s) const {
    return detail::set_text<skrib_node_set_on_enter>(node_, s);
  }
  bool set_on_enter(const char *s) const noexcept { return skrib_node_set_on_enter(node_, s) != 0; }
  bool set_on_exit(std::string_view s) const {
    return detail::set_text<skrib_node_set_on_exit>(node_, s);
  }
  bool set_on_exit(const char *s) const noexcept { return skrib_node_set_on_exit(node_, s) != 0; }
  bool set_heading_level(int level) const noexcept {
    return skrib_node_set_heading_level(node_, level) != 0;
  }
  bool set_list_kind(list_type t) const noexcept { return skrib_node_set_list_type(node_, t) != 0; }
  bool set_list_delim(delim_type d) const noexcept {
    return skrib_node_set_list_delim(node_, d) != 0;
  }
  bool set_list_start(int start) const noexcept {
    return skrib_node_set_list_start(node_, start) != 0;
  }
  bool set_list_tight(bool tight) const noexcept {
    return skrib_node_set_list_tight(node_, tight ? 1 : 0) != 0;
  }
  bool set_table_columns(int columns) const noexcept {
    return skrib_node_set_table_columns(node_, columns) != 0;
  }
  bool set_table_alignment(int column, skrib_align align) const noexcept {
    return skrib_node_set_table_alignment(node_, column, align) != 0;
  }
  bool set_table_row_header(bool header) const noexcept {
    return skrib_node_set_table_row_header(node_, header ? 1 : 0) != 0;
  }
  bool set_task_state(skrib_task_state state) const noexcept {
    return skrib_node_set_task_state(node_, state) != 0;
  }
  bool set_user_data(void *data) const noexcept {
    return skrib_node_set_user_data(node_, data) != 0;
  }

  // Edits that add a node take it from an owning handle, which gives it up
  // only when the tree accepts it; a refused edit leaves it owned there.
  inline bool append_child(owned_node &&child) const noexcept;
  inline bool prepend_child(owned_node &&child) const noexcept;
  inline bool insert_before(owned_node &&sibling) const noexcept;
  inline bool insert_after(owned_node &&sibling) const noexcept;
  // Puts the replacement in this node's place and returns this node, now
  // owned by the result; an empty result means the edit was refused.
  inline owned_node replace(owned_node &&replacement) const noexcept;
  // Detaches this node; the result owns it from then on. Empty for a node
  // without a parent.
  inline owned_node unlink() const noexcept;

private:
  skrib_node *node_ = nullptr;
  skrib_mem_allocator *mem_ = nullptr;
};

// Iterates over the direct children of a node. Unlinking the child in hand
// ends the loop early, since its next link is read on increment.
class child_range {
public:
  class iterator {
  public:
    using value_type = node;
    using difference_type = std::ptrdiff_t;
    iterator() noexcept = default;
    explicit iterator(node n) noexcept : n_(n) {}
    node operator*() const noexcept { return n_; }
    iterator &operator++() noexcept {
      n_ = n_.next();
      return *this;
    }
    iterator operator++(int) noexcept {
      iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(iterator a, iterator b) noexcept { return a.n_ == b.n_; }
    friend bool operator!=(iterator a, iterator b) noexcept { return a.n_ != b.n_; }

  private:
    node n_;
  };
  explicit child_range(node parent) noexcept : parent_(parent) {}
  iterator begin() const noexcept { return iterator(parent_.first_child()); }
  iterator end() const noexcept { return iterator(node(nullptr, parent_.allocator())); }

private:
  node parent_;
};

inline child_range node::children() const noexcept { return child_range(*this); }

// Owns a node that belongs to no tree, with its whole subtree: a node made
// with skrib::owned_node(type), or one taken out of a tree. Edits take the
// node to insert from one of these.
class owned_node {
public:
  owned_node() noexcept = default;
  explicit owned_node(node_type type, skrib_mem_allocator *mem = default_allocator()) noexcept
      : root_(skrib_node_new_with_mem(type, mem)), mem_(mem) {}
  // Takes ownership of a detached node made with the given allocator.
  static owned_node adopt(skrib_node *root,
                          skrib_mem_allocator *mem = default_allocator()) noexcept {
    owned_node o;
    o.root_ = root;
    o.mem_ = mem;
    return o;
  }
  owned_node(owned_node &&other) noexcept
      : root_(std::exchange(other.root_, nullptr)), mem_(other.mem_) {}
  owned_node &operator=(owned_node &&other) noexcept {
    if (this != &other) {
      skrib_node_free(root_);
      root_ = std::exchange(other.root_, nullptr);
      mem_ = other.mem_;
    }
    return *this;
  }
  owned_node(const owned_node &) = delete;
  owned_node &operator=(const owned_node &) = delete;
  ~owned_node() { skrib_node_free(root_); }

  node root() const noexcept { return node(root_, mem_); }
  skrib_node *get() const noexcept { return root_; }
  skrib_mem_allocator *allocator() const noexcept { return mem_; }
  explicit operator bool() const noexcept { return root_ != nullptr; }
  operator node() const noexcept { return root(); }

  // Gives the tree up; the caller frees it with skrib_node_free.
  skrib_node *release() noexcept { return std::exchange(root_, nullptr); }

private:
  skrib_node *root_ = nullptr;
  skrib_mem_allocator *mem_ = default_allocator();
};

// Owns a whole document: what the parsers return. It is an owned node with
// a name of its own, so that signatures say which one they mean; it can
// hold any node (skrib::document(type) keeps working), and any owned node
// converts to it.
class document : public owned_node {
public:
  using owned_node::owned_node;
  document() noexcept = default;
  document(owned_node &&other) noexcept : owned_node(std::move(other)) {}
  // Takes ownership of a tree built with the given allocator.
  static document adopt(skrib_node *root, skrib_mem_allocator *mem = default_allocator()) noexcept {
    return document(owned_node::adopt(root, mem));
  }
};

namespace detail {
// A tree holds nodes of one allocator only, so that whatever is rendered
// from any of its nodes can be freed with the allocator its views carry.
template <int (*edit)(skrib_node *, skrib_node *)>
inline bool graft(skrib_node *at, skrib_mem_allocator *mem, owned_node &moving) noexcept {
  if (!moving || moving.allocator() != mem || edit(at, moving.get()) == 0)
    return false;
  moving.release();
  return true;
}
} // namespace detail

inline bool node::append_child(owned_node &&child) const noexcept {
  return detail::graft<skrib_node_append_child>(node_, mem_, child);
}
inline bool node::prepend_child(owned_node &&child) const noexcept {
  return detail::graft<skrib_node_prepend_child>(node_, mem_, child);
}
inline bool node::insert_before(owned_node &&sibling) const noexcept {
  return detail::graft<skrib_node_insert_before>(node_, mem_, sibling);
}
inline bool node::insert_after(owned_node &&sibling) const noexcept {
  return detail::graft<skrib_node_insert_after>(node_, mem_, sibling);
}
inline owned_node node::replace(owned_node &&replacement) const noexcept {
  if (!detail::graft<skrib_node_replace>(node_, mem_, replacement))
    return owned_node();
  return owned_node::adopt(node_, mem_);
}
inline owned_node node::unlink() const noexcept {
  // A node without a parent is a root, and has an owner already.
  if (!skrib_node_parent(node_))
    return owned_node();
  skrib_node_unlink(node_);
  return owned_node::adopt(node_, mem_);
}

// A streaming parser. finish() hands over the document and releases the
// parser, so a tree is never owned twice.
class parser {
public:
  explicit parser(options opts = {}, skrib_mem_allocator *mem = default_allocator()) noexcept
      : parser_(skrib_parser_new_with_mem(opts.bits(), mem)), mem_(mem) {}
  parser(parser &&other) noexcept
      : parser_(std::exchange(other.parser_, nullptr)), mem_(other.mem_) {}
  parser &operator=(parser &&other) noexcept {
    if (this != &other) {
      skrib_parser_free(parser_);
      parser_ = std::exchange(other.parser_, nullptr);
      mem_ = other.mem_;
    }
    return *this;
  }
  parser(const parser &) = delete;
  parser &operator=(const parser &) = delete;
  ~parser() {
    if (parser_)
      skrib_parser_free(parser_);
  }

  skrib_parser *get() const noexcept { return parser_; }

  // Feeding after finish() does nothing.
  void feed(std::string_view piece) noexcept {
    if (parser_)
      skrib_parser_feed(parser_, detail::data_of(piece), piece.size());
  }
  // Empty when called a second time.
  document finish() noexcept {
    if (!parser_)
      return document();
    document doc = document::adopt(skrib_parser_finish(parser_), mem_);
    skrib_parser_free(std::exchange(parser_, nullptr));
    return doc;
  }

private:
  skrib_parser *parser_ = nullptr;
  skrib_mem_allocator *mem_ = nullptr;
};

inline document parse(std::string_view markdown, options opts = {}) noexcept {
  return document::adopt(
      skrib_parse_document(detail::data_of(markdown), markdown.size(), opts.bits()));
}
inline document parse(std::string_view markdown, options opts, skrib_mem_allocator *mem) noexcept {
  parser p(opts, mem);
  p.feed(markdown);
  return p.finish();
}
// Reads to the end of the stream; check std::ferror(f) afterwards.
inline document parse_file(std::FILE *f, options opts = {}) noexcept {
  return document::adopt(skrib_parse_file(f, opts.bits()));
}

enum class format { html, xml, commonmark, man, latex, plaintext };

// width applies to the line-oriented formats (commonmark, man, latex);
// 0 means no wrapping.
inline rendered render(node n, format f, options opts = {}, int width = 0) noexcept {
  char *text = nullptr;
  switch (f) {
  case format::html:
    text = skrib_render_html(n.get(), opts.bits());
    break;
  case format::xml:
    text = skrib_render_xml(n.get(), opts.bits());
    break;
  case format::commonmark:
    text = skrib_render_commonmark(n.get(), opts.bits(), width);
    break;
  case format::man:
    text = skrib_render_man(n.get(), opts.bits(), width);
    break;
  case format::latex:
    text = skrib_render_latex(n.get(), opts.bits(), width);
    break;
  case format::plaintext:
    text = skrib_render_plaintext(n.get(), opts.bits(), width);
    break;
  }
  return rendered(text, n.allocator());
}

inline std::string to_html(node n, options opts = {}) {
  return render(n, format::html, opts).str();
}
inline std::string to_xml(node n, options opts = {}) { return render(n, format::xml, opts).str(); }
inline std::string to_commonmark(node n, options opts = {}, int width = 0) {
  return render(n, format::commonmark, opts, width).str();
}
inline std::string to_man(node n, options opts = {}, int width = 0) {
  return render(n, format::man, opts, width).str();
}
inline std::string to_latex(node n, options opts = {}, int width = 0) {
  return render(n, format::latex, opts, width).str();
}

inline std::string markdown_to_html(std::string_view markdown, options opts = {}) {
  return rendered(skrib_markdown_to_html(detail::data_of(markdown), markdown.size(), opts.bits()),
                  default_allocator())
      .str();
}

inline void consolidate_text_nodes(node root) noexcept { skrib_consolidate_text_nodes(root.get()); }
// Repairs broken links below root; returns how many, reporting each on out.
inline int check(node root, std::FILE *out = nullptr) noexcept {
  return skrib_node_check(root.get(), out);
}

// One step of a walk: the event and the node it concerns. Destructures as
// auto [ev, n].
struct event {
  event_type type;
  node target;
};

// An owning iterator over the enter and exit events of a subtree.
class iter {
public:
  explicit iter(node root) noexcept : iter_(skrib_iter_new(root.get())), mem_(root.allocator()) {}
  explicit iter(const owned_node &&) = delete;
  iter(iter &&other) noexcept : iter_(std::exchange(other.iter_, nullptr)), mem_(other.mem_) {}
  iter &operator=(iter &&other) noexcept {
    if (this != &other) {
      skrib_iter_free(iter_);
      iter_ = std::exchange(other.iter_, nullptr);
      mem_ = other.mem_;
    }
    return *this;
  }
  iter(const iter &) = delete;
  iter &operator=(const iter &) = delete;
  ~iter() { skrib_iter_free(iter_); }

  skrib_iter *get() const noexcept { return iter_; }
  event_type next() noexcept { return skrib_iter_next(iter_); }
  event_type event() const noexcept { return skrib_iter_get_event_type(iter_); }
  node current() const noexcept { return node(skrib_iter_get_node(iter_), mem_); }
  node root() const noexcept { return node(skrib_iter_get_root(iter_), mem_); }
  // The next call of next() continues from (at, ev).
  void reset(node at, event_type ev) noexcept { skrib_iter_reset(iter_, at.get(), ev); }

private:
  skrib_iter *iter_ = nullptr;
  skrib_mem_allocator *mem_ = nullptr;
};

// for (auto [ev, n] : skrib::events(doc)) visits every enter and exit event.
class event_range {
public:
  struct sentinel {};
  class iterator {
  public:
    using value_type = event;
    using difference_type = std::ptrdiff_t;
    explicit iterator(iter *it) noexcept : it_(it) { advance(); }
    event operator*() const noexcept { return {type_, it_->current()}; }
    iterator &operator++() noexcept {
      advance();
      return *this;
    }
    // DONE ends a walk; NONE is what a walk of no tree gives.
    friend bool operator==(const iterator &i, sentinel) noexcept {
      return i.type_ != SKRIB_EVENT_ENTER && i.type_ != SKRIB_EVENT_EXIT;
    }
    friend bool operator!=(const iterator &i, sentinel s) noexcept { return !(i == s); }
    friend bool operator==(sentinel s, const iterator &i) noexcept { return i == s; }
    friend bool operator!=(sentinel s, const iterator &i) noexcept { return !(i == s); }

  private:
    void advance() noexcept { type_ = it_->next(); }
    iter *it_;
    event_type type_ = SKRIB_EVENT_NONE;
  };

  explicit event_range(node root) noexcept : it_(root) {}
  // A walk can be started once; begin() takes the first step.
  iterator begin() noexcept { return iterator(&it_); }
  sentinel end() const noexcept { return {}; }
  iter &walker() noexcept { return it_; }

private:
  iter it_;
};

inline event_range events(node root) noexcept { return event_range(root); }
// The temporary would be freed before the first step of the walk.
event_range events(const owned_node &&) = delete;

} // namespace skrib

#endif // SKRIB_HPP
