// The same as headings.c, through the C++ layer: parses a Markdown file,
// counts its headings and prints the count followed by the HTML.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include <skrib.hpp>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " FILE.md\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream text;
  if (!(text << in.rdbuf())) {
    std::cerr << argv[1] << ": cannot read\n";
    return 1;
  }

  skrib::document doc = skrib::parse(text.str());
  int headings = 0;
  for (auto [event, node] : skrib::events(doc)) {
    if (event == SKRIB_EVENT_ENTER && node.type() == SKRIB_NODE_HEADING)
      headings++;
  }
  std::cout << headings << " headings\n" << skrib::to_html(doc);
}
