// The heads and feet of complete documents, for the whole-tree functions
// and for output written block by block.
#pragma once

#include "../foundation/strbuf.h"
#include "../tree/node.h"

// The first heading's text under root on one line, from root's allocator;
// NULL when there is no heading.
char *skrib_heading_title(skrib_node *root);
// What comes before the body of format (a skrib_format; nothing for the
// formats without one). section and date are the man page's.
void skrib_standalone_head(skrib_strbuf *out, int format, const char *title, const char *css_url,
                           const char *section, const char *date);
// What comes after the body.
const char *skrib_standalone_foot(int format);
