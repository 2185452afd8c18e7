// Extended autolinks and the tag filter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "skrib.h"

namespace {

std::string html(const std::string &md, int options = SKRIB_OPT_AUTOLINK) {
  char *out = skrib_markdown_to_html(md.data(), md.size(), options);
  std::string s = out ? out : "";
  free(out);
  return s;
}

std::string para(const std::string &inner) { return "<p>" + inner + "</p>\n"; }

TEST(ExtendedAutolinks, WhereTheyStartAndEnd) {
  struct Case {
    const char *md;
    std::string inner;
  } cases[] = {
      {"(www.x.org)", "(<a href=\"http://www.x.org\">www.x.org</a>)"},
      {"a\twww.x.org", "a\t<a href=\"http://www.x.org\">www.x.org</a>"},
      {"www.x.org/a?!.,:", "<a href=\"http://www.x.org/a\">www.x.org/a</a>?!.,:"},
      {"www.x.org/a&amp;", "<a href=\"http://www.x.org/a\">www.x.org/a</a>&amp;"},
      {"www.x.org/a\"b", "<a href=\"http://www.x.org/a%22b\">www.x.org/a&quot;b</a>"},
      {"https://x.org/p*q*", "<a href=\"https://x.org/p*q\">https://x.org/p*q</a>*"},
      // No domain of two segments, a refused one, a scheme in capitals.
      {"www.x and http://x/y", "www.x and http://x/y"},
      {"http://b.org_", "http://b.org_"},
      {"HTTP://x.org", "HTTP://x.org"},
      // Escaped delimiters are text: no word starts after them.
      {"\\_www.x.org", "_www.x.org"},
      // Not inside brackets, code or raw HTML.
      {"[www.x.org", "[www.x.org"},
      {"`http://x.org`", "<code>http://x.org</code>"},
      {"x <a href=\"www.x.org\">", "x <a href=\"www.x.org\">"},
      // Emails: the whole local part starts a word; the domain's end is
      // judged where the address ends.
      {"mail me@x.org.", "mail <a href=\"mailto:me@x.org\">me@x.org</a>."},
      {"me@x.o-", "me@x.o-"},
      {"me@x.o-.", "me@x.o-."},
      {"me@x.o_..", "me@x.o_.."},
      {"me@x", "me@x"},
      {"a+b.c@d.e", "<a href=\"mailto:a+b.c@d.e\">a+b.c@d.e</a>"},
      {"+a_b@c.d -x@y.z .q@r.s", "<a href=\"mailto:+a_b@c.d\">+a_b@c.d</a> "
                                 "<a href=\"mailto:-x@y.z\">-x@y.z</a> "
                                 "<a href=\"mailto:.q@r.s\">.q@r.s</a>"},
      // Never the tail of a local part that starts no word.
      {"x>a_b@c.d \"x+y_z@c.d", "x&gt;a_b@c.d &quot;x+y_z@c.d"},
      // A leading '_' stays out of the address, as emphasis it may open.
      {"_me@x.org, x_", "<em><a href=\"mailto:me@x.org\">me@x.org</a>, x</em>"},
      {"_a_b@c.d", "_<a href=\"mailto:a_b@c.d\">a_b@c.d</a>"},
      // A refused candidate leaves the search going: a www. that is an
      // email, an email that is none, marks that start nothing.
      {"www.x@y.org", "<a href=\"mailto:www.x@y.org\">www.x@y.org</a>"},
      {"a@ http://x.org", "a@ <a href=\"http://x.org\">http://x.org</a>"},
      {":/ ww https://x.org", ":/ ww <a href=\"https://x.org\">https://x.org</a>"},
      {"x@y.org www.a.org",
       "<a href=\"mailto:x@y.org\">x@y.org</a> <a href=\"http://www.a.org\">www.a.org</a>"},
      {"http://x.org@y.org", "<a href=\"http://x.org@y.org\">http://x.org@y.org</a>"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(html(c.md, SKRIB_OPT_AUTOLINK | SKRIB_OPT_RAW_HTML), para(c.inner)) << c.md;
  EXPECT_EQ(html("www.x.org me@x.org", SKRIB_OPT_DEFAULT), para("www.x.org me@x.org"));
}

// The search for links reads whole vectors and ends with one that overlaps
// bytes already seen: a link is found wherever it lies in a block longer
// than two vectors of the widest kind.
TEST(ExtendedAutolinks, FoundAtEveryOffset) {
  struct Form {
    const char *text;
    const char *url;
  } forms[] = {{"www.x.org", "http://www.x.org"},
               {"http://x.org", "http://x.org"},
               {"https://x.org", "https://x.org"},
               {"me@x.org", "mailto:me@x.org"}};
  for (const Form &f : forms)
    for (int pad = 0; pad < 72; pad++) {
      const std::string before = pad > 0 ? std::string(static_cast<size_t>(pad), 'a') + " " : "";
      std::string after(static_cast<size_t>(73 - pad), 'b');
      after[0] = ' ';
      const std::string link = std::string("<a href=\"") + f.url + "\">" + f.text + "</a>";
      EXPECT_EQ(html(before + f.text + after), para(before + link + after)) << f.text << pad;
    }
}

TEST(ExtendedAutolinks, AreLinkNodesWithPositions) {
  const std::string md = "see www.x.org\n";
  skrib_node *doc = skrib_parse_document(md.data(), md.size(), SKRIB_OPT_AUTOLINK);
  skrib_node *link = skrib_node_next(skrib_node_first_child(skrib_node_first_child(doc)));
  ASSERT_EQ(skrib_node_get_type(link), SKRIB_NODE_LINK);
  EXPECT_STREQ(skrib_node_get_url(link), "http://www.x.org");
  EXPECT_STREQ(skrib_node_get_title(link), "");
  EXPECT_EQ(skrib_node_get_start_column(link), 5);
  EXPECT_EQ(skrib_node_get_end_column(link), 13);
  skrib_node_free(doc);
}

TEST(ExtendedAutolinks, CommonMarkRoundTrip) {
  const std::string md = "www.a.org, (http://b.org/x_) *c@d.org* a_b@c.org_ www.x.a\\_b.org\n";
  const int o = SKRIB_OPT_AUTOLINK;
  skrib_node *doc = skrib_parse_document(md.data(), md.size(), o);
  char *cm = skrib_render_commonmark(doc, o, 0);
  char *first = skrib_render_html(doc, o);
  skrib_node *again = skrib_parse_document(cm, strlen(cm), o);
  char *second = skrib_render_html(again, o);
  EXPECT_STREQ(first, second) << cm;
  free(cm);
  free(first);
  free(second);
  skrib_node_free(doc);
  skrib_node_free(again);
}

TEST(TagFilter, DefusesOnlyTheListedTags) {
  const int unsafe = SKRIB_OPT_TAGFILTER | SKRIB_OPT_RAW_HTML;
  struct Case {
    const char *md;
    const char *html;
  } cases[] = {
      {"a <SCRIPT src=x> </Script> <script/> b",
       "<p>a &lt;SCRIPT src=x> &lt;/Script> &lt;script/> b</p>\n"},
      {"a <scripts> <xmp\nx> <em>", "<p>a <scripts> &lt;xmp\nx> <em></p>\n"},
      // Kind 1 HTML blocks run on over blank lines.
      {"<textarea>\n\n<style\n>", "&lt;textarea>\n\n&lt;style\n>\n"},
      {"<div title=\"<title>\">\n", "<div title=\"&lt;title>\">\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(html(c.md, unsafe), c.html) << c.md;
  // Without raw HTML nothing passes anyway; without the filter all of it.
  EXPECT_EQ(html("<script>", SKRIB_OPT_TAGFILTER), "<!-- raw HTML omitted -->\n");
  EXPECT_EQ(html("<script>", SKRIB_OPT_RAW_HTML), "<script>\n");
}

} // namespace
