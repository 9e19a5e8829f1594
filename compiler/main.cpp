/*
** qnl-compile TEMPLATE
**
** Compiles one page template into its p-code file TEMPLATE.p.  The shop
** program starts it when a template has no p-code file or is newer than
** it, and judges the result by the exit status alone: 1 means compiled
** (possibly after repairing syntax errors, whose messages are in the error
** file), anything else means not compiled, with the reason in "error.qnl".
*/
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "compiler/errors.h"
#include "compiler/session.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

/* Reads the first kMaxTemplate bytes of the file; false with errno on failure. */
bool read_template(const char* path, std::string* text) {
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path, "rb"));
  if (!f) return false;
  text->resize(kMaxTemplate);
  const size_t n = std::fread(text->data(), 1, text->size(), f.get());
  if (std::ferror(f.get())) return false;
  text->resize(n);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: qnl-compile TEMPLATE\n"
               "Compiles TEMPLATE into TEMPLATE.p; exit status 1 means compiled.\n"
               "Messages go to error.qnl in the current directory.\n",
               stderr);
    return kExitFailed;
  }

  std::string text;
  if (!read_template(argv[1], &text)) {
    const std::string reason = std::strerror(errno);
    std::fprintf(stderr, "qnl-compile: cannot open %s: %s\n", argv[1], reason.c_str());
    ErrorReplace(("cannot open the template: " + reason).c_str());
    return kExitFailed;
  }

  compile_begin(text, std::string(argv[1]) + ".p");
  yyparse(); /* returns only when the parse was abandoned */
  return kExitFailed;
}
