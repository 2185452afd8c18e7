// Every scanner runs through skrib_scan_at on a heap buffer sized exactly to
// the slice plus its end byte, so a read past the temporary 0 byte shows up
// under the sanitizers, and a byte not put back shows up here.
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanners/scanners.h"

namespace {

struct Case {
  std::string input;
  int32_t want;
};

constexpr unsigned char after_slice = 'Z';

int32_t run(skrib_scanner scanner, const std::string &input, int32_t offset = 0) {
  auto n = static_cast<int32_t>(input.size());
  auto buf = std::make_unique<unsigned char[]>(input.size() + 1);
  memcpy(buf.get(), input.data(), input.size());
  buf[n] = after_slice;
  int32_t got = skrib_scan_at(scanner, skrib_slice{buf.get(), n}, offset);
  EXPECT_EQ(buf[n], after_slice) << "byte after the slice not restored";
  return got;
}

std::string shown(const std::string &s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else if (c < 0x20 || c >= 0x7f)
      out += "\\x" + std::to_string(c);
    else
      out += static_cast<char>(c);
  }
  return out;
}

void expect_cases(skrib_scanner scanner, const std::vector<Case> &cases) {
  for (const Case &c : cases)
    EXPECT_EQ(run(scanner, c.input), c.want) << "input \"" << shown(c.input) << "\"";
}

// Records what the scanner was handed.
int probe_calls = 0;
int probe_first_byte = -1;
int32_t probe(const unsigned char *p) {
  probe_calls++;
  probe_first_byte = p[0];
  return 42;
}

TEST(ScanAt, OffsetAtLengthSeesEmptyStringAndPastLengthIsNotCalled) {
  probe_calls = 0;
  EXPECT_EQ(run(probe, "abc", 3), 42);
  EXPECT_EQ(probe_calls, 1);
  EXPECT_EQ(probe_first_byte, 0);

  EXPECT_EQ(run(probe, "abc", 4), 0);
  EXPECT_EQ(probe_calls, 1);

  EXPECT_EQ(skrib_scan_at(probe, skrib_slice{nullptr, 0}, 0), 0);
  EXPECT_EQ(probe_calls, 1);

  EXPECT_EQ(run(skrib_scan_atx_heading_start, "# x", 3), 0);
}

TEST(ScanAt, SliceEndHidesTheRestOfTheBuffer) {
  unsigned char buf[] = "xx# foo";
  // "#" alone is no heading; with the buffer's own space it would be.
  EXPECT_EQ(skrib_scan_at(skrib_scan_atx_heading_start, skrib_slice{buf, 3}, 2), 0);
  EXPECT_EQ(buf[3], ' ');
  EXPECT_EQ(skrib_scan_at(skrib_scan_atx_heading_start, skrib_slice{buf, 7}, 2), 2);
  EXPECT_STREQ(reinterpret_cast<char *>(buf), "xx# foo");
}

TEST(Scanners, AllGiveZeroOnEmptyInput) {
  skrib_scanner all[] = {
      skrib_scan_atx_heading_start,
      skrib_scan_setext_underline,
      skrib_scan_open_code_fence,
      skrib_scan_close_code_fence,
      skrib_scan_html_block_start,
      skrib_scan_html_block_start_7,
      skrib_scan_scheme,
      skrib_scan_unsafe_url,
      skrib_scan_uri_autolink,
      skrib_scan_email_autolink,
      skrib_scan_html_tag,
      skrib_scan_comment_body,
      skrib_scan_pi_body,
      skrib_scan_declaration_body,
      skrib_scan_cdata_body,
      skrib_scan_link_title,
      skrib_scan_whitespace_run,
      skrib_html_block_end_scanners[1],
      skrib_html_block_end_scanners[2],
      skrib_html_block_end_scanners[3],
      skrib_html_block_end_scanners[4],
      skrib_html_block_end_scanners[5],
  };
  for (size_t i = 0; i < std::size(all); i++)
    EXPECT_EQ(run(all[i], ""), 0) << "scanner #" << i;
}

TEST(BlockScanners, AtxHeadingStart) {
  expect_cases(skrib_scan_atx_heading_start, {
                                                 {"# foo", 2},
                                                 {"##  \t x", 6},
                                                 {"###\n", 4},
                                                 {"#\n", 2},
                                                 {"#\r\n", 2},
                                                 {"# \n", 2},
                                                 {"###### x", 7},
                                                 {"####### x", 0},
                                                 {"#foo", 0},
                                                 {"#", 0},
                                                 {"##", 0},
                                                 {" # x", 0},
                                             });
}

TEST(BlockScanners, SetextUnderline) {
  expect_cases(skrib_scan_setext_underline, {
                                                {"===\n", 1},
                                                {"=\n", 1},
                                                {"---  \t\n", 2},
                                                {"--\r", 2},
                                                {"= =\n", 0},
                                                {"=-\n", 0},
                                                {"---x\n", 0},
                                                {"===", 0},
                                                {"*\n", 0},
                                            });
}

TEST(BlockScanners, OpenCodeFence) {
  expect_cases(skrib_scan_open_code_fence, {
                                               {"```\n", 3},
                                               {"````x\n", 4},
                                               {"```rust {a}\r", 3},
                                               {"``` `\n", 0},
                                               {"``\n", 0},
                                               {"~~~ a~`\n", 3},
                                               {"~~~~~\n", 5},
                                               {"```", 0},
                                               {"~~~ info", 0},
                                               {"`~`\n", 0},
                                           });
}

TEST(BlockScanners, CloseCodeFence) {
  expect_cases(skrib_scan_close_code_fence, {
                                                {"~~~~  \t\n", 4},
                                                {"```\n", 3},
                                                {"`````\r", 5},
                                                {"``` x\n", 0},
                                                {"```~\n", 0},
                                                {"~~\n", 0},
                                                {"````", 0},
                                            });
}

TEST(BlockScanners, HtmlBlockStartKinds) {
  expect_cases(skrib_scan_html_block_start, {
                                                {"<script\n", 1},
                                                {"<SCRIPT>", 1},
                                                {"<textarea x", 1},
                                                {"<Style\t", 1},
                                                {"<pre>", 1},
                                                {"<script/>", 0},
                                                {"<pre/>", 0},
                                                {"</pre>", 0},
                                                {"<scripts>", 0},
                                                {"<!--", 2},
                                                {"<!-- x", 2},
                                                {"<!-", 0},
                                                {"<?php", 3},
                                                {"<?", 3},
                                                {"<!doctype html>", 4},
                                                {"<!X", 4},
                                                {"<!", 0},
                                                {"<![cdata[", 5},
                                                {"<![CDATA[x", 5},
                                                {"<![CDATA", 0},
                                                {"<![CDAT[", 0},
                                                {"<DIV>", 6},
                                                {"<Div class=x>", 6},
                                                {"</h6>", 6},
                                                {"<div/>", 6},
                                                {"</ul\n", 6},
                                                {"<div", 0},
                                                {"<div/x", 0},
                                                {"<h7>", 0},
                                                {"<h1x>", 0},
                                                {"<divx>", 0},
                                                {"<blockquotes>", 0},
                                                {"<span>", 0},
                                                {"< div>", 0},
                                                {"<", 0},
                                                {"div>", 0},
                                            });
}

TEST(BlockScanners, HtmlBlockStartKnowsEveryBlockTagName) {
  const char *names[] = {
      "address", "article",  "aside",   "base",     "basefont", "blockquote", "body",
      "caption", "center",   "col",     "colgroup", "dd",       "details",    "dialog",
      "dir",     "div",      "dl",      "dt",       "fieldset", "figcaption", "figure",
      "footer",  "form",     "frame",   "frameset", "h1",       "h2",         "h3",
      "h4",      "h5",       "h6",      "head",     "header",   "hr",         "html",
      "iframe",  "legend",   "li",      "link",     "main",     "menu",       "menuitem",
      "nav",     "noframes", "ol",      "optgroup", "option",   "p",          "param",
      "search",  "section",  "summary", "table",    "tbody",    "td",         "tfoot",
      "th",      "thead",    "title",   "tr",       "track",    "ul",
  };
  for (std::string name : names) {
    std::string upper = name;
    for (char &c : upper)
      c = static_cast<char>(toupper(c));
    EXPECT_EQ(run(skrib_scan_html_block_start, "<" + name + ">"), 6) << name;
    EXPECT_EQ(run(skrib_scan_html_block_start, "</" + upper + " "), 6) << name;
    // A longer or shorter name is a different tag.
    EXPECT_EQ(run(skrib_scan_html_block_start, "<" + name + "q>"), 0) << name;
  }
  for (std::string near_miss : {"h0", "menuite", "dia", "tabl", "sectio", "i", "d", "a", "lis"}) {
    EXPECT_EQ(run(skrib_scan_html_block_start, "<" + near_miss + ">"), 0) << near_miss;
  }
}

TEST(BlockScanners, HtmlBlockStart7) {
  expect_cases(skrib_scan_html_block_start_7, {
                                                  {"<a b='c'/>\n", 7},
                                                  {"</a  >\n", 7},
                                                  {"<a>  \t\n", 7},
                                                  {"<span>\n", 7},
                                                  {"</pre>\n", 7},
                                                  {"<x-1 data-a=\"1 2\" b c = d :e _f.g-h/>\r", 7},
                                                  {"<a b=c/>\n", 7},
                                                  {"<a / >\n", 0},
                                                  {"<1a>\n", 0},
                                                  {"</a x>\n", 0},
                                                  {"<a b=`>\n", 0},
                                                  {"<a> x\n", 0},
                                                  {"<a>", 0},
                                                  {"<a b='c'd>\n", 0},
                                                  {"<a =x>\n", 0},
                                                  {"<a b=>\n", 0},
                                                  {"<a b=\"c>\n", 0},
                                                  {"<>\n", 0},
                                              });
}

TEST(BlockScanners, HtmlBlockEndsAtLastMarkerBeforeLineFeed) {
  struct KindCase {
    int kind;
    std::string input;
    int32_t want;
  };
  const KindCase cases[] = {
      {1, "</script>", 9},
      {1, "x</SCRIPT>y", 10},
      {1, "</pre>a</Style>b\n", 15},
      {1, "</textarea>", 11},
      {1, "a</pre>\n</pre>", 7},
      {1, "</scrip>", 0},
      {1, "</ pre>", 0},
      {1, "<pre>", 0},
      {2, "a-->b-->c", 8},
      {2, "-->", 3},
      {2, "--->", 4},
      {2, "a-->\r-->", 8},
      {2, "->", 0},
      {2, "-- >", 0},
      {2, "x\n-->", 0},
      {3, "?>", 2},
      {3, "a?>b?>", 6},
      {3, "? >", 0},
      {4, ">", 1},
      {4, "a>b>c\n>", 4},
      {4, "abc", 0},
      {5, "]]>", 3},
      {5, "x]]>y]]>z", 8},
      {5, "]>", 0},
      {5, "] ]>", 0},
  };
  for (const KindCase &c : cases)
    EXPECT_EQ(run(skrib_html_block_end_scanners[c.kind], c.input), c.want)
        << "kind " << c.kind << " input \"" << shown(c.input) << "\"";
}

TEST(InlineScanners, UriAutolink) {
  std::string s32(32, 'a'), s33(33, 'a');
  expect_cases(skrib_scan_uri_autolink, {
                                            {"ab:>", 4},
                                            {"http://x.org/a?b>", 17},
                                            {"a+b.c-D9:x>", 11},
                                            {s32 + ":x>", 35},
                                            {s33 + ":x>", 0},
                                            {"a:x>", 0},
                                            {"a_b:x>", 0},
                                            {"1ab:x>", 0},
                                            {"http://\xc3\xa9\xff>", 11},
                                            {"http://a b>", 0},
                                            {"http://a<b>", 0},
                                            {"http://a\x01>", 0},
                                            {"http://x", 0},
                                            {"http>", 0},
                                        });
}

TEST(InlineScanners, EmailAutolink) {
  std::string l63(63, 'a'), l64(64, 'a');
  expect_cases(skrib_scan_email_autolink, {
                                              {"foo@bar.example>", 16},
                                              {"a@b>", 4},
                                              {"a.b+c!#$%&'*/=?^_`{|}~-@x-y.z9>", 31},
                                              {"x@" + l63 + ".c>", 68},
                                              {"x@" + l64 + ".c>", 0},
                                              {"x@c." + l64 + ">", 0},
                                              {"@x>", 0},
                                              {"a@b..c>", 0},
                                              {"a@b.>", 0},
                                              {"a@b-.c>", 0},
                                              {"a@b-c->", 0},
                                              {"a@-b>", 0},
                                              {"a@b_c>", 0},
                                              {"a b@c>", 0},
                                              {"a@b", 0},
                                          });
}

TEST(InlineScanners, HtmlTag) {
  expect_cases(skrib_scan_html_tag, {
                                        {"a>", 2},
                                        {"a/>", 3},
                                        {"a-1 >", 5},
                                        {"a b=c/>", 7},
                                        {"a\nb='c'\r\n>", 10},
                                        {"a b c=d e = 'f' g=\"h>i\">", 24},
                                        {"a :x _y.z-w>", 12},
                                        {"/a>", 3},
                                        {"/a \n>", 5},
                                        {"1a>", 0},
                                        {"/a x>", 0},
                                        {"/1>", 0},
                                        {"a b=c`d>", 0},
                                        {"a b='c'd>", 0},
                                        {"a b=>", 0},
                                        {"a b=\"c>", 0},
                                        {"a/ >", 0},
                                        {"a -x>", 0},
                                        {"a", 0},
                                        {"a b='", 0},
                                    });
}

TEST(InlineScanners, CommentBody) {
  expect_cases(skrib_scan_comment_body, {
                                            {"-- x -->", 8},
                                            {"-- a - b -- c -->", 17},
                                            {"---->", 5},
                                            // The body is anything without "-->".
                                            {"-- x --->", 9},
                                            {"-- x ---->", 10},
                                            {"-- a --- b -->", 14},
                                            {"-- x -- -->", 11},
                                            {"-- x", 0},
                                            {"-- x -", 0},
                                            {"-- x --", 0},
                                            {"x-->", 0},
                                            {"- x -->", 0},
                                        });
}

TEST(InlineScanners, PiBody) {
  expect_cases(skrib_scan_pi_body, {
                                       {"x?>", 1},
                                       {"?>", 0},
                                       {"a?b?>c?>", 3},
                                       // The body ends at the first "?>".
                                       {"a?"
                                        "?>",
                                        2},
                                       {"a?\?\?>", 3},
                                       {"?\?>", 1},
                                       {"abc", 3},
                                       {"a?", 2},
                                   });
}

TEST(InlineScanners, DeclarationBody) {
  expect_cases(skrib_scan_declaration_body, {
                                                {"DOCTYPE html>", 12},
                                                {"x", 1},
                                                {"x\ny>z>", 3},
                                                {"1x>", 0},
                                                {">", 0},
                                            });
}

TEST(InlineScanners, CdataBody) {
  expect_cases(skrib_scan_cdata_body, {
                                          {"cdata[x]]>", 7},
                                          {"CdAtA[]]>", 6},
                                          {"CDATA[a]b]]>", 9},
                                          // The body ends at the first "]]>".
                                          {"CDATA[x]]]>", 8},
                                          {"CDATA[]]]]>", 8},
                                          {"CDATA[a]]b]]>", 10},
                                          {"CDATA[x]", 8},
                                          {"CDATA[x]]", 9},
                                          {"CDATA x", 0},
                                          {"CDAT[x]]>", 0},
                                      });
}

TEST(InlineScanners, LinkTitleEndsAtFirstUnescapedCloser) {
  expect_cases(skrib_scan_link_title, {
                                          {"\"\"", 2},
                                          {"''", 2},
                                          {"()", 2},
                                          // An escaped backslash escapes nothing after it.
                                          {"\"a\\\\\"b\"", 5},
                                          {"\"a\\\\\\\"b\"", 8},
                                          {"'a\\\\'b'", 5},
                                          {"(a\\\\)b)", 5},
                                          {"(a\\\\(b)", 0},
                                          {"\"a\\\\\"", 5},
                                          {"\"a\\\"b\" c", 6},
                                          {"\"a\" b \"", 3},
                                          {"'it\\'s'", 7},
                                          {"'a\"b'", 5},
                                          {"\"a\nb\"", 5},
                                          {"(a(b)", 0},
                                          {"(a)b)", 3},
                                          {"(a\\)b)", 6},
                                          {"(a\\(b)", 6},
                                          {"\"abc", 0},
                                          {"x\"a\"", 0},
                                      });
}

TEST(InlineScanners, WhitespaceRun) {
  expect_cases(skrib_scan_whitespace_run, {
                                              {" \t\n\v\f\rx", 6},
                                              {"x ", 0},
                                              {"  ", 2},
                                          });
}

TEST(UrlScanners, Scheme) {
  std::string s32(32, 'z'), s33(33, 'z');
  expect_cases(skrib_scan_scheme, {
                                      {"ftp://x", 4},
                                      {"a+b.c-d:", 8},
                                      {"mailto:", 7},
                                      {s32 + ":", 33},
                                      {s33 + ":", 0},
                                      {"c:", 0},
                                      {"1abc:", 0},
                                      {"ftp", 0},
                                      {"a_b:", 0},
                                  });
}

TEST(UrlScanners, UnsafeUrl) {
  expect_cases(skrib_scan_unsafe_url, {
                                          {"JavaScript:alert(1)", 11},
                                          {"VBSCRIPT:x", 9},
                                          {"File:///etc", 5},
                                          {"data:text/html,x", 5},
                                          {"data:", 5},
                                          {"DATA:IMAGE/PNG;base64,AAAA", 0},
                                          {"data:image/gif", 0},
                                          {"data:image/jpeg", 0},
                                          {"data:image/webpx", 0},
                                          {"data:image/svg+xml,x", 5},
                                          {"data:image/pn", 5},
                                          {"javascript", 0},
                                          {"javascript;", 0},
                                          {"ftp://x", 0},
                                          {" javascript:", 0},
                                      });
}

} // namespace
