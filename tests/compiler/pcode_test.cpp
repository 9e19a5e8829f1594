/*
** Byte-exact p-code of compiled templates.  Every expected listing is worked
** out from the grammar actions and the lexer rules: which token ends each
** island, which mode the lexer is in when it reads the next token, and what
** each reduction emits.  Templates in this file compile without any error
** message, so none of them may leave an error file behind.
*/
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/compile_run.h"
#include "tests/support/pcode_asm.h"
#include "tests/support/pcode_expect.h"
#include "vm/disasm.h"

using namespace std::string_view_literals;

namespace {

// One parameterised case: a template and the p-code listing it must compile to.
struct Case {
  // Used as the gtest parameter name through the generator at the instantiation, so each name has
  // to be unique and made only of letters, digits and underscores, or instantiation fails.
  std::string name;
  // Source text handed unchanged to compile_template; it may hold embedded NUL bytes, as
  // NulInScriptEndsInput does, so it has to be a std::string and not a C string.
  std::string tmpl;
  // Expected disassembly checked by expect_pcode. The first line gives the label count; then come
  // the instructions, with ";" between instructions on one line and "Ln:" marking label targets.
  std::string listing;
};

// Turns a string_view into a std::string of the same length. Built from an ""sv literal, the
// string keeps its embedded NUL bytes, which a plain const char* would cut off at the first NUL.
std::string str(std::string_view s) { return std::string(s); }

// Builds the whole table on each call; INSTANTIATE_TEST_SUITE_P calls it once through ValuesIn.
// The three TextOffset cases put the function name behind a text constant of 15, 255 and 299
// bytes, so it lands at growing offsets.
std::vector<Case> cases() {
  // The listings show the calling order: arguments first, then their count, then the function
  // name, then call. "%%name[1,\n\"a\"]" gives push.i 1 ; push.s "a" ; push.i 2 ; push.s
  // "base_name" ; call. A bare call pushes count 0. A table method adds the table name as its
  // first argument, so "%%[ORDERS].select[5]" pushes count 2.
  return {
      // The smallest files.
      {"Empty", "", R"(labels 0
        push.s "" ; print
        exit)"},
      {"Hello", "Hello", R"(labels 0
        push.s "Hello" ; print
        exit)"},
      // 15 letters + NUL put the function name at offset 16: pfx 1, ldc 0.
      {"TextOffset16", "0123456789abcde%%f<", R"(labels 0
        push.s "0123456789abcde" ; print
        push.i 0 ; push.s "base_f" ; call ; print ; push.s "<" ; print
        push.s "" ; print
        exit)"},
      {"TextOffset256", std::string(255, 'h') + "%%f<", "labels 0\npush.s \"" + std::string(255, 'h') +
                                                            R"(" ; print
        push.i 0 ; push.s "base_f" ; call ; print ; push.s "<" ; print
        push.s "" ; print
        exit)"},
      {"TextOffset300", std::string(299, 'h') + "%%f<", "labels 0\npush.s \"" + std::string(299, 'h') +
                                                            R"(" ; print
        push.i 0 ; push.s "base_f" ; call ; print ; push.s "<" ; print
        push.s "" ; print
        exit)"},
      // Names are never shared.
      {"SameFunctionTwice", "%%f<%%f<", R"(labels 0
        push.s "" ; print
        push.i 0 ; push.s "base_f" ; call ; print ; push.s "<" ; print
        push.s "" ; print
        push.i 0 ; push.s "base_f" ; call ; print ; push.s "<" ; print
        push.s "" ; print
        exit)"},
      {"Floats", "%%f[1.5]%%f[5.]%%f[0.1]", R"(labels 0
        push.s "" ; print
        push.f 1.5 ; push.i 1 ; push.s "base_f" ; call ; print ; push.s "" ; print
        push.f 5 ; push.i 1 ; push.s "base_f" ; call ; print ; push.s "" ; print
        push.f 0.1 ; push.i 1 ; push.s "base_f" ; call ; print ; push.s "" ; print
        exit)"},
      {"LargestInteger", "%%f[2147483647]", R"(labels 0
        push.s "" ; print
        push.i 2147483647 ; push.i 1 ; push.s "base_f" ; call ; print ; push.s "" ; print
        exit)"},

      // Calls without brackets.  The ending character is printed back; the
      // HTML text starts right after it.
      {"BareCallEndedByCharacter", "a%%name<br>", R"(labels 0
        push.s "a" ; print
        push.i 0 ; push.s "base_name" ; call ; print ; push.s "<" ; print
        push.s "br>" ; print
        exit)"},
      {"BlankBeforeEndingCharacterDropped", "%%name <br>", R"(labels 0
        push.s "" ; print
        push.i 0 ; push.s "base_name" ; call ; print ; push.s "<" ; print
        push.s "br>" ; print
        exit)"},
      // An identifier ends the call as one blank; the HTML text starts at the
      // identifier again, however many blanks stood before it.
      {"BareCallEndedByIdentifier", "%%name Total 5", R"(labels 0
        push.s "" ; print
        push.i 0 ; push.s "base_name" ; call ; print ; push.s " " ; print
        push.s "Total 5" ; print
        exit)"},
      {"SeveralBlanksStillOneBlank", "%%name   Total", R"(labels 0
        push.s "" ; print
        push.i 0 ; push.s "base_name" ; call ; print ; push.s " " ; print
        push.s "Total" ; print
        exit)"},
      // NOT( is no keyword: the identifier NOT ends the call.
      {"NotParenthesisIsIdentifier", "%%a NOT(1)", R"~(labels 0
        push.s "" ; print
        push.i 0 ; push.s "base_a" ; call ; print ; push.s " " ; print
        push.s "NOT(1)" ; print
        exit)~"},
      // A line end ends the island; the HTML text begins with that line feed.
      // The call is recognised with that HTML text as lookahead, and the
      // statement's HTML mode then makes the next token an HTML text too: an
      // empty one before the following "%%".
      {"BareCallEndedByLineEnd", "%%a\nb%%c\n", R"(labels 0
        push.s "" ; print
        push.i 0 ; push.s "base_a" ; call ; print
        push.s "\nb" ; print
        push.s "" ; print
        push.i 0 ; push.s "base_c" ; call ; print
        push.s "\n" ; print
        exit)"},
      // 5abc: the integer 5 is a statement of its own (read as the call's
      // lookahead); the HTML text after it starts at the number again.
      {"IntegerThenLetters", "%%a 5abc", R"(labels 0
        push.s "" ; print
        push.i 0 ; push.s "base_a" ; call ; print
        push.i 5 ; print
        push.s "5abc" ; print
        exit)"},
      {"CallArgumentsSpanLines", "%%name[1,\n\"a\"]x", R"(labels 0
        push.s "" ; print
        push.i 1 ; push.s "a" ; push.i 2 ; push.s "base_name" ; call ; print
        push.s "x" ; print
        exit)"},

      // Tables and lookups.
      {"TableMethodWithArguments", "%%[ORDERS].select[5]x", R"(labels 0
        push.s "" ; print
        push.s "ORDERS" ; push.i 5 ; push.i 2 ; push.s "table_select" ; call ; print
        push.s "x" ; print
        exit)"},
      {"BareTableMethod", "%%[ORDERS].next<", R"(labels 0
        push.s "" ; print
        push.s "ORDERS" ; push.i 1 ; push.s "table_next" ; call ; print ; push.s "<" ; print
        push.s "" ; print
        exit)"},
      {"TableLookup", "%%[ORDERS].[NAME]x", R"(labels 0
        push.s "" ; print
        push.s "ORDERS" ; push.s "NAME" ; push.i 2 ; push.s "table_lookup" ; call ; print
        push.s "x" ; print
        exit)"},
      {"ShopLookups", "%%PRODUCT.[A]|%%CATALOG.[B]|%%BASKET.[C]|%%PAYMENT.[D]|", R"(labels 0
        push.s "" ; print
        push.s "A" ; push.i 1 ; push.s "product_lookup" ; call ; print ; push.s "|" ; print
        push.s "B" ; push.i 1 ; push.s "catalog_lookup" ; call ; print ; push.s "|" ; print
        push.s "C" ; push.i 1 ; push.s "basket_lookup" ; call ; print ; push.s "|" ; print
        push.s "D" ; push.i 1 ; push.s "payment_lookup" ; call ; print ; push.s "|" ; print
        exit)"},
      {"LinksAndLoopValues",
       "%%PRODUCTLINK|%%CATALOGLINK|%%VAL_FOR|%%PRODUCTVALUE|%%CATALOGVALUE|%%BASKETVALUE|", R"(labels 0
        push.s "" ; print
        push.i 0 ; push.s "base_productlink" ; call ; print ; push.s "|" ; print
        push.i 0 ; push.s "base_cataloglink" ; call ; print ; push.s "|" ; print
        loop.value ; print ; push.s "|" ; print
        loop.productvalue ; print ; push.s "|" ; print
        loop.catalogvalue ; print ; push.s "|" ; print
        loop.value ; print ; push.s "|" ; print
        exit)"},

      // Blocks.
      {"IfWithoutElse", "%%IF[1]a%%ENDIF", R"(labels 2
        push.s "" ; print
        push.i 1 ; jz L0
        push.s "a" ; print
        L0: push.s "" ; print
        exit)"},
      {"IfElse", "%%IF[1]a%%ELSE b%%ENDIF c", R"(labels 2
        push.s "" ; print
        push.i 1 ; jz L0
        push.s "a" ; print
        jmp L1
        L0: push.s " b" ; print
        L1: push.s " c" ; print
        exit)"},
      // NEXT at the end of the template reads the end of input as lookahead,
      // so no HTML text follows the loop.
      {"ForWithStep", "%%FOR[1,10,2]x%%NEXT", R"(labels 2
        push.s "" ; print
        push.i 1 ; push.i 10 ; push.i 2 ; loop.init
        L0: loop.test ; jz L1
        push.s "x" ; print
        loop.step ; jmp L0
        L1: pop ; pop ; pop
        exit)"},
      {"ForWithoutStepOneBlank", "%%FOR [1,3]x%%NEXT", R"(labels 2
        push.s "" ; print
        push.i 1 ; push.i 3 ; push.i 1 ; loop.init
        L0: loop.test ; jz L1
        push.s "x" ; print
        loop.step ; jmp L0
        L1: pop ; pop ; pop
        exit)"},
      // The character after NEXT is printed once, after the loop.
      {"NextEndedByCharacter", "%%FOR[1,2]x%%NEXT<br>", R"(labels 2
        push.s "" ; print
        push.i 1 ; push.i 2 ; push.i 1 ; loop.init
        L0: loop.test ; jz L1
        push.s "x" ; print
        loop.step ; jmp L0
        L1: pop ; pop ; pop ; push.s "<" ; print
        push.s "br>" ; print
        exit)"},
      // Two blanks: "%%" and the identifier FOR, called with two arguments.
      {"ForWithTwoBlanksIsCall", "%%FOR  [1,2]x", R"(labels 0
        push.s "" ; print
        push.i 1 ; push.i 2 ; push.i 2 ; push.s "base_FOR" ; call ; print
        push.s "x" ; print
        exit)"},
      {"While", "%%WHILE[%%a<3]x%%WEND y", R"(labels 2
        push.s "" ; print
        L0: push.i 0 ; push.s "base_a" ; call ; push.i 3 ; OP_LT ; jz L1
        push.s "x" ; print
        jmp L0
        L1: push.s " y" ; print
        exit)"},
      {"RepeatUntil", "%%REPEAT x%%UNTIL[%%b]y", R"(labels 1
        push.s "" ; print
        L0: push.s " x" ; print
        push.i 0 ; push.s "base_b" ; call ; jz L0
        push.s "y" ; print
        exit)"},
      {"ProductList", "%%PRODUCTLIST[\"shoes\",5]x%%PRODUCTEND", R"(labels 2
        push.s "" ; print
        push.s "shoes" ; push.i 5 ; push.i 1 ; loop.products
        L0: loop.testproduct ; jz L1
        push.s "x" ; print
        loop.nextproduct ; jmp L0
        L1: pop ; pop ; pop
        push.s "" ; print
        exit)"},
      {"CatalogListThreeForms",
       "%%CATALOGLIST[1,2]a%%CATALOGEND%%CATALOGLIST[7]b%%CATALOGEND%%CATALOGLIST[]c%%CATALOGEND", R"(labels 6
        push.s "" ; print
        push.i 1 ; push.i 2 ; push.i 0 ; loop.catalog
        L0: loop.testcatalog ; jz L1
        push.s "a" ; print
        loop.nextcatalog ; jmp L0
        L1: pop ; pop ; pop
        push.s "" ; print
        push.i 7 ; push.i 0 ; push.i 0 ; loop.catalog
        L2: loop.testcatalog ; jz L3
        push.s "b" ; print
        loop.nextcatalog ; jmp L2
        L3: pop ; pop ; pop
        push.s "" ; print
        push.i 0 ; push.i 0 ; push.i 0 ; loop.catalog
        L4: loop.testcatalog ; jz L5
        push.s "c" ; print
        loop.nextcatalog ; jmp L4
        L5: pop ; pop ; pop
        push.s "" ; print
        exit)"},
      {"BasketList", "%%BASKETLIST[3]x%%BASKETEND", R"(labels 2
        push.s "" ; print
        push.i 0 ; push.i 3 ; push.i 0 ; loop.basket
        L0: loop.testbasket ; jz L1
        push.s "x" ; print
        loop.nextbasket ; jmp L0
        L1: pop ; pop ; pop
        push.s "" ; print
        exit)"},
      {"PaymentList", "%%PAYMENTLIST x%%PAYMENTEND y", R"(labels 1
        push.s "" ; print
        push.i 0 ; push.s "base_paymentlist" ; call ; pop
        L0: push.s " x" ; print
        push.i 0 ; push.s "base_paymentend" ; call ; jnz L0
        push.s " y" ; print
        exit)"},
      {"NestedBlocks", "%%FOR[1,2]%%IF[%%VAL_FOR=2]a%%ELSE b%%ENDIF%%NEXT", R"(labels 4
        push.s "" ; print
        push.i 1 ; push.i 2 ; push.i 1 ; loop.init
        L0: loop.test ; jz L1
        push.s "" ; print
        loop.value ; push.i 2 ; OP_EQ ; jz L2
        push.s "a" ; print
        jmp L3
        L2: push.s " b" ; print
        L3: push.s "" ; print
        loop.step ; jmp L0
        L1: pop ; pop ; pop
        exit)"},

      // Lexer details.
      {"ElseWhere", "%%IF[1]a%%ELSEWHERE b%%ENDIF", R"(labels 2
        push.s "" ; print
        push.i 1 ; jz L0
        push.s "a" ; print
        jmp L1
        L0: push.s "WHERE b" ; print
        L1: push.s "" ; print
        exit)"},
      {"KeywordsIgnoreCase", "%%if[1 or 2 And not 3]a%%Else b%%endIf", R"(labels 2
        push.s "" ; print
        push.i 1 ; push.i 2 ; push.i 3 ; OP_NOT ; OP_AND ; OP_OR ; jz L0
        push.s "a" ; print
        jmp L1
        L0: push.s " b" ; print
        L1: push.s "" ; print
        exit)"},
      // A closing keyword at the outermost level ends the template.
      {"StrayEndifEndsTemplate", "a%%ENDIF b%%c<", R"(labels 0
        push.s "a" ; print
        exit)"},
      // A NUL byte in script mode is the end of the input.
      {"NulInScriptEndsInput", str("a%%f\0%%b<"sv), R"(labels 0
        push.s "a" ; print
        push.i 0 ; push.s "base_f" ; call ; print
        exit)"},
      // Exactly 32000 bytes end with "]"; the call after them is not read.
      {"TextAfter32000BytesIgnored", "a%%f[1" + std::string(31993, ' ') + "]%%b<", R"(labels 0
        push.s "a" ; print
        push.i 1 ; push.i 1 ; push.s "base_f" ; call ; print
        push.s "" ; print
        exit)"},
  };
}

// gtest finds this overload by argument-dependent lookup, so it must stay in the same namespace as
// Case. Failure messages then show the case name instead of the template and listing bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// An empty fixture; it only gives TEST_P a parameter type.
class PcodeTest : public ::testing::TestWithParam<Case> {};

TEST_P(PcodeTest, CompilesToListing) {
  const Case& c = GetParam();
  // Each case runs the compiler on its own template, so the cases do not depend on one another.
  const CompileResult r = compile_template(c.tmpl);
  // Compares the produced p-code with the expected listing. A mismatch fails the test but does not
  // stop it, so the error-file check below still runs.
  expect_pcode(r, c.listing);
  // Streams the error file's content, so a failure shows the compiler's message alongside.
  EXPECT_FALSE(r.has_error_file) << r.error_file;
}

// The lambda returns the case's name as the test name. Two cases with the same name would stop the
// suite from being instantiated.
INSTANTIATE_TEST_SUITE_P(Templates, PcodeTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

/* The empty template, byte for byte. */
TEST(PcodeFile, EmptyTemplateIsThe33ByteFile) {
  // Compiles the empty template directly, not through the table, so the raw image bytes can be
  // checked.
  const CompileResult r = compile_template("");
  // Status 1 is the success outcome. ASSERT stops the test here, because the byte comparison below
  // would mean nothing for a failed compile.
  ASSERT_EQ(r.status, 1);
  // The literal is split into pieces so that a hex escape such as "\x1C" cannot swallow the digits
  // that follow it. str and sv keep the NUL bytes that a plain literal would end at.
  const std::string expected =
      str("\x8A\xB4\xDC\x71" "\0\0\0\0" "\x1C\0\0\0" "\x01\0\0\0" "\x1C\0\0\0" "\x04\0\0\0" "\x1D\0\0\0"
          "\0" "\x30\x43\x50\xF0"sv);
  // Checks the expected literal itself: seven 4-byte groups, one single byte and a final 4-byte
  // group make 4*7+1+4 = 33. A miscounted escape would be caught here before the image comparison.
  ASSERT_EQ(expected.size(), 33u);
  // Compares the whole image, so any extra, missing or changed byte fails.
  EXPECT_TRUE(r.pcode == expected);
}

/* The float 1.5 is the constant 0x3FC00000 before push.f. */
TEST(PcodeFile, FloatConstantBytes) {
  // A single call with one float argument, so the image holds that constant.
  const CompileResult r = compile_template("%%f[1.5]");
  ASSERT_EQ(r.status, 1);
  // Searches the whole image for the byte run instead of reading a fixed offset, so the check
  // holds wherever the constant and the instruction after it end up.
  EXPECT_NE(r.pcode.find(str("\x23\x2F\x2C\x20\x20\x20\x20\x30\x42"sv)), std::string::npos);
}

/* Every one of the 21 ending characters ends a bare call and is printed back. */
TEST(PcodeFile, EveryEndingCharacter) {
  const std::string chars = "<>=?&/\\\"!()+*#-:;|^@%";
  // Accumulates one bare call per character into a single template, compiled once below.
  std::string tmpl;
  // The template starts with "%%", so the listing starts with the empty HTML text printed before
  // it.
  std::string listing = "labels 0\npush.s \"\" ; print\n";
  // For "<" the template gains "%%a<.", and the listing gains the call, the printed "<", and the
  // text ".".
  for (char ch : chars) {
    tmpl += "%%a";
    tmpl += ch;
    // The "." after each ending character becomes the HTML text that follows; it ends at the next
    // "%%" or at the end of input.
    tmpl += '.';
    // The listing writes strings in double quotes, so a double quote or a backslash printed back
    // must be escaped there. Every other character appears as itself.
    const std::string quoted = ch == '"' ? "\\\"" : ch == '\\' ? "\\\\" : std::string(1, ch);
    // The bare call has no arguments, so the count is 0, and the ending character is printed right
    // after the call's result.
    listing += "push.i 0 ; push.s \"base_a\" ; call ; print ; push.s \"" + quoted + "\" ; print\n";
    listing += "push.s \".\" ; print\n";
  }
  // The listing ends with exit, after the last ".", which the end of input closes.
  listing += "exit\n";
  // No status or error-file check here: expect_pcode alone decides.
  expect_pcode(compile_template(tmpl), listing);
}

/* Expressions, as the only argument of a call. */
struct ExprCase {
  // The fields are const char* so that ExprCase can be brace-initialised inside ::testing::Values.
  // The strings are literals that live for the whole run.
  const char* name;
  // Source text of the expression, placed between brackets by each test.
  const char* expr;
  // Expected instructions for the expression alone. Each test adds the code around it.
  const char* code;
};

// Prints only the case name in failure messages, as for Case.
void PrintTo(const ExprCase& c, std::ostream* os) { *os << c.name; }

// Fixture for expressions passed as the only argument of a call to f.
class ExpressionTest : public ::testing::TestWithParam<ExprCase> {};

TEST_P(ExpressionTest, Code) {
  const ExprCase& c = GetParam();
  // The fixed tail after the expression is count 1, the name "base_f", the call and its print.
  // After "]" the end of input gives an empty HTML text. For "(1+2)*3" the whole listing is: the
  // empty text, the expression code, push.i 1 ; push.s "base_f" ; call ; print, the empty text,
  // exit.
  const std::string listing = std::string("labels 0\npush.s \"\" ; print\n") + c.code +
                              "\npush.i 1 ; push.s \"base_f\" ; call ; print\npush.s \"\" ; print\nexit\n";
  // The template is "%%f[" + expression + "]", so "-1+2" is compiled as "%%f[-1+2]".
  expect_pcode(compile_template(std::string("%%f[") + c.expr + "]"), listing);
}

// The Precedence prefix is shared with ConditionTest's instantiation; the suite names keep the two
// apart. The lambda converts the const char* name, because gtest expects a std::string.
INSTANTIATE_TEST_SUITE_P(
    Precedence, ExpressionTest,
    ::testing::Values(
        ExprCase{"MinusBindsLikeTimesOperandOfPlus", "-2*3+4",
                 "push.i 2 ; push.i 3 ; OP_TIMES ; OP_NEG ; push.i 4 ; OP_PLUS"},
        ExprCase{"MinusThenPlus", "-1+2", "push.i 1 ; OP_NEG ; push.i 2 ; OP_PLUS"},
        ExprCase{"MinusLeftAssociative", "1-2-3", "push.i 1 ; push.i 2 ; OP_MINUS ; push.i 3 ; OP_MINUS"},
        ExprCase{"DivLeftAssociative", "8/4/2", "push.i 8 ; push.i 4 ; OP_DIV ; push.i 2 ; OP_DIV"},
        ExprCase{"TimesModBeforePlus", "1+2*3%4",
                 "push.i 1 ; push.i 2 ; push.i 3 ; OP_TIMES ; push.i 4 ; OP_MOD ; OP_PLUS"},
        ExprCase{"Parentheses", "(1+2)*3", "push.i 1 ; push.i 2 ; OP_PLUS ; push.i 3 ; OP_TIMES"},
        ExprCase{"CallsAsOperands", "%%g - %%h[2]",
                 "push.i 0 ; push.s \"base_g\" ; call ; push.i 2 ; push.i 1 ; push.s \"base_h\" ; call ; OP_MINUS"}),
    [](const ::testing::TestParamInfo<ExprCase>& info) { return std::string(info.param.name); });

/* Conditions, in an IF without ELSE. */
class ConditionTest : public ::testing::TestWithParam<ExprCase> {};

// Conditions run through an IF without ELSE, where the boolean operators and comparisons are
// allowed.
TEST_P(ConditionTest, Code) {
  const ExprCase& c = GetParam();
  // After the condition comes jz L0. Then the empty HTML text between "]" and "%%ENDIF" is printed
  // inside the branch, and after L0 comes the empty text at the end of input. The header names 2
  // labels, as the IfWithoutElse case does.
  const std::string listing = std::string("labels 2\npush.s \"\" ; print\n") + c.code +
                              " ; jz L0\npush.s \"\" ; print\nL0: push.s \"\" ; print\nexit\n";
  // The template is "%%IF[" + condition + "]%%ENDIF", so the branch holds no text of its own.
  expect_pcode(compile_template(std::string("%%IF[") + c.expr + "]%%ENDIF"), listing);
}

// SixComparisons shows that "< =", "> =" and "< >" written with a blank between the characters
// still read as OP_LE, OP_GE and OP_NE. NotCoversOr shows that NOT applies after OP_OR, to the
// whole disjunction.
INSTANTIATE_TEST_SUITE_P(
    Precedence, ConditionTest,
    ::testing::Values(
        ExprCase{"SixComparisons", "1<2 AND 1< =2 AND 1=2 AND 1> =2 AND 1>2 AND 1 < > 2",
                 "push.i 1 ; push.i 2 ; OP_LT ; push.i 1 ; push.i 2 ; OP_LE ; OP_AND ; "
                 "push.i 1 ; push.i 2 ; OP_EQ ; OP_AND ; push.i 1 ; push.i 2 ; OP_GE ; OP_AND ; "
                 "push.i 1 ; push.i 2 ; OP_GT ; OP_AND ; push.i 1 ; push.i 2 ; OP_NE ; OP_AND"},
        ExprCase{"AndBeforeOr", "%%x = 1 OR %%y = 2 AND %%z = 3",
                 "push.i 0 ; push.s \"base_x\" ; call ; push.i 1 ; OP_EQ ; "
                 "push.i 0 ; push.s \"base_y\" ; call ; push.i 2 ; OP_EQ ; "
                 "push.i 0 ; push.s \"base_z\" ; call ; push.i 3 ; OP_EQ ; OP_AND ; OP_OR"},
        ExprCase{"NotCoversOr", "NOT %%x = 1 OR %%y = 2",
                 "push.i 0 ; push.s \"base_x\" ; call ; push.i 1 ; OP_EQ ; "
                 "push.i 0 ; push.s \"base_y\" ; call ; push.i 2 ; OP_EQ ; OP_OR ; OP_NOT"},
        ExprCase{"OrLeftAssociative", "1 OR 2 OR 3", "push.i 1 ; push.i 2 ; OP_OR ; push.i 3 ; OP_OR"},
        ExprCase{"AndGroups", "1 AND 2 OR 3 AND 4",
                 "push.i 1 ; push.i 2 ; OP_AND ; push.i 3 ; push.i 4 ; OP_AND ; OP_OR"},
        ExprCase{"ArithmeticInComparison", "1+2*3 > -4", 
                 "push.i 1 ; push.i 2 ; push.i 3 ; OP_TIMES ; OP_PLUS ; push.i 4 ; OP_NEG ; OP_GT"},
        ExprCase{"StringComparedWithCall", "\"a\" = %%x", "push.s \"a\" ; push.i 0 ; push.s \"base_x\" ; call ; OP_EQ"}),
    [](const ::testing::TestParamInfo<ExprCase>& info) { return std::string(info.param.name); });

}  // namespace
