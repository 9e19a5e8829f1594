// The lexer on its own: token streams for the modes, keywords and edge cases
// that the grammar relies on.  A stream is rendered as text, one token per
// word: html"..." for HTML text, ident/int/float/str"..." for tokens with
// text, keyword spellings for keywords, 'c' for single characters, $ for the
// end of the input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/lexer.h"
#include "grammar.h"

namespace {

std::string render(int token, const std::string& text) {
  switch (token) {
    case 0: return "$";
    case HTMLTEXT: return "html\"" + text + "\"";
    case IDENT: return "ident\"" + text + "\"";
    case INTEGER_LITERAL: return "int\"" + text + "\"";
    case FLOAT_LITERAL: return "float\"" + text + "\"";
    case STRING_LITERAL: return "str\"" + text + "\"";
    case NOT: return "NOT";
    case OR: return "OR";
    case AND: return "AND";
    case KW_ISLAND: return "%%";
    case KW_IF: return "%%IF";
    case KW_ELSE: return "%%ELSE";
    case KW_ENDIF: return "%%ENDIF";
    case KW_FOR: return "%%FOR[";
    case KW_NEXT: return "%%NEXT";
    case KW_VAL_FOR: return "%%VAL_FOR";
    case KW_CATALOG_FIELD: return "%%CATALOG.[";
    case KW_CATALOGVALUE: return "%%CATALOGVALUE";
    case KW_PRODUCTLIST: return "%%PRODUCTLIST";
    case COMMENT_OPEN: return "%%<!--";
    case COMMENT_CLOSE: return "%%-->";
    default:
      if (token > 0 && token < 256) {
        char buf[16];
        snprintf(buf, sizeof buf, (token >= 32 && token < 127) ? "'%c'" : "'\\x%02X'", token);
        return buf;
      }
      return "tok" + std::to_string(token);
  }
}

// Lexes the whole input with the flags left alone (as if no grammar action
// ever ran), up to and including the first end-of-input token.
std::string lex_all(Lexer& lex, int max_tokens = 50) {
  std::string out, text;
  for (int i = 0; i < max_tokens; ++i) {
    const int token = lex.next(&text);
    if (!out.empty()) out += ' ';
    out += render(token, text);
    if (token == 0) break;
  }
  return out;
}

std::string lex_all(std::string_view input) {
  Lexer lex;
  lex.load(input);
  return lex_all(lex);
}

struct Case {
  const char* input;
  const char* tokens;
};

TEST(Lexer, TokenStreams) {
  const Case cases[] = {
      // An empty template is one empty HTML text; HTML runs up to "%%".
      {"", "html\"\" $"},
      {"Hello", "html\"Hello\" $"},
      {"a%%b", "html\"a\" %% ident\"b\" $"},
      {"a%b%%", "html\"a%b\" %% $"},
      // Keywords ignore letter case; only their own characters are compared.
      {"%%if %%If %%IF", "html\"\" %%IF %%IF %%IF $"},
      {"%%ELSEWHERE", "html\"\" %%ELSE ident\"WHERE\" $"},
      {"%%IFX", "html\"\" %%IF ident\"X\" $"},
      {"%%ENDIF", "html\"\" %%ENDIF $"},
      {"%%val_for", "html\"\" %%VAL_FOR $"},
      {"%%VAL", "html\"\" %% ident\"VAL\" $"},
      {"%%CATALOG.[x", "html\"\" %%CATALOG.[ ident\"x\" $"},
      {"%%CatalogValue", "html\"\" %%CATALOGVALUE $"},
      {"%%PRODUCTLIST[", "html\"\" %%PRODUCTLIST '[' $"},
      // The blank belongs to NOT, OR, AND and "%%FOR [".
      {"%%x[not a or b and c]", "html\"\" %% ident\"x\" '[' NOT ident\"a\" OR ident\"b\" AND ident\"c\" ']' $"},
      {"%%x[NOT(a)]", "html\"\" %% ident\"x\" '[' ident\"NOT\" '(' ident\"a\" ')' ']' $"},
      {"%%x[ORDER]", "html\"\" %% ident\"x\" '[' ident\"ORDER\" ']' $"},
      {"%%FOR[", "html\"\" %%FOR[ $"},
      {"%%for [", "html\"\" %%FOR[ $"},
      {"%%FOR  [", "html\"\" %% ident\"FOR\" '[' $"},
      // Numbers: digits, a point, digits; a number ends where the digits do.
      {"%%x[5.]", "html\"\" %% ident\"x\" '[' float\"5.\" ']' $"},
      {"%%x[5abc]", "html\"\" %% ident\"x\" '[' int\"5\" ident\"abc\" ']' $"},
      {"%%x[12.50,007]", "html\"\" %% ident\"x\" '[' float\"12.50\" ',' int\"007\" ']' $"},
      {"%%x[_a1_]", "html\"\" %% ident\"x\" '[' ident\"_a1_\" ']' $"},
      // Comment markers, longer spelling first.
      {"%%<!--- %%<!-- %%---> %%-->", "html\"\" %%<!-- %%<!-- %%--> %%--> $"},
      // A line end in script mode switches back to HTML; the HTML text
      // starts with that line feed.
      {"%%x\ny%%z", "html\"\" %% ident\"x\" html\"\ny\" %% ident\"z\" $"},
      {"%%x \t\r\n y", "html\"\" %% ident\"x\" html\"\n y\" $"},
      // Bytes that are no token of the language come through as themselves.
      {"%%x\xE4", "html\"\" %% ident\"x\" '\\xE4' $"},
      {"%%x'{", "html\"\" %% ident\"x\" ''' '{' $"},
  };
  for (const Case& c : cases) EXPECT_EQ(lex_all(c.input), c.tokens) << "input: " << c.input;
}

TEST(Lexer, NulBytes) {
  // In script mode a NUL is the end of the input, whatever follows.
  EXPECT_EQ(lex_all(std::string_view("%%x\0y", 5)), "html\"\" %% ident\"x\" $");
  // In HTML mode the scan goes on past it; the text (a C string) stops there.
  EXPECT_EQ(lex_all(std::string_view("a\0b%%x", 6)), "html\"a\" %% ident\"x\" $");
}

TEST(Lexer, LineNumbers) {
  Lexer lex;
  lex.load("one\ntwo\n%%x\n\nfive");
  EXPECT_EQ(lex_all(lex), "html\"one\ntwo\n\" %% ident\"x\" html\"\n\nfive\" $");
  EXPECT_EQ(lex.LineNumber, 5);
}

TEST(Lexer, ArgumentListsSpanLines) {
  // With skip_newline set (inside an argument list) a line end is blank space.
  Lexer lex;
  lex.load("%%x[\n1]");
  lex.skip_newline = true;
  EXPECT_EQ(lex_all(lex), "html\"\" %% ident\"x\" '[' int\"1\" ']' $");
  EXPECT_EQ(lex.LineNumber, 2);
}

TEST(Lexer, StringBodies) {
  Lexer lex;
  std::string text;
  lex.load("%%x[\"a%%b\nc\"]");
  lex.skip_newline = true;
  EXPECT_EQ(lex.next(&text), HTMLTEXT);
  EXPECT_EQ(lex.next(&text), KW_ISLAND);
  EXPECT_EQ(lex.next(&text), IDENT);
  EXPECT_EQ(lex.next(&text), '[');
  EXPECT_EQ(lex.next(&text), '"');
  lex.string_parse = true;  // what the grammar does after an opening quote
  ASSERT_EQ(lex.next(&text), STRING_LITERAL);
  EXPECT_EQ(text, "a%%b\nc");  // no escapes; %% and line feeds are part of it
  EXPECT_FALSE(lex.string_parse);
  EXPECT_EQ(lex.LineNumber, 1);  // line feeds in a string are not counted
  EXPECT_EQ(lex.next(&text), ']');
  EXPECT_EQ(lex.next(&text), 0);

  // An empty body: the quote is the byte at the read position.
  lex.load("\"\"");
  lex.html_parse = false;
  lex.string_parse = true;
  ASSERT_EQ(lex.next(&text), STRING_LITERAL);
  EXPECT_EQ(text, "");
  EXPECT_EQ(lex.next(&text), '"');

  // No closing quote: the lexer stops at the end of the input.
  lex.load("abc");
  lex.html_parse = false;
  lex.string_parse = true;
  EXPECT_EQ(lex.next(&text), 0);
  EXPECT_EQ(lex.next(&text), 0);
}

TEST(Lexer, StartMarkBringsBackTheEndingIdentifier) {
  // After a bare call ended by an identifier the grammar sets HTML mode;
  // the HTML text starts at that identifier again.
  Lexer lex;
  std::string text;
  lex.load("%%name   Total 5");
  EXPECT_EQ(lex.next(&text), HTMLTEXT);
  EXPECT_EQ(lex.next(&text), KW_ISLAND);
  EXPECT_EQ(lex.next(&text), IDENT);
  ASSERT_EQ(lex.next(&text), IDENT);
  EXPECT_EQ(text, "Total");
  lex.html_parse = true;
  ASSERT_EQ(lex.next(&text), HTMLTEXT);
  EXPECT_EQ(text, "Total 5");

  // After a single character the mark is past it.
  lex.load("%%name<br>");
  lex.next(&text), lex.next(&text), lex.next(&text);
  EXPECT_EQ(lex.next(&text), '<');
  lex.html_parse = true;
  ASSERT_EQ(lex.next(&text), HTMLTEXT);
  EXPECT_EQ(text, "br>");
}

TEST(Lexer, ReadsAtMost32000Bytes) {
  std::string input(32000, 'a');
  input += "%%x";
  Lexer lex;
  lex.load(input);
  EXPECT_EQ(lex.length, 32000);
  std::string text;
  EXPECT_EQ(lex.next(&text), HTMLTEXT);
  EXPECT_EQ(text, std::string(32000, 'a'));
  EXPECT_EQ(lex.next(&text), 0);

  // A "%%" split by the limit is not a keyword.
  input = std::string(31999, 'a') + "%%x";
  lex.load(input);
  EXPECT_EQ(lex.next(&text), HTMLTEXT);
  EXPECT_EQ(text, std::string(31999, 'a') + "%");
  EXPECT_EQ(lex.next(&text), 0);
}

}  // namespace
