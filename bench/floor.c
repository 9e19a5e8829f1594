/*
** The floor a CGI request cannot go below: a C program that writes the
** bytes of a page and exits.  The page (headers included) is a file captured
** from quarn's own answer and embedded when the floor is built:
**
**   cc -O2 -DPAGE_FILE='"/path/to/page"' -o floor bench/floor.c
*/
#include <unistd.h>

#ifndef PAGE_FILE
#error "build with -DPAGE_FILE='\"path\"' (the page to write)"
#endif

__asm__(".section .rodata\n"
        ".global floor_page\n"
        "floor_page:\n"
        ".incbin \"" PAGE_FILE "\"\n"
        ".global floor_page_end\n"
        "floor_page_end:\n"
        ".previous\n");
extern const char floor_page[], floor_page_end[];

int main(void) {
  const char* p = floor_page;
  while (p < floor_page_end) {
    ssize_t n = write(1, p, (size_t)(floor_page_end - p));
    if (n <= 0) return 1;
    p += n;
  }
  return 0;
}
