/*
 * Runs p-code programs inside the test process. Every entry point turns its input into a file
 * image and passes it to run_image, which resets the machine, captures the page, runs the program
 * only when the loader accepts it, and reports the final stack depth.
 */
#include "tests/runtime/vm_run.h"

#include <gtest/gtest.h>

#include "cgi/cgi.h"
#include "cgi/page.h"
#include "tests/support/compile_run.h"
#include "tests/support/pcode_asm.h"
#include "vm/interpreter.h"
#include "vm/loader.h"

namespace {

void reset_machine() {
  for (t_Value& v : vm::stack) v = t_Value();
  vm::SP = 0;
  vm::PC = 0;
  vm::_accu = vm::accu = 0;
  vm::last_for_value = 0;
}

}  // namespace

VmRun run_image(const std::string& image) {
  VmRun r;
  reset_machine();
  cgiOut.capture(&r.page);
  r.loaded = load_program(image);
  if (r.loaded) vm::run_program();
  // Flush before releasing the capture, so output still held in the buffer reaches r.page.
  cgiOut.flush();
  cgiOut.capture(nullptr);
  r.sp = vm::SP;
  return r;
}

VmRun run_template(std::string_view tmpl) {
  const CompileResult c = compile_template(tmpl);
  EXPECT_EQ(c.status, 1) << c.error_file;
  return run_image(c.pcode);
}

VmRun run_listing(std::string_view listing) { return run_image(pcode::build_image(pcode::assemble(listing))); }

VmRun run_program_bytes(const pcode::Program& p) { return run_image(pcode::build_image(p)); }
