/*
** Loading a template's program, compiling it first when needed.
**
** The p-code file of template P is P + ".p".  When it is missing or not
** newer than the template, quarn starts the compiler "qnl-compile" from its
** working directory (where the web server starts it, beside quarn) and
** waits for it.  A template that does not compile is shown as a page with
** the compiler's messages and a numbered listing, and the process ends
** there.  So does one that cannot be compiled because the compiler is
** missing or the p-code file cannot be written, with a page naming the
** problem (the details go to standard error, the web server's log).
*/
#ifndef QUARN_VM_LOADER_H
#define QUARN_VM_LOADER_H

#include <string>

/* Shown at the top of error pages. */
inline constexpr const char* kCompilerProgram = "qnl-compile";
inline constexpr const char* kCompilerErrorFile = "error.qnl";

/*
** Makes sure the program of template path is current, loads it and runs it.
** Returns 1 when the page has been written (by the template or as an error
** page).  When the template does not compile or cannot be compiled, writes
** the error page and ends the process with status 0 without returning.
*/
int QNLMain(const std::string& path);

/* The compile error page of template path. */
void ShowErrorQNL(const std::string& path);

/*
** Loads a p-code image into the interpreter.  Returns false if the image is
** not a complete, consistent program (then nothing is loaded).
*/
bool load_program(const std::string& image);

#endif
