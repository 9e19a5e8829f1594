/*
** Running the real template compiler from a test.
**
** Each run gets a fresh temporary directory of its own (so tests can run in
** parallel), holding a work directory that is the compiler's current
** directory.  The test may place files there first; afterwards the result
** holds the exit status, the p-code and error files, the compiler's standard
** error and the names of all files left in the work directory.  The
** directory is removed when the run is over.
*/
#ifndef QUARN_TESTS_SUPPORT_COMPILE_RUN_H
#define QUARN_TESTS_SUPPORT_COMPILE_RUN_H

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct CompileResult {
  int status = 0;               /* exit status, or -signal number */
  bool has_pcode = false;       /* t.htm.p exists afterwards */
  std::string pcode;            /* its bytes */
  mode_t pcode_mode = 0;        /* its permission bits */
  bool has_error_file = false;  /* error.qnl exists afterwards */
  std::string error_file;       /* its bytes */
  std::string stderr_text;      /* what the compiler wrote to standard error */
  std::vector<std::string> files;  /* names in the work directory afterwards, sorted */
};

struct CompileSetup {
  /* Directories made in the work directory before the files (relative paths). */
  std::vector<std::string> dirs;
  /* Files written into the work directory before the run (name, bytes). */
  std::vector<std::pair<std::string, std::string>> files;
  /* Arguments after the program name; default: the one argument "t.htm". */
  std::vector<std::string> args{"t.htm"};
  /* The file-creation mask of the compiler process, when not the default 022. */
  std::optional<mode_t> umask;
};

/* Writes template_bytes as t.htm and compiles it with the argument "t.htm". */
CompileResult compile_template(std::string_view template_bytes);

/* Runs the compiler on whatever setup.files provides, with setup.args. */
CompileResult compile_with(const CompileSetup& setup);

#endif
