// HTML and URL escaping, and character-reference decoding.
#pragma once

#include <cstdint>

#include "strbuf.h"

int skrib_escape_href(skrib_strbuf *out, const unsigned char *src, int32_t len);
int skrib_escape_html(skrib_strbuf *out, const unsigned char *src, int32_t len, int secure);
// skrib_escape_html without the secure flag.
void skrib_escape_html_text(skrib_strbuf *out, const unsigned char *src, int32_t len);
// The same for len < 16 where 16 bytes can be read at src (a literal kept
// inside its node's record): one vector covers the whole text.
void skrib_escape_html_short(skrib_strbuf *out, const unsigned char *src, int32_t len);
// src is what follows an '&'. Returns the bytes that form the reference, up
// to and including its ';', or 0 (and appends nothing).
int32_t skrib_unescape_entity(skrib_strbuf *out, const unsigned char *src, int32_t len);
// Returns 0 without appending when len > 0 and src holds no '&'.
int skrib_unescape_html(skrib_strbuf *out, const unsigned char *src, int32_t len);
void skrib_unescape_html_or_copy(skrib_strbuf *out, const unsigned char *src, int32_t len);
// Backslash escapes and character references taken in one left-to-right
// pass, as in text: an escaped "&" starts no reference.
void skrib_unescape_escapes_and_entities(skrib_strbuf *out, const unsigned char *src, int32_t len);
