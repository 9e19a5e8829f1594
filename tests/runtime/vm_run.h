/*
** Running template programs inside the test process: a template compiled
** by the real qnl-compile (or a program assembled from a listing) is loaded
** by the loader's checks and run by the interpreter, and the page it writes
** is returned.  The machine is reset before each run.
*/
#ifndef QUARN_TESTS_RUNTIME_VM_RUN_H
#define QUARN_TESTS_RUNTIME_VM_RUN_H

#include <cstdint>
#include <string>
#include <string_view>

#include "vm/disasm.h"

struct VmRun {
  bool loaded = false;  /* the loader accepted the program */
  std::string page;     /* what the program wrote */
  int32_t sp = 0;       /* value stack depth when it ended */
};

/* Compiles the template (it must compile) and runs it. */
VmRun run_template(std::string_view tmpl);

/* Runs a program given as a file image. */
VmRun run_image(const std::string& image);

/* Runs an assembled listing. */
VmRun run_listing(std::string_view listing);

/* Runs a program built by hand (for byte sequences a listing cannot express). */
VmRun run_program_bytes(const pcode::Program& p);

#endif
