// Task list items: the block phase's hook for the task list extension.
#pragma once

#include "parser.h"

// When paragraph, about to close with its text in parser->content, is the
// first block of a list item and starts with a task marker ("[ ]", "[x]" or
// "[X]" before a space, a tab or the line end), marks the item and drops the
// marker and the blanks or the one line ending after it from the text.
void skrib_tasklist_take_marker_at(skrib_parser *parser, skrib_node *paragraph);

// The same, refusing at once the paragraphs that start with no marker's
// brackets: most that start with '[' start with a link.
inline void skrib_tasklist_take_marker(skrib_parser *parser, skrib_node *paragraph) {
  const unsigned char *s = parser->content.data;
  if (parser->content.length >= 3 && s[0] == '[' && s[2] == ']')
    skrib_tasklist_take_marker_at(parser, paragraph);
}
