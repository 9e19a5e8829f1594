/*
** The template lexer.
**
** A template is HTML text with script islands that begin with "%%".  The
** lexer starts in HTML mode and returns everything up to the next "%%" as
** one HTMLTEXT token; then it returns script tokens until a line end (or
** the grammar, through html_parse) sends it back to HTML mode.
**
** The grammar steers the lexer between two calls through three flags:
** html_parse (set when a statement ends), string_parse (set after the
** opening double quote of a string value) and skip_newline (set inside a
** call's argument list, so that the list may span lines).
**
** The start mark `begin` is where the text of the next token starts.  HTML
** mode does not reset it, which is what makes the page keep its shape:
** after an island ended by a line end, the HTML text begins with that line
** feed; after a bare call ended by an identifier, the HTML text begins with
** that identifier again.
*/
#ifndef QUARN_COMPILER_LEXER_H
#define QUARN_COMPILER_LEXER_H

#include <string>
#include <string_view>

/* The most template bytes compiled; the rest of a longer file is ignored. */
inline constexpr int kMaxTemplate = 32000;

struct Lexer {
  std::string buf;          /* template text, then NUL padding */
  int length = 0;           /* template bytes in buf */
  int current = 0;          /* read position */
  int begin = 0;            /* start of the next token's text */
  bool html_parse = true;   /* HTML mode is in force */
  bool string_parse = false;/* the next token is a string literal's body */
  bool skip_newline = false;/* a line end does not end the island */
  int LineNumber = 1;

  /* Takes the first kMaxTemplate bytes of text and starts over. */
  void load(std::string_view text);

  /*
  ** Returns the next token code (0 at the end of input, a byte value for a
  ** single-character token, a grammar token code otherwise).  For
  ** identifiers, numbers, strings and HTML text, *text receives the token's
  ** characters (up to a NUL byte, which a text cannot hold).
  */
  int next(std::string* text);

 private:
  std::string text_from_begin() const;
};

#endif
