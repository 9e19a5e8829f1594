/*
** Writing the error file.  Messages are written as they stand: they are
** shown on a web page, never interpreted as formats.
*/
#include "compiler/errors.h"

#include <cstdio>

namespace {

void write_file(const char* mode, const char* text, const char* tail) {
  std::FILE* f = std::fopen(kErrorFile, mode);
  if (!f) return;
  std::fputs(text, f);
  std::fputs(tail, f);
  std::fclose(f);
}

}  // namespace

void ErrorLine(int line) {
  char head[40];
  std::snprintf(head, sizeof head, "Error in Line %i\n", line);
  write_file("w", head, "");
}

void ErrorMessage(const char* message) { write_file("a", message, " "); }

void ErrorReplace(const char* message) { write_file("w", message, " "); }
