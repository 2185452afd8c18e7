// The tag filter: raw HTML with the tags that change how a browser reads
// what follows (title, textarea, style, xmp, iframe, noembed, noframes,
// script, plaintext) defused by writing their '<' as "&lt;".
#pragma once

#include <cstdint>

#include "../foundation/strbuf.h"

void skrib_put_filtered_html(skrib_strbuf *out, const unsigned char *html, int32_t length);
