// The character rules of heading identifiers.
#pragma once

#include <cstdint>

#include "strbuf.h"

// Appends the identifier form of text: each code point lower-cased by its
// simple lowercase mapping; U+0020 written as '-'; letters, marks, numbers,
// '-' and '_' kept; everything else (invalid UTF-8 included) dropped.
void skrib_append_heading_id_chars(skrib_strbuf *out, const unsigned char *text, int32_t len);
