/*
** The error file, the exit status and the files a compile leaves behind.
**
** Repaired templates: an error production completes the construct, the file
** is written (status 1) and error.qnl holds "Error in Line N\n" of the last
** reported error followed by each message and one blank.  Abandoned
** templates: status 2, no p-code file (an old one stays as it was).  The
** expected messages follow the parser's recovery: the first syntax error is
** reported, states are popped until one takes the error token, and the
** matching error production runs; tokens that cannot follow the repair are
** discarded in that state until one fits, and meeting the end of input
** while discarding abandons the parse.  The parser reduces without a
** lookahead only where a reduction is its one possible action, so a token
** that fits nowhere is found in the state that needed it.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/compile_run.h"
#include "tests/support/pcode_asm.h"
#include "tests/support/pcode_expect.h"
#include "vm/disasm.h"
#include "vm/pcode.h"

namespace {

struct RepairCase {
  std::string name;
  std::string tmpl;
  std::string error_file;
  std::string listing;
};

std::vector<RepairCase> repair_cases() {
  return {
      // The end of input closes every open block with its message; the line
      // is the last line of the template.
      {"MissingEndif", "%%IF[1]\nx\n", "Error in Line 3\nmissing %%endif ", R"(labels 2
        push.s "" ; print
        push.i 1 ; jz L0
        push.s "\nx\n" ; print
        L0: exit)"},
      {"MissingNext", "%%FOR[1,2]x", "Error in Line 1\nmissing %%next ", R"(labels 2
        push.s "" ; print
        push.i 1 ; push.i 2 ; push.i 1 ; loop.init
        L0: loop.test ; jz L1
        push.s "x" ; print
        loop.step ; jmp L0
        L1: pop ; pop ; pop
        exit)"},
      {"MissingWend", "%%WHILE[1]x", "Error in Line 1\nmissing %%wend ", R"(labels 2
        push.s "" ; print
        L0: push.i 1 ; jz L1
        push.s "x" ; print
        jmp L0
        L1: exit)"},
      {"MissingEndproduct", "%%PRODUCTLIST[1,2]x", "Error in Line 1\nmissing %%endproduct ", R"(labels 2
        push.s "" ; print
        push.i 1 ; push.i 2 ; push.i 1 ; loop.products
        L0: loop.testproduct ; jz L1
        push.s "x" ; print
        loop.nextproduct ; jmp L0
        L1: pop ; pop ; pop
        exit)"},
      {"MissingCatalogend", "%%CATALOGLIST[]x", "Error in Line 1\nmissing %%catalogend ", R"(labels 2
        push.s "" ; print
        push.i 0 ; push.i 0 ; push.i 0 ; loop.catalog
        L0: loop.testcatalog ; jz L1
        push.s "x" ; print
        loop.nextcatalog ; jmp L0
        L1: pop ; pop ; pop
        exit)"},
      {"MissingBasketend", "%%BASKETLIST[1]x", "Error in Line 1\nmissing %%basketend ", R"(labels 2
        push.s "" ; print
        push.i 0 ; push.i 1 ; push.i 0 ; loop.basket
        L0: loop.testbasket ; jz L1
        push.s "x" ; print
        loop.nextbasket ; jmp L0
        L1: pop ; pop ; pop
        exit)"},
      {"MissingPaymentend", "%%PAYMENTLIST x", "Error in Line 1\nmissing %%paymentend ", R"(labels 1
        push.s "" ; print
        push.i 0 ; push.s "base_paymentlist" ; call ; pop
        L0: push.s " x" ; print
        push.i 0 ; push.s "base_paymentend" ; call ; jnz L0
        exit)"},
      // %%ENDIF cannot end a REPEAT: "missing %%until"; it cannot open the
      // condition either, so it is discarded and the "[" after it fits.
      {"MissingUntil", "%%REPEAT x%%ENDIF[1]y", "Error in Line 1\nmissing %%until ", R"(labels 1
        push.s "" ; print
        L0: push.s " x" ; print
        push.i 1 ; jz L0
        push.s "y" ; print
        exit)"},
      {"MissingOpenBracket", "%%IF 1]a%%ENDIF", "Error in Line 1\nmissing '[' ", R"(labels 2
        push.s "" ; print
        push.i 1 ; jz L0
        push.s "a" ; print
        L0: push.s "" ; print
        exit)"},
      // A comparison with a string on its right is complete without a
      // lookahead, so the missing "]" is found after the condition.
      {"MissingCloseBracket", "%%IF[%%x = \"a\"%%ENDIF", "Error in Line 1\nmissing ']' ", R"(labels 2
        push.s "" ; print
        push.i 0 ; push.s "base_x" ; call ; push.s "a" ; OP_EQ ; jz L0
        L0: push.s "" ; print
        exit)"},
      // The "<" that revealed the missing "]" cannot begin a statement: it is
      // discarded, and the HTML text after it is compiled.
      {"MissingCloseBracketOfLookup", "%%PRODUCT.[NAME<br>", "Error in Line 1\nmissing ']' ", R"(labels 0
        push.s "" ; print
        push.s "NAME" ; push.i 1 ; push.s "product_lookup" ; call ; print
        push.s "br>" ; print
        exit)"},
      // %%IFX is "%%IF" and the identifier X: X is discarded after the repair.
      {"IfFollowedByIdentifier", "%%IFX 1]a%%ENDIF", "Error in Line 1\nmissing '[' ", R"(labels 2
        push.s "" ; print
        push.i 1 ; jz L0
        push.s "a" ; print
        L0: push.s "" ; print
        exit)"},
      // Only the last reported error's line is kept, with the messages after it.
      {"LastErrorReplacesEarlier", "%%IF 1]a\n%%WHILE 2]b%%WEND\n%%ENDIF", "Error in Line 2\nmissing '[' ",
       R"(labels 4
        push.s "" ; print
        push.i 1 ; jz L0
        push.s "a\n" ; print
        L2: push.i 2 ; jz L3
        push.s "b" ; print
        jmp L2
        L3: push.s "\n" ; print
        L0: push.s "" ; print
        exit)"},
      // An error inside the condition pops back to the IF, whose "[" production
      // takes it: the code of the popped "1 %" goes with it, so the condition
      // leaves one value for the jump, not two.
      {"PoppedCodeIsTakenBack", "%%IF[1%r[2]x%%ENDIF", "Error in Line 1\nmissing '[' ", R"(labels 2
        push.s "" ; print
        push.i 2 ; jz L0
        push.s "x" ; print
        L0: push.s "" ; print
        exit)"},
      // Line feeds in an argument list count, those in a string literal do not.
      {"LineNumbersSkipStringBodies", "%%f[1,\n\"x\ny\"]%%IF 1]%%ENDIF", "Error in Line 2\nmissing '[' ",
       R"(labels 2
        push.s "" ; print
        push.i 1 ; push.s "x\ny" ; push.i 2 ; push.s "base_f" ; call ; print
        push.s "" ; print
        push.i 1 ; jz L0
        push.s "" ; print
        L0: push.s "" ; print
        exit)"},
  };
}

class RepairTest : public ::testing::TestWithParam<RepairCase> {};

TEST_P(RepairTest, WritesFileAndMessages) {
  const RepairCase& c = GetParam();
  CompileSetup setup;
  setup.files = {{"t.htm", c.tmpl}, {"error.qnl", "an earlier compile's messages\n"}};
  const CompileResult r = compile_with(setup);
  expect_pcode(r, c.listing);
  ASSERT_TRUE(r.has_error_file);
  EXPECT_EQ(r.error_file, c.error_file);
}

INSTANTIATE_TEST_SUITE_P(Templates, RepairTest, ::testing::ValuesIn(repair_cases()),
                         [](const ::testing::TestParamInfo<RepairCase>& info) { return info.param.name; });

struct AbandonCase {
  std::string name;
  std::string tmpl;
  std::string error_file;
};

void PrintTo(const RepairCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const AbandonCase& c, std::ostream* os) { *os << c.name; }

std::vector<AbandonCase> abandon_cases() {
  return {
      // The second island's name is read as HTML text.
      {"TwoCallsBackToBack", "%%a%%b", "Error in Line 1\n"},
      {"EmptyArgumentList", "%%name[]", "Error in Line 1\n"},
      {"CommentAtOutermostLevel", "a%%<!-- note %%-->b", "Error in Line 1\n"},
      {"CommaAfterBareCall", "%%a,b", "Error in Line 1\n"},
      // The end of input cannot follow the number: only the IF's "["
      // production takes the error, then the end of input is met while
      // discarding.  The message stays in the file.
      {"UnclosedConditionAtEnd", "%%IF[1", "Error in Line 1\nmissing '[' "},
      // A line end inside the condition ends the island; the HTML text after
      // it and the ENDIF are discarded.
      {"LineEndInsideCondition", "%%IF[1\n]a%%ENDIF", "Error in Line 2\nmissing '[' "},
      // A byte above 127 in script mode is a syntax error where it stands.
      // (Taken as the end of input it would let "missing %%endif" repair the
      // template.)
      {"HighByteIsSyntaxError", "%%IF[1]%%b\xE4 c%%ENDIF", "Error in Line 1\n"},
      // The template is cut after 32000 bytes, just before the "]".
      {"TemplateCutInsideArguments", "a%%f[1" + std::string(31994, ' ') + "]", "Error in Line 1\n"},
      {"UnterminatedString", "%%f[\"abc\nx", "Error in Line 1\n"},
      // The inner list's "]" clears the one flag, so the line end ends the
      // island inside the outer list.
      {"InnerArgumentListEndsSkipNewline", "%%f[%%g[1],\n2]", "Error in Line 2\n"},
      {"IntegerTooLarge", "%%f[\n2147483648]", "Error in Line 2\ninteger literal too large (more than 2147483647) "},
  };
}

class AbandonTest : public ::testing::TestWithParam<AbandonCase> {};

TEST_P(AbandonTest, LeavesOldFileAndReports) {
  const AbandonCase& c = GetParam();
  const std::string old_pcode("\x8A\xB4\xDC\x71 an older compile\0\xFF", 22);
  CompileSetup setup;
  setup.files = {{"t.htm", c.tmpl}, {"t.htm.p", old_pcode}};
  const CompileResult r = compile_with(setup);
  EXPECT_EQ(r.status, 2);
  ASSERT_TRUE(r.has_pcode);
  EXPECT_TRUE(r.pcode == old_pcode) << "the existing p-code file was changed";
  ASSERT_TRUE(r.has_error_file);
  EXPECT_EQ(r.error_file, c.error_file);
  EXPECT_EQ(r.files, (std::vector<std::string>{"error.qnl", "t.htm", "t.htm.p"}));
}

INSTANTIATE_TEST_SUITE_P(Templates, AbandonTest, ::testing::ValuesIn(abandon_cases()),
                         [](const ::testing::TestParamInfo<AbandonCase>& info) { return info.param.name; });

TEST(CompileFiles, FailedCompileWritesNoPcodeFile) {
  const CompileResult r = compile_template("%%a%%b");
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(r.has_pcode);
  EXPECT_EQ(r.files, (std::vector<std::string>{"error.qnl", "t.htm"}));
}

TEST(CompileFiles, SuccessLeavesErrorFileAndNothingElse) {
  CompileSetup setup;
  setup.files = {{"t.htm", "Hello"}, {"error.qnl", "Error in Line 7\nmissing %%wend "}};
  const CompileResult r = compile_with(setup);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.error_file, "Error in Line 7\nmissing %%wend ");
  EXPECT_EQ(r.files, (std::vector<std::string>{"error.qnl", "t.htm", "t.htm.p"}));
}

TEST(CompileFiles, ModeIs0664LessUmask) {
  for (mode_t mask : {mode_t(0), mode_t(022), mode_t(027), mode_t(0377)}) {
    CompileSetup setup;
    setup.files = {{"t.htm", "Hello"}};
    setup.umask = mask;
    const CompileResult r = compile_with(setup);
    ASSERT_EQ(r.status, 1) << "umask " << mask;
    EXPECT_EQ(r.pcode_mode, mode_t(0664 & ~mask)) << "umask " << mask;
  }
}

/* A directory where the p-code file should go: the rename cannot replace it; status 3, not 2. */
TEST(CompileFiles, CannotWritePcodeFile) {
  CompileSetup setup;
  setup.dirs = {"t.htm.p/inside"};
  setup.files = {{"t.htm", "Hello"}};
  const CompileResult r = compile_with(setup);
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.stderr_text.find("qnl-compile: cannot write "), std::string::npos) << r.stderr_text;
  EXPECT_EQ(r.error_file.rfind("cannot write the p-code file: ", 0), 0u) << r.error_file;
  std::vector<std::string> files = r.files;
  std::erase(files, "error.qnl");
  EXPECT_EQ(files, (std::vector<std::string>{"t.htm", "t.htm.p"})) << "a temporary file was left behind";
}

TEST(CompileFiles, NoArgument) {
  CompileSetup setup;
  setup.files = {{"t.htm", "Hello"}, {"error.qnl", "kept"}};
  setup.args = {};
  const CompileResult r = compile_with(setup);
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(r.stderr_text.empty());
  EXPECT_EQ(r.error_file, "kept");
  EXPECT_EQ(r.files, (std::vector<std::string>{"error.qnl", "t.htm"}));
}

TEST(CompileFiles, UnreadableTemplate) {
  CompileSetup setup;
  setup.args = {"missing.htm"};
  const CompileResult r = compile_with(setup);
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(r.stderr_text.empty());
  EXPECT_EQ(r.error_file, std::string("cannot open the template: ") + std::strerror(ENOENT) + " ");
  EXPECT_EQ(r.files, (std::vector<std::string>{"error.qnl"}));
}

/* ---- Capacities ------------------------------------------------------- */

/* Expects status 2, no p-code file and exactly the given error file. */
void expect_not_compiled(const CompileResult& r, const std::string& error_file) {
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(r.has_pcode);
  EXPECT_EQ(r.error_file, error_file);
  EXPECT_EQ(r.files, (std::vector<std::string>{"error.qnl", "t.htm"}));
}

/*
** %%IF[1+1+...+16+16]%%ENDIF with m terms, of which the last `sixteens` are
** 16: 3 bytes for the first HTML text, 2 for the first term, 3 for each "+1"
** and 4 for each "+16", 2 for jz, 3 for each of the two HTML texts after,
** 1 for exit: 3m + 11 + sixteens bytes.
*/
void sum_template(int m, int sixteens, std::string& tmpl, std::string& listing) {
  tmpl = "%%IF[1";
  listing = "labels 2\npush.s \"\" ; print\npush.i 1\n";
  for (int i = 1; i < m; ++i) {
    const bool sixteen = i >= m - sixteens;
    tmpl += sixteen ? "+16" : "+1";
    listing += sixteen ? "push.i 16 ; OP_PLUS\n" : "push.i 1 ; OP_PLUS\n";
  }
  tmpl += "]%%ENDIF";
  listing += "jz L0\npush.s \"\" ; print\nL0: push.s \"\" ; print\nexit\n";
}

TEST(Capacity, CodeAtLimitCompiles) {
  std::string tmpl, listing;
  sum_template(1361, 2, tmpl, listing);
  ASSERT_EQ(pcode::assemble(listing).code.size(), pcode::kMaxCode);
  expect_pcode(compile_template(tmpl), listing);
}

TEST(Capacity, CodeOverLimit) {
  std::string tmpl, listing;
  sum_template(1361, 3, tmpl, listing);
  ASSERT_EQ(pcode::assemble(listing).code.size(), pcode::kMaxCode + 1);
  expect_not_compiled(compile_template(tmpl),
                      "Error in Line 1\ntemplate too large: more than 4096 bytes of p-code ");
}

/* HTML text of n bytes (the last three line feeds), then a call at the end of input. */
std::string text_template(int n) { return std::string(n - 3, 'x') + "\n\n\n%%a"; }

TEST(Capacity, TextAtLimitCompiles) {
  /* 31993 bytes of HTML text with its NUL, 7 for "base_a" with its NUL. */
  const std::string listing =
      "labels 0\npush.s \"" + std::string(31989, 'x') +
      "\\n\\n\\n\" ; print\npush.i 0 ; push.s \"base_a\" ; call ; print\nexit\n";
  ASSERT_EQ(pcode::assemble(listing).text.size(), pcode::kMaxText);
  expect_pcode(compile_template(text_template(31992)), listing);
}

TEST(Capacity, TextOverLimit) {
  expect_not_compiled(compile_template(text_template(31993)),
                      "Error in Line 4\ntemplate too large: more than 32000 bytes of text ");
}

/*
** 25 groups of an IF holding nine IFs: 500 labels.  Nesting keeps the
** parser stack short (a closed block is one statement on it).
*/
void label_template(std::string& tmpl, std::string& listing) {
  tmpl.clear();
  listing = "labels 500\npush.s \"\" ; print\n";
  for (int g = 0; g < 25; ++g) {
    const int outer = 20 * g;
    tmpl += "%%IF[1]";
    listing += "push.i 1 ; jz L" + std::to_string(outer) + " ; push.s \"\" ; print\n";
    for (int i = 0; i < 9; ++i) {
      const std::string inner = std::to_string(outer + 2 + 2 * i);
      tmpl += "%%IF[1]%%ENDIF";
      listing += "push.i 1 ; jz L" + inner + " ; push.s \"\" ; print ; L" + inner + ": push.s \"\" ; print\n";
    }
    tmpl += "%%ENDIF";
    listing += "L" + std::to_string(outer) + ": push.s \"\" ; print\n";
  }
  listing += "exit\n";
}

TEST(Capacity, LabelsAtLimitCompile) {
  std::string tmpl, listing;
  label_template(tmpl, listing);
  ASSERT_LE(pcode::assemble(listing).code.size(), pcode::kMaxCode);
  expect_pcode(compile_template(tmpl), listing);
}

TEST(Capacity, LabelsOverLimit) {
  std::string tmpl, listing;
  label_template(tmpl, listing);
  expect_not_compiled(compile_template(tmpl + "\n%%IF[1]%%ENDIF"),
                      "Error in Line 2\ntemplate too large: more than 500 labels ");
}

/*
** Parser stack.  Each %%VAL_FOR island is two statements of the outermost
** list (the value and the empty HTML text after it) and the template starts
** with an empty HTML text; every statement keeps one state until the list
** ends.  Before the final IF the stack holds the start state and 495
** statement states: 496.  Inside its condition it adds %%IF, "[", the
** value and "]": 500, the most the stack holds.  "(1)" needs one more.
*/
std::string deep_template(const char* condition) {
  std::string t;
  for (int i = 0; i < 247; ++i) t += "%%VAL_FOR";
  return t + "%%IF[" + condition + "]%%ENDIF";
}

TEST(ParserStack, FiveHundredStatesCompile) {
  std::string listing = "labels 2\npush.s \"\" ; print\n";
  for (int i = 0; i < 247; ++i) listing += "loop.value ; print ; push.s \"\" ; print\n";
  listing += "push.i 1 ; jz L0 ; push.s \"\" ; print\nL0: push.s \"\" ; print\nexit\n";
  expect_pcode(compile_template(deep_template("1")), listing);
}

TEST(ParserStack, FiveHundredAndOneOverflow) {
  const CompileResult r = compile_template(deep_template("(1)"));
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(r.has_pcode);
  EXPECT_EQ(r.error_file,
            "Error in Line 1\ntoo many statements in one list, or nested too deeply (the parser holds 500 states) ");
}

TEST(ParserStack, ManyIslandsOnManyLinesNameTheLimit) {
  /* One island per line: the report names the line where the stack ran full, and why. */
  std::string t;
  for (int i = 0; i < 300; ++i) t += "%%VAL_FOR\n";
  const CompileResult r = compile_template(t);
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(r.has_pcode);
  EXPECT_EQ(r.error_file,
            "Error in Line 250\ntoo many statements in one list, or nested too deeply (the parser holds 500 states) ");

  /* Closed blocks are one statement each of the list around them: the same islands compile in two blocks. */
  std::string halves;
  for (int i = 0; i < 300; ++i) halves += (i % 150 == 0 ? "%%IF[1]" : "") + std::string("%%VAL_FOR\n") + (i % 150 == 149 ? "%%ENDIF" : "");
  EXPECT_EQ(compile_template(halves).status, 1);
}

}  // namespace
