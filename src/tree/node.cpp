// Node creation and release, type queries, navigation and typed properties.
#include <cstring>

#include "node.h"
#include "pool.h"
#include "splice.h"

namespace {

// The highest type value. It bounds the index into type_names and has to stay below 32 for the
// type masks below.
constexpr int max_known_type = SKRIB_NODE_FOOTNOTE_REFERENCE;
// 1048576 columns. Alignments take one byte per column, so this also bounds the array that
// skrib_node_set_table_columns asks for.
constexpr int max_table_columns = 1 << 20;

// Indexed by the type's value, so the order must be that of the enum. The assertion after it
// checks only the count; two swapped names would still compile.
constexpr const char *type_names[] = {
    "none",
    "document",
    "block_quote",
    "list",
    "item",
    "code_block",
    "html_block",
    "custom_block",
    "paragraph",
    "heading",
    "thematic_break",
    "text",
    "softbreak",
    "linebreak",
    "code",
    "html_inline",
    "custom_inline",
    "emph",
    "strong",
    "strike",
    "link",
    "image",
    "table",
    "table_row",
    "table_cell",
    "front_matter",
    "math",
    "footnote_definition",
    "footnote_reference",
};
static_assert(sizeof type_names / sizeof type_names[0] == max_known_type + 1);

// Returned for an unset string property of a node of the right type.
constexpr const char empty_string[] = "";

bool is_link_or_image(const skrib_node *node) {
  return node->type == SKRIB_NODE_LINK || node->type == SKRIB_NODE_IMAGE;
}

bool is_custom(const skrib_node *node) {
  return node->type == SKRIB_NODE_CUSTOM_BLOCK || node->type == SKRIB_NODE_CUSTOM_INLINE;
}

// The release code reaches the strings of custom nodes through as.link.url and as.link.title, so
// on_enter and on_exit have to occupy the same places in the record as those two.
bool owns_property_strings(int type) {
  return type == SKRIB_NODE_LINK || type == SKRIB_NODE_IMAGE || type == SKRIB_NODE_CUSTOM_BLOCK ||
         type == SKRIB_NODE_CUSTOM_INLINE;
}

const char *string_or_empty(const unsigned char *s) {
  return s ? reinterpret_cast<const char *>(s) : empty_string;
}

// A copy through the node's allocator, or NULL for NULL and "".
unsigned char *copy_string(skrib_mem_allocator *mem, const char *s, size_t *length) {
  *length = 0;
  // An empty string is stored as NULL, which saves an allocation. Getters see no difference, since
  // string_or_empty turns NULL back into "".
  if (!s || !*s)
    return nullptr;
  size_t n = strlen(s);
  auto *copy = static_cast<unsigned char *>(mem->realloc(nullptr, n + 1));
  memcpy(copy, s, n + 1);
  *length = n;
  return copy;
}

// The old string goes only after the new one is stored, so s may be the
// current value. pooled_flag says the old one lies in the pool, where it is
// given back; the new one never does.
void replace_string(skrib_node *node, unsigned char **slot, const char *s,
                    uint16_t pooled_flag = 0) {
  size_t length;
  unsigned char *copy = copy_string(skrib_node_mem(node), s, &length);
  unsigned char *old = *slot;
  *slot = copy;
  const bool old_pooled = (node->flags & pooled_flag) != 0;
  // Cleared even when the new value is NULL. Left set, it would send a later allocator string in
  // this slot to the pool's release. The old state is read just before, while the flag still tells
  // where the old string lies.
  node->flags &= static_cast<uint16_t>(~pooled_flag);
  if (old && old_pooled)
    skrib_pool_release(old);
  else if (old)
    skrib_node_mem(node)->free(old);
  // A NULL slot holds nothing that would have to be found and freed later, so only a real copy is
  // noted.
  if (copy)
    skrib_pool_note_owner(node);
}

constexpr uint32_t type_bit(skrib_node_type type) { return uint32_t{1} << type; }

// The types whose nodes hold more than their data and record: strings among
// their properties, or (documents) a hold on a region. Most nodes freed hold
// neither, so one test sends them past all of it.
constexpr uint32_t types_with_extras =
    type_bit(SKRIB_NODE_DOCUMENT) | type_bit(SKRIB_NODE_TABLE) | type_bit(SKRIB_NODE_CODE_BLOCK) |
    type_bit(SKRIB_NODE_HEADING) | type_bit(SKRIB_NODE_FOOTNOTE_DEFINITION) |
    type_bit(SKRIB_NODE_FOOTNOTE_REFERENCE) | type_bit(SKRIB_NODE_LINK) |
    type_bit(SKRIB_NODE_IMAGE) | type_bit(SKRIB_NODE_CUSTOM_BLOCK) |
    type_bit(SKRIB_NODE_CUSTOM_INLINE);
static_assert(max_known_type < 32);

// A shift by 32 or more is undefined, so the range is tested first. For a heading, value 9, bit 9
// is set and the result is true; for text, value 11, it is false.
inline bool has_extras(uint16_t type) { return type < 32 && ((types_with_extras >> type) & 1); }

void free_string(skrib_mem_allocator *mem, unsigned char **slot) {
  if (*slot)
    mem->free(*slot);
  *slot = nullptr;
}

// A pooled property string goes back to its pool through the releaser, as a
// literal.
void free_link_string(skrib_node_releaser *releaser, skrib_node *node, unsigned char **slot,
                      uint16_t pooled_flag) {
  if (*slot && (node->flags & pooled_flag))
    skrib_pool_run_for(releaser, *slot);
  else if (*slot)
    releaser->mem->free(*slot);
  *slot = nullptr;
}

// The strings of the node's properties, and a document's hold on its
// regions; its data goes with its record. What is freed is left NULL: a
// freed record stays marked in its document's pool (tree/pool.h).
void free_extras(skrib_node_releaser *releaser, skrib_node *node) {
  skrib_mem_allocator *mem = releaser->mem;
  if (node->type == SKRIB_NODE_DOCUMENT) {
    // Documents have no property strings to free here, only their hold on the pool.
    skrib_pool_detach(node);
  } else if (node->type == SKRIB_NODE_TABLE) {
    free_string(mem, &node->as.table.alignments);
  } else if (node->type == SKRIB_NODE_CODE_BLOCK) {
    free_link_string(releaser, node, &node->as.code.fence_info, SKRIB_FLAG_INFO_POOLED);
  } else if (node->type == SKRIB_NODE_HEADING) {
    free_string(mem, &node->as.heading.id);
  } else if (node->type == SKRIB_NODE_FOOTNOTE_DEFINITION ||
             node->type == SKRIB_NODE_FOOTNOTE_REFERENCE) {
    free_string(mem, &node->as.footnote.label);
  } else if (owns_property_strings(node->type)) {
    free_link_string(releaser, node, &node->as.link.url, SKRIB_FLAG_URL_POOLED);
    free_link_string(releaser, node, &node->as.link.title, SKRIB_FLAG_TITLE_POOLED);
  }
}

} // namespace

// Writes nothing: most records it sees hold nothing, and a store would make
// their lines dirty for nothing.
void skrib_node_release_outside(skrib_mem_allocator *mem, skrib_node *node) {
  if (node->data && !(node->flags & (SKRIB_FLAG_LITERAL_POOLED | SKRIB_FLAG_DATA_IN_PARSER)) &&
      !skrib_node_literal_inline(node))
    mem->free(node->data);
  if (!has_extras(node->type))
    return;
  // Two are enough: links, images and custom nodes have up to two strings, the other types at most
  // one. Entries left NULL are skipped by the loop at the end.
  unsigned char *strings[2] = {nullptr, nullptr};
  switch (node->type) {
  case SKRIB_NODE_TABLE:
    strings[0] = node->as.table.alignments;
    break;
  case SKRIB_NODE_CODE_BLOCK:
    if (!(node->flags & SKRIB_FLAG_INFO_POOLED))
      strings[0] = node->as.code.fence_info;
    break;
  case SKRIB_NODE_HEADING:
    strings[0] = node->as.heading.id;
    break;
  case SKRIB_NODE_FOOTNOTE_DEFINITION:
  case SKRIB_NODE_FOOTNOTE_REFERENCE:
    strings[0] = node->as.footnote.label;
    break;
  // A document gets past has_extras, so it needs a case of its own; the default would read its
  // properties as link strings.
  case SKRIB_NODE_DOCUMENT:
    break;
  // Only links, images and the two custom types arrive here: every other type in types_with_extras
  // has a case above.
  default:
    // Pooled ones go with their region.
    if (!(node->flags & SKRIB_FLAG_URL_POOLED))
      strings[0] = node->as.link.url;
    if (!(node->flags & SKRIB_FLAG_TITLE_POOLED))
      strings[1] = node->as.link.title;
  }
  for (unsigned char *string : strings)
    if (string)
      mem->free(string);
}

// True exactly when skrib_node_release_outside would free something for this node. The two repeat
// the same tests on flags and types, so a new string property or pooled flag has to be added to
// both, and to free_extras.
bool skrib_node_holds_outside(const skrib_node *node) {
  if (node->data && !(node->flags & (SKRIB_FLAG_LITERAL_POOLED | SKRIB_FLAG_DATA_IN_PARSER)) &&
      !skrib_node_literal_inline(node))
    return true;
  switch (node->type) {
  case SKRIB_NODE_TABLE:
    return node->as.table.alignments != nullptr;
  case SKRIB_NODE_CODE_BLOCK:
    return node->as.code.fence_info && !(node->flags & SKRIB_FLAG_INFO_POOLED);
  case SKRIB_NODE_HEADING:
    return node->as.heading.id != nullptr;
  case SKRIB_NODE_FOOTNOTE_DEFINITION:
  case SKRIB_NODE_FOOTNOTE_REFERENCE:
    return node->as.footnote.label != nullptr;
  default:
    return owns_property_strings(node->type) &&
           ((node->as.link.url && !(node->flags & SKRIB_FLAG_URL_POOLED)) ||
            (node->as.link.title && !(node->flags & SKRIB_FLAG_TITLE_POOLED)));
  }
}

// Keeps the alignments of the columns that remain and sets new ones to none. Going from 2 to 4
// columns copies 2 bytes and fills 2; going from 4 to 2 copies 2 and fills none. columns must be
// positive, which the public setter checks. A new array is always made, and the old one is freed
// only after the copy.
void skrib_table_set_columns(skrib_node *table, int32_t columns) {
  skrib_mem_allocator *mem = skrib_node_mem(table);
  auto *alignments = static_cast<uint8_t *>(mem->realloc(nullptr, static_cast<size_t>(columns)));
  int32_t kept = table->as.table.columns < columns ? table->as.table.columns : columns;
  // A table with no columns yet may have no array, and memcpy must not be given NULL even for a
  // length of 0.
  if (kept > 0)
    memcpy(alignments, table->as.table.alignments, static_cast<size_t>(kept));
  memset(alignments + kept, SKRIB_ALIGN_NONE, static_cast<size_t>(columns - kept));
  if (table->as.table.alignments)
    mem->free(table->as.table.alignments);
  table->as.table.alignments = alignments;
  table->as.table.columns = columns;
}

skrib_node *skrib_node_new_with_mem(skrib_node_type type, skrib_mem_allocator *mem) {
  skrib_node *node = skrib_node_alloc(mem, type);
  // These two types start with values their setters accept; SKRIB_NO_LIST or a level of 0 would be
  // refused there.
  if (node->type == SKRIB_NODE_LIST)
    node->as.list.list_type = SKRIB_BULLET_LIST;
  else if (node->type == SKRIB_NODE_HEADING)
    node->as.heading.heading_level = 1;
  return node;
}

skrib_node *skrib_node_new(skrib_node_type type) {
  return skrib_node_new_with_mem(type, skrib_get_default_mem_allocator());
}

// Children are spliced into the walk ahead of the remaining siblings, so the
// subtree goes in pre-order with no stack.
namespace {
// Take a root with children A and B, where A has a child C. Releasing the root leads to A; at A,
// C's next is set to B, so the order is root, A, C, B. The node passed in must have no next
// sibling, or the walk would run on into nodes outside the subtree. Only next links are rewritten,
// and only on nodes about to be released.
inline void release_tree(skrib_node_releaser *releaser, skrib_node *node) {
  skrib_node *current = node;
  while (current) {
    // Pooled records lie mostly in the walk's order.
    skrib_pool_look_ahead<0>(current);
    skrib_release_data(releaser, current);
    if (has_extras(current->type))
      free_extras(releaser, current);
    skrib_node *next = current->next;
    // What lies below in scratch goes when the scratch region is reset.
    if (current->first_child && !(current->flags & SKRIB_FLAG_SCRATCH_BELOW)) {
      current->last_child->next = next;
      next = current->first_child;
    }
    // The record goes last in each round: its flags, next and child links are all read above.
    skrib_release_record(releaser, current);
    current = next;
  }
}
} // namespace

void skrib_release_tree(skrib_node_releaser *releaser, skrib_node *node) {
  release_tree(releaser, node);
}

// Frees node and everything below it. Detaching comes first for two reasons: the old parent and
// siblings stop pointing at the node, and its next becomes NULL, which ends the walk in
// release_tree.
void skrib_node_free(skrib_node *node) {
  if (!node)
    return;
  skrib_node_detach(node);
  skrib_mem_allocator *mem = skrib_node_mem(node);
  if (skrib_pool_frees_whole(node)) {
    // The short way, with no walk over the tree. The node's own strings are freed after its pool,
    // and its record last, because skrib_node_release_outside still reads it. The block given back
    // is the one skrib_unpooled_of finds, which holds user_data as well as the node.
    skrib_pool_free_whole(node);
    skrib_node_release_outside(mem, node);
    mem->free(skrib_unpooled_of(node));
    return;
  }
  skrib_node_releaser releaser = skrib_releaser_start(mem);
  release_tree(&releaser, node);
  skrib_releaser_finish(&releaser);
}

// Frees the siblings from first up to but not including stop; a NULL stop means to the end of the
// chain. Children are not visited, so the nodes must have none, which merge.cpp checks before it
// calls this. Nothing is unlinked either: the caller cuts the chain out of its parent first. All
// nodes must share first's allocator, as one releaser serves them all.
void skrib_node_free_chain(skrib_node *first, skrib_node *stop) {
  if (!first || first == stop)
    return;
  skrib_mem_allocator *mem = skrib_node_mem(first);
  skrib_node_releaser releaser = skrib_releaser_start(mem);
  for (skrib_node *current = first; current != stop;) {
    // Read before the record is released, since the link lies in it.
    skrib_node *next = current->next;
    skrib_release_data(&releaser, current);
    if (has_extras(current->type))
      free_extras(&releaser, current);
    skrib_release_record(&releaser, current);
    current = next;
  }
  skrib_releaser_finish(&releaser);
}

skrib_node_type skrib_node_get_type(skrib_node *node) {
  return node ? static_cast<skrib_node_type>(node->type) : SKRIB_NODE_NONE;
}

const char *skrib_node_get_type_string(skrib_node *node) {
  // A NULL node gives "NONE" in capitals, which differs from "none", the first entry of the table.
  if (!node)
    return "NONE";
  if (node->type > max_known_type)
    return "<unknown>";
  return type_names[node->type];
}

// Depends on the order of the enum: the second range runs from table to front matter and so takes
// in rows and cells. Math comes between front matter and the footnote definition, which is why the
// latter is tested alone. A NULL node gives 0.
int skrib_node_is_block(skrib_node *node) {
  return node && ((node->type >= SKRIB_NODE_DOCUMENT && node->type <= SKRIB_NODE_THEMATIC_BREAK) ||
                  (node->type >= SKRIB_NODE_TABLE && node->type <= SKRIB_NODE_FRONT_MATTER) ||
                  node->type == SKRIB_NODE_FOOTNOTE_DEFINITION);
}

// The range from text to image includes custom inlines. Math and footnote references have values
// beyond it and are tested separately.
int skrib_node_is_inline(skrib_node *node) {
  return node && ((node->type >= SKRIB_NODE_TEXT && node->type <= SKRIB_NODE_IMAGE) ||
                  node->type == SKRIB_NODE_MATH || node->type == SKRIB_NODE_FOOTNOTE_REFERENCE);
}

// Differs from skrib_iter_is_leaf in one type: an HTML block is not a leaf here, although the
// iterator gives no exit event for it. The two lists cannot be swapped for each other.
int skrib_node_is_leaf(skrib_node *node) {
  if (!node)
    return 0;
  switch (node->type) {
  case SKRIB_NODE_CODE_BLOCK:
  case SKRIB_NODE_THEMATIC_BREAK:
  case SKRIB_NODE_FRONT_MATTER:
  case SKRIB_NODE_MATH:
  case SKRIB_NODE_FOOTNOTE_REFERENCE:
  case SKRIB_NODE_TEXT:
  case SKRIB_NODE_SOFTBREAK:
  case SKRIB_NODE_LINEBREAK:
  case SKRIB_NODE_CODE:
  case SKRIB_NODE_HTML_INLINE:
    return 1;
  default:
    return 0;
  }
}

skrib_node *skrib_node_next(skrib_node *node) { return node ? node->next : nullptr; }
skrib_node *skrib_node_previous(skrib_node *node) { return node ? node->prev : nullptr; }
skrib_node *skrib_node_parent(skrib_node *node) { return node ? node->parent : nullptr; }
skrib_node *skrib_node_first_child(skrib_node *node) { return node ? node->first_child : nullptr; }
skrib_node *skrib_node_last_child(skrib_node *node) { return node ? node->last_child : nullptr; }

// Where the pointer is kept depends on the record: an unpooled one has a field for it, a pooled
// one leaves it to the pool. The setter makes the same test on the flag, so both look in the same
// place.
void *skrib_node_get_user_data(skrib_node *node) {
  if (!node)
    return nullptr;
  if (node->flags & SKRIB_FLAG_POOLED)
    return skrib_pool_user_data(node);
  return skrib_unpooled_of(node)->user_data;
}

int skrib_node_set_user_data(skrib_node *node, void *user_data) {
  if (!node)
    return 0;
  if (node->flags & SKRIB_FLAG_POOLED)
    skrib_pool_set_user_data(node, user_data);
  else
    skrib_unpooled_of(node)->user_data = user_data;
  return 1;
}

// NULL means the type has no literal, "" that the literal is unset or empty. The pointer is to the
// node's own bytes, so it is good only until the literal is replaced or the node is freed.
const char *skrib_node_get_literal(skrib_node *node) {
  if (!node || !skrib_node_type_has_literal(node->type))
    return nullptr;
  return string_or_empty(node->data);
}

int skrib_node_set_literal(skrib_node *node, const char *content) {
  if (!node || !skrib_node_type_has_literal(node->type))
    return 0;
  size_t length;
  // Copied before the old literal is released, so content may be what skrib_node_get_literal
  // returned for this same node.
  unsigned char *copy = copy_string(skrib_node_mem(node), content, &length);
  skrib_node_release_literal(skrib_node_mem(node), node);
  node->data = copy;
  node->length = static_cast<int32_t>(length);
  if (copy)
    skrib_pool_note_owner(node);
  return 1;
}

int skrib_node_get_heading_level(skrib_node *node) {
  if (!node || node->type != SKRIB_NODE_HEADING)
    return 0;
  return node->as.heading.heading_level;
}

const char *skrib_node_get_heading_id(skrib_node *node) {
  if (!node || node->type != SKRIB_NODE_HEADING)
    return nullptr;
  return string_or_empty(node->as.heading.id);
}

// NULL or "" removes the identifier. It is not compared with those of other headings, so keeping
// it unique is up to the caller. No pooled flag is passed, because give_id also takes identifiers
// from the allocator.
int skrib_node_set_heading_id(skrib_node *node, const char *id) {
  if (!node || node->type != SKRIB_NODE_HEADING)
    return 0;
  replace_string(node, &node->as.heading.id, id);
  return 1;
}

namespace {
bool is_footnote(const skrib_node *node) {
  return node && (node->type == SKRIB_NODE_FOOTNOTE_DEFINITION ||
                  node->type == SKRIB_NODE_FOOTNOTE_REFERENCE);
}
} // namespace

const char *skrib_node_get_footnote_label(skrib_node *node) {
  return is_footnote(node) ? string_or_empty(node->as.footnote.label) : nullptr;
}

int skrib_node_set_footnote_label(skrib_node *node, const char *label) {
  if (!is_footnote(node))
    return 0;
  replace_string(node, &node->as.footnote.label, label);
  return 1;
}

// A stored number of 0 or less reads as 0, the same answer as for a node that is no footnote.
int skrib_node_get_footnote_number(skrib_node *node) {
  return is_footnote(node) && node->as.footnote.number > 0 ? node->as.footnote.number : 0;
}

int skrib_node_set_footnote_number(skrib_node *node, int number) {
  if (!is_footnote(node) || number < 0)
    return 0;
  node->as.footnote.number = number;
  return 1;
}

int skrib_node_get_math_display(skrib_node *node) {
  if (!node || node->type != SKRIB_NODE_MATH)
    return 0;
  return node->as.math.display;
}

int skrib_node_set_math_display(skrib_node *node, int display) {
  if (!node || node->type != SKRIB_NODE_MATH)
    return 0;
  // Any nonzero value is stored as true, so the getter does not give back the number passed in.
  node->as.math.display = display != 0;
  return 1;
}

int skrib_node_set_heading_level(skrib_node *node, int level) {
  if (!node || node->type != SKRIB_NODE_HEADING || level < 1 || level > 6)
    return 0;
  // The range check above limits level to 1 through 6, so the narrowing loses nothing.
  node->as.heading.heading_level = static_cast<int8_t>(level);
  return 1;
}

skrib_list_type skrib_node_get_list_type(skrib_node *node) {
  if (!node || node->type != SKRIB_NODE_LIST)
    return SKRIB_NO_LIST;
  return static_cast<skrib_list_type>(node->as.list.list_type);
}

// SKRIB_NO_LIST is refused: it is the getter's answer for nodes that are not lists, not a state a
// list can be put in.
int skrib_node_set_list_type(skrib_node *node, skrib_list_type type) {
  if (!node || node->type != SKRIB_NODE_LIST ||
      (type != SKRIB_BULLET_LIST && type != SKRIB_ORDERED_LIST))
    return 0;
  node->as.list.list_type = static_cast<uint8_t>(type);
  return 1;
}

skrib_delim_type skrib_node_get_list_delim(skrib_node *node) {
  if (!node || node->type != SKRIB_NODE_LIST)
    return SKRIB_NO_DELIM;
  return static_cast<skrib_delim_type>(node->as.list.list_delim);
}

// SKRIB_NO_DELIM is refused, so a delimiter once set can be changed but not taken away through
// this call.
int skrib_node_set_list_delim(skrib_node *node, skrib_delim_type delim) {
  if (!node || node->type != SKRIB_NODE_LIST ||
      (delim != SKRIB_PERIOD_DELIM && delim != SKRIB_PAREN_DELIM))
    return 0;
  node->as.list.list_delim = static_cast<uint8_t>(delim);
  return 1;
}

// 0 is a valid start as well as the answer for other nodes, so check the type where the difference
// matters.
int skrib_node_get_list_start(skrib_node *node) {
  if (!node || node->type != SKRIB_NODE_LIST)
    return 0;
  return node->as.list.list_start;
}

int skrib_node_set_list_start(skrib_node *node, int start) {
  if (!node || node->type != SKRIB_NODE_LIST || start < 0)
    return 0;
  node->as.list.list_start = start;
  return 1;
}

int skrib_node_get_list_tight(skrib_node *node) {
  if (!node || node->type != SKRIB_NODE_LIST)
    return 0;
  return node->as.list.list_tight;
}

int skrib_node_set_list_tight(skrib_node *node, int tight) {
  if (!node || node->type != SKRIB_NODE_LIST)
    return 0;
  // Only 1 counts as tight; 2 is stored as false, unlike in skrib_node_set_math_display, where any
  // nonzero value is true.
  node->as.list.list_tight = tight == 1;
  return 1;
}

const char *skrib_node_get_fence_info(skrib_node *node) {
  if (!node || node->type != SKRIB_NODE_CODE_BLOCK)
    return nullptr;
  return string_or_empty(node->as.code.fence_info);
}

int skrib_node_set_fence_info(skrib_node *node, const char *info) {
  if (!node || node->type != SKRIB_NODE_CODE_BLOCK)
    return 0;
  // The flag is passed because the current info string may lie in the pool. replace_string then
  // gives it back there and clears the flag, since the new string comes from the allocator.
  replace_string(node, &node->as.code.fence_info, info, SKRIB_FLAG_INFO_POOLED);
  return 1;
}

const char *skrib_node_get_url(skrib_node *node) {
  if (!node || !is_link_or_image(node))
    return nullptr;
  return string_or_empty(node->as.link.url);
}

// Links and images keep their destination in the same field. The string is stored as given, with
// no check of its scheme.
int skrib_node_set_url(skrib_node *node, const char *url) {
  if (!node || !is_link_or_image(node))
    return 0;
  replace_string(node, &node->as.link.url, url, SKRIB_FLAG_URL_POOLED);
  return 1;
}

const char *skrib_node_get_title(skrib_node *node) {
  if (!node || !is_link_or_image(node))
    return nullptr;
  return string_or_empty(node->as.link.title);
}

int skrib_node_set_title(skrib_node *node, const char *title) {
  if (!node || !is_link_or_image(node))
    return 0;
  replace_string(node, &node->as.link.title, title, SKRIB_FLAG_TITLE_POOLED);
  return 1;
}

const char *skrib_node_get_on_enter(skrib_node *node) {
  if (!node || !is_custom(node))
    return nullptr;
  return string_or_empty(node->as.custom.on_enter);
}

// Works on both custom types, block and inline. With no pooled flag passed, the old string always
// goes back to the allocator.
int skrib_node_set_on_enter(skrib_node *node, const char *on_enter) {
  if (!node || !is_custom(node))
    return 0;
  replace_string(node, &node->as.custom.on_enter, on_enter);
  return 1;
}

const char *skrib_node_get_on_exit(skrib_node *node) {
  if (!node || !is_custom(node))
    return nullptr;
  return string_or_empty(node->as.custom.on_exit);
}

int skrib_node_set_on_exit(skrib_node *node, const char *on_exit) {
  if (!node || !is_custom(node))
    return 0;
  replace_string(node, &node->as.custom.on_exit, on_exit);
  return 1;
}

int skrib_node_get_table_columns(skrib_node *table) {
  if (!table || table->type != SKRIB_NODE_TABLE)
    return 0;
  return table->as.table.columns;
}

// Changes only the table node: rows and cells stay as they are. Alignments of the columns that
// remain are kept. The lower bound of 1 gives skrib_table_set_columns the positive count it needs.
int skrib_node_set_table_columns(skrib_node *table, int columns) {
  if (!table || table->type != SKRIB_NODE_TABLE || columns < 1 || columns > max_table_columns)
    return 0;
  skrib_table_set_columns(table, columns);
  return 1;
}

// The column test also covers a table with no columns set: every index is then too large, and the
// array, possibly NULL, is not touched.
skrib_align skrib_node_get_table_alignment(skrib_node *table, int column) {
  if (!table || table->type != SKRIB_NODE_TABLE || column < 0 || column >= table->as.table.columns)
    return SKRIB_ALIGN_NONE;
  return static_cast<skrib_align>(table->as.table.alignments[column]);
}

// Columns have to be set first, since an index at or past the count is refused. The test on align
// takes SKRIB_ALIGN_NONE and SKRIB_ALIGN_RIGHT to be the lowest and highest values of the enum.
int skrib_node_set_table_alignment(skrib_node *table, int column, skrib_align align) {
  if (!table || table->type != SKRIB_NODE_TABLE || column < 0 ||
      column >= table->as.table.columns || align < SKRIB_ALIGN_NONE || align > SKRIB_ALIGN_RIGHT)
    return 0;
  table->as.table.alignments[column] = static_cast<uint8_t>(align);
  return 1;
}

int skrib_node_get_table_row_header(skrib_node *row) {
  if (!row || row->type != SKRIB_NODE_TABLE_ROW)
    return 0;
  return row->as.table_row.is_header;
}

int skrib_node_set_table_row_header(skrib_node *row, int header) {
  if (!row || row->type != SKRIB_NODE_TABLE_ROW)
    return 0;
  row->as.table_row.is_header = header != 0;
  return 1;
}

// Items keep their task state in the as.list part of the record. The type test limits this to
// items, so a list node gives SKRIB_TASK_NONE.
skrib_task_state skrib_node_get_task_state(skrib_node *item) {
  if (!item || item->type != SKRIB_NODE_ITEM)
    return SKRIB_TASK_NONE;
  return static_cast<skrib_task_state>(item->as.list.task_state);
}

// Setting SKRIB_TASK_NONE is allowed and takes the task state off the item. Any value between it
// and SKRIB_TASK_CHECKED is accepted.
int skrib_node_set_task_state(skrib_node *item, skrib_task_state state) {
  if (!item || item->type != SKRIB_NODE_ITEM || state < SKRIB_TASK_NONE ||
      state > SKRIB_TASK_CHECKED)
    return 0;
  item->as.list.task_state = static_cast<uint8_t>(state);
  return 1;
}

int skrib_node_get_start_line(skrib_node *node) { return node ? node->start_line : 0; }
int skrib_node_get_start_column(skrib_node *node) { return node ? node->start_column : 0; }
int skrib_node_get_end_line(skrib_node *node) { return node ? node->end_line : 0; }
// When text nodes are merged, the first one takes over the end column of the last sibling merged
// into it.
int skrib_node_get_end_column(skrib_node *node) { return node ? node->end_column : 0; }
