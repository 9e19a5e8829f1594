/*
** Fuzz target: the template compiler, and the programs it writes.
**
** Any bytes are a template.  It is compiled in-process through the
** compiler's own entry points (compile_begin, yyparse), with the compile's
** end turned into an exception instead of the end of the process, in a
** directory of the scratch directory where the p-code file and the error
** file are written.  Checked:
**   - a compile that fails leaves no p-code file;
**   - the p-code file keeps within the compiler's capacities (vm/pcode.h),
**     its listing (vm/disasm.h) marks no irregularity (unused constants or
**     texts, unknown instructions, labels outside the code ...), and the
**     loader accepts it;
**   - a compiled program, run against the fuzzing shop (support/machine.h),
**     never meets a runtime error for a damaged program, other than a
**     value stack overflow, which deep nesting can reach legitimately;
**   - a compiled program that runs to its exit leaves the value stack as
**     it found it: every statement takes off what it put on.
** Runs that the runner stops (endless loops, runaway values) are expected.
*/
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "compiler/session.h"
#include "fuzz/support/machine.h"
#include "fuzz/support/scratch.h"
#include "vm/disasm.h"
#include "vm/pcode.h"

namespace {

constexpr const char* kProgramFile = "t.htm.p";

/* The compile's end, carried out of yyparse. */
struct CompileEnded {
  int status;
};

[[noreturn]] void end_by_exception(int status) { throw CompileEnded{status}; }

/* Compiles text in the compile directory; the exit status qnl-compile would have. */
int compile(std::string_view text) {
  compile_begin(text, kProgramFile);
  try {
    yyparse(); /* returns only when the parse was abandoned */
  } catch (const CompileEnded& end) {
    return end.status;
  }
  return kExitFailed;
}

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "compiler fuzzer: %s\n%s\n", what, detail.c_str());
  std::abort();
}

/* What the listing writes for everything a compiled program must not hold. */
constexpr const char* kListingFaults[] = {"??", "<bad", "<no ", "non-canonical", "inside an instruction",
                                          "outside the code", "unterminated", "text segment", "const ",
                                          "pfx 0x"};

/* The first irregular line of the listing; string constants are the template's text and are not looked at. */
std::string irregular_line(const std::string& listing) {
  size_t at = 0;
  while (at < listing.size()) {
    size_t end = listing.find('\n', at);
    if (end == std::string::npos) end = listing.size();
    const std::string_view line(listing.data() + at, end - at);
    at = end + 1;
    if (line.rfind("push.s \"", 0) == 0) continue;
    for (const char* fault : kListingFaults)
      if (line.find(fault) != std::string_view::npos) return std::string(line);
  }
  return std::string();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::pin_artifact_prefix(argc, argv);
  compile_end = end_by_exception;
  fuzz::machine_setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string image;
  int status;
  bool written;
  {
    fuzz::InDirectory in_compile_dir("compile");
    unlink(kProgramFile);
    status = compile(text);
    written = fuzz::read_file(kProgramFile, &image);
  }
  if (status != kExitCompiled) {
    if (written) fail("a failed compile left a p-code file", std::to_string(status));
    return 0;
  }
  if (!written) fail("a successful compile wrote no p-code file", "");
  pcode::Program program;
  if (!pcode::parse_image(image, program) || program.code.size() > pcode::kMaxCode ||
      program.text.size() > pcode::kMaxText || program.labels.size() > pcode::kMaxLabels)
    fail("the p-code file is not within the compiler's capacities", std::to_string(image.size()));
  const std::string listing = pcode::disassemble(program);
  if (const std::string line = irregular_line(listing); !line.empty())
    fail("the listing of the compiled program marks an irregularity", line + "\n" + listing);

  const fuzz::RunResult run = fuzz::run_image(image);
  switch (run.end) {
    case fuzz::RunEnd::NotLoaded: fail("the loader refused a compiled program", "");
    case fuzz::RunEnd::Fault: {
      static constexpr std::string_view kOverflow = "value stack overflow\")\n</SCRIPT>\n";
      const std::string_view page = run.page;
      if (page.size() < kOverflow.size() || page.substr(page.size() - kOverflow.size()) != kOverflow)
        fail("a compiled program was stopped as damaged; the page ends:",
             std::string(page.substr(page.size() > 300 ? page.size() - 300 : 0)));
      break;
    }
    case fuzz::RunEnd::Exit:
      if (run.depth != 0) fail("a compiled program ended with values left on the stack", std::to_string(run.depth));
      break;
    case fuzz::RunEnd::Stopped: break;
  }
  return 0;
}
