/*
** The compiler's error file "error.qnl" in the current directory.  The
** shop program shows its content on the page it writes for a template that
** did not compile.  Each write opens and closes the file; when it cannot be
** opened the message is dropped and compilation goes on.
*/
#ifndef QUARN_COMPILER_ERRORS_H
#define QUARN_COMPILER_ERRORS_H

inline constexpr const char* kErrorFile = "error.qnl";

/* Starts a new report: truncates the file and writes "Error in Line <line>\n". */
void ErrorLine(int line);

/* Appends a message and one blank to the report. */
void ErrorMessage(const char* message);

/* Replaces the file's content by a message and one blank (no line to name). */
void ErrorReplace(const char* message);

#endif
