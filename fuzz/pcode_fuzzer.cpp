/*
** Fuzz target: the p-code loader and the interpreter.
**
** Any bytes are a p-code file (vm/pcode.h).  The loader checks it; a
** program it accepts runs against the fuzzing shop (support/machine.h)
** until it ends or the runner stops it.  Nothing may read or write outside
** the program, the value stack or the builtins' own data, whatever the
** file holds.
*/
#include <cstdint>
#include <string>

#include "fuzz/support/machine.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::machine_setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::run_image(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
