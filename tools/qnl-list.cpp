/*
** qnl-list FILE.p ...
**
** Prints the listing of compiled templates: the instructions one per line,
** labels, constants and texts resolved.  For looking at what a template
** compiles to.
*/
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "vm/disasm.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: qnl-list FILE.p ...\n", stderr);
    return 2;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    pcode::Program program;
    std::string why;
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "qnl-list: cannot read %s\n", argv[i]);
      status = 1;
    } else if (!pcode::parse_image(image, program, &why)) {
      std::fprintf(stderr, "qnl-list: %s: %s\n", argv[i], why.c_str());
      status = 1;
    } else {
      if (argc > 2) std::printf("%s:\n", argv[i]);
      std::fputs(pcode::disassemble(program).c_str(), stdout);
    }
  }
  return status;
}
