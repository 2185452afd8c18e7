// Fixed recognizers. Each sees bytes that end in a 0 byte, never reads past
// it, and returns the match length (0 for no match) unless said otherwise.
#pragma once

#include <cstdint>

#include "../foundation/strbuf.h"

using skrib_scanner = int32_t (*)(const unsigned char *p);

// Runs scanner on slice from offset with a temporary 0 byte after the slice.
// 0 without calling it for a NULL slice or an offset past the slice.
int32_t skrib_scan_at(skrib_scanner scanner, skrib_slice slice, int32_t offset);

// Block scanners.
int32_t skrib_scan_atx_heading_start(const unsigned char *p);
int32_t skrib_scan_setext_underline(const unsigned char *p);   // level 1 or 2
int32_t skrib_scan_open_code_fence(const unsigned char *p);    // fence run length
int32_t skrib_scan_close_code_fence(const unsigned char *p);   // fence run length
int32_t skrib_scan_html_block_start(const unsigned char *p);   // kind 1..6
int32_t skrib_scan_html_block_start_7(const unsigned char *p); // 7

// URL scanners.
int32_t skrib_scan_scheme(const unsigned char *p);     // scheme plus colon, or 0
int32_t skrib_scan_unsafe_url(const unsigned char *p); // nonzero when unsafe

// End conditions of HTML block kinds 1..5, indexed by kind (entry 0 unused).
extern const skrib_scanner skrib_html_block_end_scanners[6];

// Inline recognizers.
int32_t skrib_scan_uri_autolink(const unsigned char *p);
int32_t skrib_scan_email_autolink(const unsigned char *p);
int32_t skrib_scan_html_tag(const unsigned char *p);
int32_t skrib_scan_comment_body(const unsigned char *p);
int32_t skrib_scan_pi_body(const unsigned char *p);
int32_t skrib_scan_declaration_body(const unsigned char *p);
int32_t skrib_scan_cdata_body(const unsigned char *p);
int32_t skrib_scan_link_title(const unsigned char *p);
int32_t skrib_scan_whitespace_run(const unsigned char *p);
