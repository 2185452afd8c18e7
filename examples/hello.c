/* Markdown to HTML in one call. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <skrib.h>

int main(void) {
  const char *markdown = "Hello *world*\n";
  char *html = skrib_markdown_to_html(markdown, strlen(markdown), SKRIB_OPT_DEFAULT);
  fputs(html, stdout); /* <p>Hello <strong>world</strong></p> */
  free(html);
  return 0;
}
