/*
** One run of the compiler: the process-wide state the grammar actions work
** on, and the two ways a compile ends (the file written, or not compiled).
*/
#ifndef QUARN_COMPILER_SESSION_H
#define QUARN_COMPILER_SESSION_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/emitter.h"
#include "compiler/lexer.h"

/*
** Exit statuses: the shop program takes 1, and only 1, as "compiled".  3
** tells it that the template is fine but its p-code file could not be
** written (a template directory closed to writing, a full disk), which is
** the installation's fault rather than the template's.
*/
inline constexpr int kExitCompiled = 1;
inline constexpr int kExitFailed = 2;
inline constexpr int kExitNotWritten = 3;

extern Lexer lex;
extern Emitter emit;
extern std::string out_file_name;

/* Texts of identifier, number, string and HTML tokens; parser values hold indexes. */
const std::string& token_text(int32_t index);

/*
** Starts a compile of text (its first kMaxTemplate bytes) into the p-code
** file output_path: the lexer, the emitter and the token texts begin
** afresh, so one process may compile one template after another.
*/
void compile_begin(std::string_view text, const std::string& output_path);

/*
** How a compile ends once its outcome is known: called with kExitCompiled,
** kExitFailed or kExitNotWritten, and must not return.  The default ends the process with
** that status (qnl-compile); a program that compiles many templates in one
** process installs a handler that leaves yyparse by throwing.
*/
extern void (*compile_end)(int status);

/*
** Appends exit, writes the p-code file and ends the compile with status 1;
** status 3, with the reason in the error file and on standard error, when
** the file cannot be written.
*/
[[noreturn]] void p_code_finish();

/* Reports message at the current line in the error file and ends the compile with status 2. */
[[noreturn]] void compile_fail(const char* message);

/*
** Error recovery pops the parser stack down to a state that takes the error
** token, throwing away the constructs parsed since; their code, emitted as
** they were recognised, must go too.  The parser reports every stack push
** (parser_pushed, called by the generated parser, see yacc_recovery.cmake)
** and each error production calls discard_popped_code first: it takes back
** the code, texts and labels emitted since the entry below the error token
** was pushed.
*/
void parser_pushed(long depth);
void discard_popped_code();

int yylex();
void yyerror(const char* message);
int yyparse();

#endif
