// Pipe tables: the block phase's hooks for the table extension.
#pragma once

#include "parser.h"

// On a line below an open paragraph: when the line is a delimiter row whose
// cells match the paragraph's last line, that line leaves the paragraph
// (which is closed, or dropped when nothing else remains) and a table opens
// in the paragraph's place with it as the header row. The line is used up.
// Returns the table, or NULL with nothing changed.
skrib_node *skrib_table_try_start(skrib_parser *parser, skrib_node *paragraph);

// Adds the rest of the current line as a body row of table. False when the
// table has run out of room for the empty cells it pads short rows with:
// the line is then no row and the caller ends the table.
bool skrib_table_add_row(skrib_parser *parser, skrib_node *table);
