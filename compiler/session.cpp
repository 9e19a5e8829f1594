#include "compiler/session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compiler/errors.h"
#include "compiler/output.h"
#include "grammar.h"

Lexer lex;
Emitter emit(compile_fail);
std::string out_file_name;

namespace {
std::vector<std::string> token_texts;

/* The emitter's state when each parser stack entry was pushed, by depth, and the depth pushed last. */
std::vector<Emitter::Mark> emitted_at_depth;
long last_depth = 0;

[[noreturn]] void exit_with(int status) { std::exit(status); }

/* Ends the compile through the handler; a handler that returns is a programming error. */
[[noreturn]] void end_compile(int status) {
  compile_end(status);
  std::abort();
}
}  // namespace

void (*compile_end)(int status) = exit_with;

void compile_begin(std::string_view text, const std::string& output_path) {
  lex.load(text);
  emit = Emitter(compile_fail);
  token_texts.clear();
  emitted_at_depth.clear();
  last_depth = 0;
  out_file_name = output_path;
}

void parser_pushed(long depth) {
  if (depth < 0) return;
  if (size_t(depth) >= emitted_at_depth.size()) emitted_at_depth.resize(size_t(depth) + 1);
  emitted_at_depth[size_t(depth)] = emit.mark();
  last_depth = depth;
}

/* The error token is the entry pushed last; the entry below it survived the recovery. */
void discard_popped_code() {
  if (last_depth >= 1) emit.rollback(emitted_at_depth[size_t(last_depth - 1)]);
}

const std::string& token_text(int32_t index) { return token_texts.at(size_t(index)); }

/*
** Tokens that carry text get the index of their text as value; a
** single-character token gets its own code, which the grammar prints back
** after a bare call.
*/
int yylex() {
  std::string text;
  const int token = lex.next(&text);
  switch (token) {
    case IDENT:
    case INTEGER_LITERAL:
    case FLOAT_LITERAL:
    case STRING_LITERAL:
    case HTMLTEXT:
      yylval.a = int32_t(token_texts.size());
      token_texts.push_back(std::move(text));
      break;
    default:
      yylval.a = token;
      break;
  }
  yylval.b = 0;
  return token;
}

/*
** Syntax errors and parser stack overflow: a new report headed by the
** line.  A syntax error says no more (the repairs add their own messages);
** an overflow, which abandons the parse, says which limit was met.  The
** parser names an overflow "memory exhausted".
*/
void yyerror(const char* message) {
  ErrorLine(lex.LineNumber);
  if (std::strcmp(message, "memory exhausted") == 0) ErrorMessage(kMsgParserStackFull);
}

void p_code_finish() {
  const std::string image = emit.finish();
  std::string why;
  if (!write_pcode_file(out_file_name, image, &why)) {
    std::fprintf(stderr, "qnl-compile: cannot write %s: %s\n", out_file_name.c_str(), why.c_str());
    ErrorReplace(("cannot write the p-code file: " + why).c_str());
    end_compile(kExitNotWritten);
  }
  end_compile(kExitCompiled);
}

void compile_fail(const char* message) {
  ErrorLine(lex.LineNumber);
  ErrorMessage(message);
  end_compile(kExitFailed);
}
