// Front matter: lines held back from the block phase until the closing line
// shows whether they are front matter or ordinary Markdown.
#pragma once

#include "parser.h"

// Parser states while front matter may still be underway.
enum : uint8_t {
  SKRIB_FRONT_MATTER_NONE = 0,   // option off, or decided
  SKRIB_FRONT_MATTER_FIRST = 1,  // the first line has not come yet
  SKRIB_FRONT_MATTER_GATHER = 2, // opened; lines are held until a closing line
};

// Offers a line (without its ending) to the front matter. True when the line
// was held or closed the front matter; false when the block phase takes it.
bool skrib_front_matter_take_line(skrib_parser *parser, const unsigned char *bytes, int32_t length);

// At the end of the input: front matter that never closed is none, and its
// held lines go through the block phase as if the option were off.
void skrib_front_matter_give_up(skrib_parser *parser);
