/* The floor a CGI request cannot go below: a C program that writes a page. */
#include <stdio.h>

int main(void) {
  fputs("Content-type: text/html\n\nHello 1.0<br>", stdout);
  return 0;
}
