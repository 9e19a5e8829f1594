/*
** Running template programs in a fuzz target the way a request runs them:
** with the form entries of a visitor's request, the installation's
** settings, the shop lists installed and a connection to a small SQLite
** shop.  Every run gets a fresh copy of that shop, so no run sees what
** another one changed.
**
** The interpreter has no limits of its own on how long a program runs or
** how much it builds, and a template's endless loop is the template's
** affair, not a fault.  The runner therefore steps the program itself and
** stops it, as if it had ended, after kStepBudget instructions, when the
** value on top of the stack grows beyond kValueLimit bytes, or when the
** page and the form entries together hold more than kMemoryLimit bytes.
** The demo shop's pages take about 1000 instructions; a loop that queries
** the database on every pass costs milliseconds a pass, hence the budget.
**
** The builtins that reach the host system are kept inside the scratch
** directory (sandbox.cpp).
*/
#ifndef QUARN_FUZZ_SUPPORT_MACHINE_H
#define QUARN_FUZZ_SUPPORT_MACHINE_H

#include <cstddef>
#include <string>

namespace fuzz {

inline constexpr long kStepBudget = 5000;
inline constexpr size_t kValueLimit = size_t(64) << 10;
inline constexpr size_t kMemoryLimit = size_t(32) << 20;

/* How a run ended. */
enum class RunEnd {
  NotLoaded,  /* the loader refused the image; nothing ran */
  Exit,       /* the program's exit instruction */
  Fault,      /* a runtime error for a damaged program (program_fault) */
  Stopped,    /* a limit of the runner above */
};

struct RunResult {
  RunEnd end = RunEnd::NotLoaded;
  std::string page;  /* everything the program wrote */
  int depth = 0;     /* values left on the stack when the run ended */
  long steps = 0;    /* instructions executed */
};

/* Makes the shop database and the settings; once per process, before the first run. */
void machine_setup();

/*
** Loads a p-code image and runs it when the loader accepts it.  With the
** environment variable QUARN_FUZZ_SHOW_PAGE set, the page goes to standard
** error too (for looking at what an input does: run the target on it).
*/
RunResult run_image(const std::string& image);

}  // namespace fuzz

#endif
