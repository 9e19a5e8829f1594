/*
** Loading a template's program, compiling it first when needed.
**
** The p-code file of template P is P + ".p".  When it is missing or not
** newer than the template, quarn starts the compiler "qnl-compile" from its
** working directory (where the web server starts it, beside quarn) and
** waits for it.  A template that does not compile is shown as a page with
** the compiler's messages and a numbered listing, and the request ends
** there without committing anything.  So does one that cannot be compiled
** because the compiler is missing or the p-code file cannot be written,
** with a page naming the problem (the details go to standard error, the
** web server's log).
**
** A process that serves many requests keeps the programs it has loaded
** (keep_loaded_programs): each request still checks the template against
** its p-code file, compiles when that is stale, and reads the p-code file
** again when it is not the one loaded before.
*/
#ifndef QUARN_VM_LOADER_H
#define QUARN_VM_LOADER_H

#include <string>

/* Shown at the top of error pages. */
inline constexpr const char* kCompilerProgram = "qnl-compile";
inline constexpr const char* kCompilerErrorFile = "error.qnl";

/* How a request's template went. */
enum class Run {
  Done,       /* the page has been written, by the template or as an error page */
  Abandoned,  /* it did not compile or could not be compiled: the error page is
                 written and flushed, and nothing of the request may be committed */
};

/*
** Makes sure the program of template path is current, loads it and runs
** it.  loaded, when given, is told before the program runs whether it may
** change the database (vm/writes.h).
*/
Run QNLMain(const std::string& path, void (*loaded)(bool may_write) = nullptr);

/* Keeps loaded programs for later requests of the process (a FastCGI process). */
void keep_loaded_programs(bool keep);

/* The compile error page of template path. */
void ShowErrorQNL(const std::string& path);

/*
** Loads a p-code image into the interpreter.  Returns false if the image is
** not a complete, consistent program (then nothing is loaded).
*/
bool load_program(const std::string& image);

#endif
