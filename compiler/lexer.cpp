/*
** The template lexer: HTML mode, string mode and script mode.  See lexer.h
** for how the grammar steers it.
*/
#include "compiler/lexer.h"

#include <cstring>

#include "grammar.h"

namespace {

/*
** Script keywords in the order they are tried.  The first whose characters
** all match (ignoring letter case) wins, so "%%VAL_FOR" must come before
** "%%", "%%<!---" before "%%<!--", and "%%CATALOG.[" is tried before
** "%%CATALOGVALUE".  Only the keyword's own characters are compared: the
** text %%ELSEWHERE is "%%ELSE" followed by the identifier WHERE.  The
** trailing blank belongs to "NOT ", "OR ", "AND " and "%%FOR [".
*/
struct Keyword {
  const char* text;
  int token;
};

const Keyword kKeywords[] = {
    {"%%VAL_FOR", KW_VAL_FOR},
    {"NOT ", NOT},
    {"OR ", OR},
    {"AND ", AND},
    {"%%IF", KW_IF},
    {"%%ELSE", KW_ELSE},
    {"%%ENDIF", KW_ENDIF},
    {"%%FOR[", KW_FOR},
    {"%%FOR [", KW_FOR},
    {"%%NEXT", KW_NEXT},
    {"%%WHILE", KW_WHILE},
    {"%%WEND", KW_WEND},
    {"%%REPEAT", KW_REPEAT},
    {"%%UNTIL", KW_UNTIL},
    {"%%CATALOGLIST", KW_CATALOGLIST},
    {"%%CATALOGEND", KW_CATALOGEND},
    {"%%CATALOG.[", KW_CATALOG_FIELD},
    {"%%CATALOGVALUE", KW_CATALOGVALUE},
    {"%%CATALOGLINK", KW_CATALOGLINK},
    {"%%PRODUCTLIST", KW_PRODUCTLIST},
    {"%%PRODUCTEND", KW_PRODUCTEND},
    {"%%PRODUCT.[", KW_PRODUCT_FIELD},
    {"%%PRODUCTVALUE", KW_PRODUCTVALUE},
    {"%%PRODUCTLINK", KW_PRODUCTLINK},
    {"%%BASKETLIST", KW_BASKETLIST},
    {"%%BASKETEND", KW_BASKETEND},
    {"%%BASKET.[", KW_BASKET_FIELD},
    {"%%BASKETVALUE", KW_BASKETVALUE},
    {"%%PAYMENTLIST", KW_PAYMENTLIST},
    {"%%PAYMENTEND", KW_PAYMENTEND},
    {"%%PAYMENT.[", KW_PAYMENT_FIELD},
    {"%%<!---", COMMENT_OPEN},
    {"%%<!--", COMMENT_OPEN},
    {"%%--->", COMMENT_CLOSE},
    {"%%-->", COMMENT_CLOSE},
    {"%%", KW_ISLAND},
};

/* Character classes of the POSIX locale; template bytes above 127 are none. */
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_word(unsigned char c) { return is_letter(c) || is_digit(c) || c == '_'; }
bool is_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
unsigned char to_upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

/* Padding after the text: the lexer looks at most one byte past a NUL. */
constexpr size_t kPadding = 2;

}  // namespace

void Lexer::load(std::string_view text) {
  if (text.size() > size_t(kMaxTemplate)) text = text.substr(0, kMaxTemplate);
  buf.assign(text);
  buf.append(kPadding, '\0');
  length = int(text.size());
  current = begin = 0;
  html_parse = true;
  string_parse = skip_newline = false;
  LineNumber = 1;
}

/* The bytes from the start mark to the read position, up to a NUL byte. */
std::string Lexer::text_from_begin() const {
  const char* p = buf.data() + begin;
  size_t n = size_t(current - begin);
  const void* nul = std::memchr(p, '\0', n);
  if (nul) n = size_t(static_cast<const char*>(nul) - p);
  return std::string(p, n);
}

int Lexer::next(std::string* text) {
  for (;;) {
    if (current > length) return 0;

    if (html_parse) {
      /* Up to the next "%%", which is left for script mode. */
      while (current <= length && !(buf[current] == '%' && buf[current + 1] == '%')) {
        if (buf[current] == '\n') ++LineNumber;
        ++current;
      }
      html_parse = false;
      *text = text_from_begin();
      begin = current;
      return HTMLTEXT;
    }

    if (string_parse) {
      /* The body runs to the next double quote; there are no escapes. */
      string_parse = false;
      begin = current;
      const void* quote = std::memchr(buf.data() + current, '"', size_t(length - current));
      if (!quote) {
        /* Unterminated: the input ends here and the parser reports it. */
        current = length + 1;
        return 0;
      }
      current = int(static_cast<const char*>(quote) - buf.data());
      *text = text_from_begin();
      ++current;
      return STRING_LITERAL;
    }

    begin = current;
    const unsigned char c = static_cast<unsigned char>(buf[current]);

    if (is_digit(c)) {
      while (is_digit(buf[current])) ++current;
      int token = INTEGER_LITERAL;
      if (buf[current] == '.') {
        ++current;
        while (is_digit(buf[current])) ++current;
        token = FLOAT_LITERAL;
      }
      *text = text_from_begin();
      return token;
    }

    for (const Keyword& kw : kKeywords) {
      const int n = int(std::strlen(kw.text));
      if (n > length - current) continue;
      int i = 0;
      while (i < n && to_upper(buf[current + i]) == static_cast<unsigned char>(kw.text[i])) ++i;
      if (i == n) {
        current += n;
        begin = current;
        return kw.token;
      }
    }

    if (is_word(c)) {
      while (is_word(buf[current])) ++current;
      *text = text_from_begin();
      return IDENT;
    }

    if (is_space(c)) {
      if (c == '\n') {
        ++LineNumber;
        if (!skip_newline) html_parse = true;
      }
      ++current;
      continue;
    }

    /* Any other byte is a token of its own; the NUL after the text ends the input. */
    ++begin;
    ++current;
    return c;
  }
}
