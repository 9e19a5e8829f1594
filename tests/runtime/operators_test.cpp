/*
** The fifteen operators of template expressions, kind pair by kind pair.
**
** Every expected result below is worked out by hand from the operator
** rules: which numbers a cell compares or combines, which reading a text
** gets, which kind the result has, and the exact "NOT IMPLEMENTED" line an
** unsupported pair writes into the page.  Kind classes used in the comments:
** N = BOOL/INTEGER, F = FLOAT, S = STRING, X = every other kind.
*/
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "cgi/page.h"
#include "vm/operators.h"
#include "vm/pcode.h"
#include "vm/value.h"

namespace {

using Op = pcode::Operator;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kFltMax = std::numeric_limits<float>::max();

/* ---- values -------------------------------------------------------------- */

t_Value I(int32_t v) { return t_Value::Integer(v); }
t_Value F(float v) { return t_Value::Float(v); }
t_Value S(std::string_view s) { return t_Value::String(s); }
t_Value B(int32_t v) {
  t_Value b = t_Value::Bool(v != 0);
  b.ival = v; /* lets a test hold a BOOL such as -1, as -(BOOL 1) leaves */
  return b;
}
/*
** A value of a kind without arithmetic (TIME, DATE, ..., or a bare code).
** Every field carries something, so that "unchanged" can be checked field
** by field and "ival = 0" is visible.
*/
t_Value X(int code, int32_t ival = 42) {
  t_Value x;
  x.type = static_cast<Kind>(code);
  x.ival = ival;
  x.fval = 0.75f;
  x.tval = 946681140; /* 31.12.1999 22:59 UTC */
  return x;
}
constexpr int kTime = 4, kDate = 5, kTimestamp = 6, kNotSet = 7, kUnknown = 8;

/* The kind names the messages print; codes above 8 print as nothing. */
std::string name(Kind k) {
  static const char* const names[] = {"BOOL", "INTEGER", "FLOAT", "STRING", "TIME",
                                      "DATE", "TIMESTAMP", "NOTSET", "UNKNOWN"};
  const int c = static_cast<int>(k);
  return c >= 0 && c <= 8 ? names[c] : "";
}

char cls(Kind k) {
  switch (k) {
    case Kind::Bool:
    case Kind::Integer: return 'N';
    case Kind::Float: return 'F';
    case Kind::String: return 'S';
    default: return 'X';
  }
}

std::string describe(const t_Value& v) {
  std::string d = name(v.type).empty() ? "code " + std::to_string(static_cast<int>(v.type)) : name(v.type);
  switch (cls(v.type)) {
    case 'N': return d + " " + std::to_string(v.ival);
    case 'F': return d + " " + std::to_string(v.fval);
    case 'S': return d + " \"" + (v.str.size() > 40 ? v.str.substr(0, 40) + "..." : v.str) + "\"";
    default: return d + " ival " + std::to_string(v.ival);
  }
}

const char* op_name(Op op) {
  static const char* const names[] = {"?", "LT", "LE", "EQ", "GE", "GT", "NE", "PLUS", "MINUS",
                                      "TIMES", "DIV", "MOD", "NEG", "AND", "OR", "NOT"};
  return names[static_cast<int>(op)];
}

bool same_float(float a, float b) {
  return (std::isnan(a) && std::isnan(b)) || std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

/*
** The kind decides what is compared: the number of N, the float of F (bit
** for bit, so -0 and +0 differ; any NaN matches a NaN), the text of S.  A
** value of class X is compared in every field, because those results are
** "L unchanged" (possibly with ival = 0).
*/
void expect_value(const t_Value& got, const t_Value& want) {
  ASSERT_EQ(static_cast<int>(got.type), static_cast<int>(want.type))
      << "got " << describe(got) << ", want " << describe(want);
  switch (cls(want.type)) {
    case 'N': EXPECT_EQ(got.ival, want.ival); break;
    case 'F':
      EXPECT_TRUE(same_float(got.fval, want.fval))
          << "fval " << got.fval << " (bits " << std::bit_cast<uint32_t>(got.fval) << "), want " << want.fval
          << " (bits " << std::bit_cast<uint32_t>(want.fval) << ")";
      break;
    case 'S': EXPECT_EQ(got.str, want.str); break;
    default:
      EXPECT_EQ(got.ival, want.ival);
      EXPECT_EQ(got.tval, want.tval);
      EXPECT_TRUE(same_float(got.fval, want.fval));
      EXPECT_EQ(got.str, want.str);
  }
}

/* ---- running an operator with the page captured ---------------------------- */

std::string run_binary(Op op, t_Value& L, t_Value R) {
  std::string page;
  cgiOut.capture(&page);
  operator_binary(op, L, R);
  cgiOut.flush();
  cgiOut.capture(nullptr);
  return page;
}

std::string run_unary(Op op, t_Value& v) {
  std::string page;
  cgiOut.capture(&page);
  operator_unary(op, v);
  cgiOut.flush();
  cgiOut.capture(nullptr);
  return page;
}

std::string msg(std::string_view body) { return "<BR><B>NOT IMPLEMENTED " + std::string(body) + "</B><BR>"; }

struct BinaryCase {
  Op op;
  t_Value L, R;
  t_Value want;
  std::string page;
};

void check(const std::vector<BinaryCase>& cases) {
  for (const BinaryCase& c : cases) {
    SCOPED_TRACE(describe(c.L) + " " + op_name(c.op) + " " + describe(c.R));
    t_Value L = c.L;
    const std::string page = run_binary(c.op, L, c.R);
    EXPECT_EQ(page, c.page);
    expect_value(L, c.want);
  }
}

/* One sample of every kind class, and of the kinds without arithmetic. */
std::vector<t_Value> samples() {
  return {B(1), I(6), F(2.5f), S("7"), X(kTime), X(kDate), X(kTimestamp), X(kNotSet), X(kUnknown), X(9), X(200)};
}

const Op kComparisons[] = {Op::Lt, Op::Le, Op::Eq, Op::Ge, Op::Gt, Op::Ne};

/* ---- comparisons ------------------------------------------------------------ */

/*
** Supported pairs: the six relations LT LE EQ GE GT NE as a row of 0/1.
** Mixed number/text cells: LT reads the text comma-aware on either side;
** LE reads the right text comma-aware after an N, with the plain decimal
** reading after an F, and a left text with the decimal reading; EQ, GE, GT
** and NE always use the decimal reading (a comma ends the number).
*/
struct Relation {
  t_Value L, R;
  const char* truth; /* LT LE EQ GE GT NE */
};

TEST(OperatorComparison, SupportedPairs) {
  const std::vector<Relation> table = {
      /* N/N: the two integers. */
      {I(1), I(2), "110001"},
      {I(2), I(2), "011100"},
      {I(3), I(2), "000111"},
      {I(-1), I(0), "110001"},
      {I(INT_MIN), I(INT_MAX), "110001"},
      {B(1), I(1), "011100"},
      {B(0), B(1), "110001"},
      {I(2), B(1), "000111"},
      /* N/F: exact, the integer is not rounded to a float first. */
      {I(1), F(1.5f), "110001"},
      {I(2), F(2.0f), "011100"},
      {I(16777217), F(16777216.0f), "000111"},
      {I(INT_MAX), F(2147483648.0f), "110001"},
      {B(1), F(0.5f), "000111"},
      {I(0), F(-0.0f), "011100"},
      {I(-1), F(-kInf), "000111"},
      {I(0), F(kNaN), "000001"},
      /* F/N */
      {F(1.5f), I(1), "000111"},
      {F(2.0f), I(2), "011100"},
      {F(16777216.0f), I(16777217), "110001"},
      {F(2147483648.0f), I(INT_MAX), "000111"},
      {F(0.5f), B(1), "110001"},
      {F(kNaN), I(0), "000001"},
      /* F/F */
      {F(0.1f), F(0.1f), "011100"},
      {F(0.1f), F(0.2f), "110001"},
      {F(0.0f), F(-0.0f), "011100"},
      {F(kInf), F(kFltMax), "000111"},
      {F(kNaN), F(kNaN), "000001"},
      {F(kNaN), F(1.0f), "000001"},
      {F(1.0f), F(kNaN), "000001"},
      /* N/S.  "1,5": 1.5 for LT and LE, 1 for the others. */
      {I(1), S("1,5"), "111100"},
      {I(2), S("1,5"), "000111"},
      /* "-0,5": -0.5 comma-aware (LT, LE after N), -0 = 0 otherwise. */
      {I(0), S("-0,5"), "001100"},
      {I(2), S("2.5"), "110001"},
      {I(INT_MAX), S("2147483648"), "110001"},
      {I(7), S("  7"), "011100"},
      {I(1000), S("1e3"), "011100"},
      {B(1), S("1"), "011100"},
      /* Texts without a number read as 0; hex and "inf" are not numbers. */
      {I(0), S("abc"), "011100"},
      {I(16), S("0x10"), "000111"},
      {I(0), S("inf"), "011100"},
      /* F/S.  LE after a float reads "0,9" as 0, LT reads 0.9. */
      {F(1.0f), S("1,5"), "111100"},
      {F(1.0f), S("0,9"), "000111"},
      {F(0.5f), S("0,9"), "100111"},
      {F(1.25f), S("1,5"), "100111"},
      /* The float nearest 0.1 lies above the double nearest 0.1. */
      {F(0.1f), S("0.1"), "000111"},
      {F(0.5f), S("0.5"), "011100"},
      {F(kNaN), S("1"), "000001"},
      /* S/N: a left text gets the decimal reading, comma-aware only for LT. */
      {S("1,5"), I(1), "011100"},
      {S("1,5"), I(2), "110001"},
      {S("-0,5"), I(0), "111100"},
      {S("0,5"), I(0), "011100"},
      {S("2.5"), I(2), "000111"}, /* a decimal reading, not an integer one */
      {S("2147483648"), I(INT_MAX), "000111"},
      {S("abc"), I(0), "011100"},
      {S("1"), B(1), "011100"},
      /* S/F */
      {S("1,5"), F(1.25f), "010001"},
      {S("1,5"), F(1.0f), "011100"},
      {S("0.1"), F(0.1f), "110001"},
      {S("-0,5"), F(0.0f), "111100"},
      {S("0x10"), F(16.0f), "110001"},
      {S("1"), F(kNaN), "000001"},
      /* S/S: byte by byte as unsigned values, a prefix first; never numbers. */
      {S("abc"), S("abd"), "110001"},
      {S("abd"), S("abc"), "000111"},
      {S("abc"), S("abc"), "011100"},
      {S("Z"), S("a"), "110001"},
      {S(""), S(""), "011100"},
      {S(""), S("a"), "110001"},
      {S("abc"), S("abcd"), "110001"},
      {S("10"), S("9"), "110001"},
      {S("2"), S("10"), "000111"},
      {S("1,5"), S("1.5"), "110001"},
      {S("\xFC"), S("z"), "000111"},
      {S("z"), S("\xFC"), "110001"},
      {S("a\x80"), S("a\x7F"), "000111"},
  };
  for (const Relation& r : table) {
    for (int i = 0; i < 6; ++i) {
      const Op op = kComparisons[i];
      SCOPED_TRACE(describe(r.L) + " " + op_name(op) + " " + describe(r.R));
      t_Value L = r.L;
      EXPECT_EQ(run_binary(op, L, r.R), "");
      expect_value(L, B(r.truth[i] == '1' ? 1 : 0));
    }
  }
}

/* The message a comparison writes for an unsupported pair. */
std::string comparison_message(Op op, Kind l, Kind r) {
  switch (op) {
    case Op::Lt: return msg("LOWER " + name(l) + "<" + name(r));
    case Op::Le: return msg("LOWER/EQUAL");
    case Op::Eq:
      switch (cls(l)) {
        case 'N': return msg("EQUAL (INTEGER = ?)");
        case 'F': return msg("EQUAL (FLOAT = ?)");
        case 'S': return msg("EQUAL (STRING = ?)");
        default: return msg("EQUAL " + name(l) + "=" + name(r));
      }
    case Op::Ge: return msg("GREATER/EQUAL");
    case Op::Gt: return msg("GREATER " + name(l) + ">" + name(r));
    default: return msg("NOT EQUAL");
  }
}

/* Any pair with a time kind, NOTSET, UNKNOWN or a bare code on either side. */
TEST(OperatorComparison, UnsupportedPairsWriteMessageAndGiveFalse) {
  for (const t_Value& l : samples()) {
    for (const t_Value& r : samples()) {
      if (cls(l.type) != 'X' && cls(r.type) != 'X') continue;
      for (Op op : kComparisons) {
        SCOPED_TRACE(describe(l) + " " + op_name(op) + " " + describe(r));
        t_Value L = l;
        EXPECT_EQ(run_binary(op, L, r), comparison_message(op, l.type, r.type));
        expect_value(L, B(0));
      }
    }
  }
}

/* The messages spelled out, as a template author sees them. */
TEST(OperatorComparison, MessageTexts) {
  check({
      {Op::Lt, X(kTime), I(5), B(0), "<BR><B>NOT IMPLEMENTED LOWER TIME<INTEGER</B><BR>"},
      {Op::Lt, I(5), X(kDate), B(0), "<BR><B>NOT IMPLEMENTED LOWER INTEGER<DATE</B><BR>"},
      {Op::Lt, B(1), X(kTimestamp), B(0), "<BR><B>NOT IMPLEMENTED LOWER BOOL<TIMESTAMP</B><BR>"},
      {Op::Lt, X(9), S("a"), B(0), "<BR><B>NOT IMPLEMENTED LOWER <STRING</B><BR>"},
      {Op::Le, F(1.0f), X(kNotSet), B(0), "<BR><B>NOT IMPLEMENTED LOWER/EQUAL</B><BR>"},
      /* EQ with an N on the left says INTEGER, also for a BOOL. */
      {Op::Eq, B(1), X(kDate), B(0), "<BR><B>NOT IMPLEMENTED EQUAL (INTEGER = ?)</B><BR>"},
      {Op::Eq, I(1), X(kNotSet), B(0), "<BR><B>NOT IMPLEMENTED EQUAL (INTEGER = ?)</B><BR>"},
      {Op::Eq, F(1.0f), X(kTime), B(0), "<BR><B>NOT IMPLEMENTED EQUAL (FLOAT = ?)</B><BR>"},
      {Op::Eq, S("x"), X(kUnknown), B(0), "<BR><B>NOT IMPLEMENTED EQUAL (STRING = ?)</B><BR>"},
      /* EQ with an X on the left names both kinds. */
      {Op::Eq, X(kDate), I(1), B(0), "<BR><B>NOT IMPLEMENTED EQUAL DATE=INTEGER</B><BR>"},
      {Op::Eq, X(kTime), X(kTime), B(0), "<BR><B>NOT IMPLEMENTED EQUAL TIME=TIME</B><BR>"},
      {Op::Eq, X(kNotSet), B(0), B(0), "<BR><B>NOT IMPLEMENTED EQUAL NOTSET=BOOL</B><BR>"},
      {Op::Eq, X(12), X(kUnknown), B(0), "<BR><B>NOT IMPLEMENTED EQUAL =UNKNOWN</B><BR>"},
      {Op::Ge, X(kDate), X(kDate), B(0), "<BR><B>NOT IMPLEMENTED GREATER/EQUAL</B><BR>"},
      {Op::Gt, X(kDate), F(2.0f), B(0), "<BR><B>NOT IMPLEMENTED GREATER DATE>FLOAT</B><BR>"},
      {Op::Gt, S("b"), X(9), B(0), "<BR><B>NOT IMPLEMENTED GREATER STRING></B><BR>"},
      {Op::Ne, X(kTimestamp), S("a"), B(0), "<BR><B>NOT IMPLEMENTED NOT EQUAL</B><BR>"},
  });
}

/* ---- arithmetic --------------------------------------------------------------- */

TEST(OperatorArithmetic, NumberPairs) {
  check({
      /* N/N: 32-bit two's complement, quotient truncated toward zero. */
      {Op::Plus, I(2), I(3), I(5), ""},
      {Op::Plus, I(INT_MAX), I(1), I(INT_MIN), ""},
      {Op::Minus, I(INT_MIN), I(1), I(INT_MAX), ""},
      {Op::Minus, I(3), I(5), I(-2), ""},
      {Op::Times, I(6), I(7), I(42), ""},
      {Op::Times, I(INT_MIN), I(-1), I(INT_MIN), ""},
      {Op::Times, I(65536), I(65536), I(0), ""},
      {Op::Times, I(65537), I(65537), I(131073), ""}, /* 2^32 + 2^17 + 1 */
      {Op::Div, I(7), I(2), I(3), ""},
      {Op::Div, I(-7), I(2), I(-3), ""},
      {Op::Div, I(7), I(-2), I(-3), ""},
      {Op::Div, I(-7), I(-2), I(3), ""},
      {Op::Div, I(INT_MIN), I(1), I(INT_MIN), ""},
      /* BOOL counts as an integer; two BOOLs give an INTEGER. */
      {Op::Plus, B(1), B(1), I(2), ""},
      {Op::Times, B(1), B(0), I(0), ""},
      {Op::Minus, B(1), I(3), I(-2), ""},
      {Op::Div, I(5), B(1), I(5), ""},
      /* Integer quotients without a value: the DIV line and INTEGER 0. */
      {Op::Div, I(7), I(0), I(0), "<BR><B>NOT IMPLEMENTED DIV</B><BR>"},
      {Op::Div, B(1), B(0), I(0), "<BR><B>NOT IMPLEMENTED DIV</B><BR>"},
      {Op::Div, I(INT_MIN), I(-1), I(0), "<BR><B>NOT IMPLEMENTED DIV</B><BR>"},
      /* N/F and F/N: FLOAT, computed from the exact operands in double. */
      {Op::Plus, I(1), F(2.5f), F(3.5f), ""},
      {Op::Div, I(7), F(2.0f), F(3.5f), ""},
      {Op::Plus, B(1), F(0.5f), F(1.5f), ""},
      {Op::Times, I(3), F(0.1f), F(float(3.0 * double(0.1f))), ""},
      /* 16777217 is no float: in single precision this would be 16777215. */
      {Op::Minus, I(16777217), F(1.0f), F(16777216.0f), ""},
      {Op::Div, I(1), F(0.0f), F(kInf), ""},
      {Op::Div, I(-1), F(0.0f), F(-kInf), ""},
      {Op::Div, F(7.0f), I(2), F(3.5f), ""},
      {Op::Minus, F(2.5f), I(1), F(1.5f), ""},
      {Op::Times, F(0.5f), B(1), F(0.5f), ""},
      {Op::Minus, F(1.0f), I(16777217), F(-16777216.0f), ""},
      /* F/F */
      {Op::Plus, F(1.5f), F(2.25f), F(3.75f), ""},
      {Op::Plus, F(0.1f), F(0.2f), F(float(double(0.1f) + double(0.2f))), ""},
      {Op::Div, F(1.0f), F(3.0f), F(float(1.0 / 3.0)), ""},
      {Op::Times, F(kFltMax), F(2.0f), F(kInf), ""},
      {Op::Minus, F(kNaN), F(1.0f), F(kNaN), ""},
  });
}

/*
** Cells with a text.  A number on the left reads a right text with the
** decimal reading; a text on the left is read as an integer when the right
** operand is an N (integer arithmetic, then converted to FLOAT) and with the
** decimal reading when it is an F.
*/
TEST(OperatorArithmetic, TextPairs) {
  check({
      /* N/S */
      {Op::Plus, I(1), S("2.5"), F(float(1.0 + 2.5)), ""},
      {Op::Plus, I(1), S("2,5"), F(3.0f), ""},
      {Op::Div, I(10), S("4"), F(2.5f), ""},
      {Op::Plus, I(1), S("abc"), F(1.0f), ""},
      {Op::Minus, I(3), S(" 0.5e1x"), F(-2.0f), ""},
      {Op::Minus, I(1), S("0.1"), F(float(1.0 - 0.1)), ""},
      {Op::Minus, I(16777217), S("1"), F(16777216.0f), ""},
      {Op::Div, I(1), S("0"), F(kInf), ""},
      {Op::Times, B(1), S("1,5"), F(1.0f), ""},
      /* F/S */
      {Op::Plus, F(0.5f), S("0.25"), F(0.75f), ""},
      {Op::Times, F(2.0f), S("1,5"), F(2.0f), ""},
      {Op::Minus, F(1.0f), S("0.1"), F(float(1.0 - 0.1)), ""},
      /* S/N: integer reading of the text, 32-bit result, then FLOAT. */
      {Op::Plus, S("2.5"), I(1), F(3.0f), ""},
      {Op::Div, S("7"), I(2), F(3.0f), ""},
      {Op::Div, S("-7"), I(2), F(-3.0f), ""},
      {Op::Times, S("5.9"), I(2), F(10.0f), ""},
      {Op::Minus, S(" 12xyz"), I(2), F(10.0f), ""},
      {Op::Times, S("abc"), I(3), F(0.0f), ""},
      {Op::Plus, S("1,5"), B(1), F(2.0f), ""},
      {Op::Plus, S("2147483647"), I(1), F(-2147483648.0f), ""},
      {Op::Times, S("65536"), I(65536), F(0.0f), ""},
      {Op::Div, S("7"), I(0), I(0), "<BR><B>NOT IMPLEMENTED DIV</B><BR>"},
      /* S/F: decimal reading, exact in double. */
      {Op::Plus, S("2.5"), F(1.0f), F(3.5f), ""},
      {Op::Div, S("7"), F(2.0f), F(3.5f), ""},
      {Op::Plus, S("1,5"), F(0.5f), F(1.5f), ""},
      {Op::Minus, S("16777217"), F(1.0f), F(16777216.0f), ""},
      {Op::Plus, S("abc"), F(1.5f), F(1.5f), ""},
      /* S/S: PLUS concatenates, nothing else is defined. */
      {Op::Plus, S("Hello"), S("World"), S("HelloWorld"), ""},
      {Op::Plus, S("7"), S("2"), S("72"), ""},
      {Op::Plus, S(""), S(""), S(""), ""},
      {Op::Plus, S("\xFC"), S("ber"), S("\xFC" "ber"), ""},
      {Op::Plus, S(std::string(3000, 'a')), S(std::string(3000, 'b')),
       S(std::string(3000, 'a') + std::string(3000, 'b')), ""},
      {Op::Minus, S("7"), S("2"), B(0), "<BR><B>NOT IMPLEMENTED MINUS</B><BR>"},
      {Op::Times, S("7"), S("2"), B(0), "<BR><B>NOT IMPLEMENTED MUL STRING*STRING</B><BR>"},
      {Op::Div, S("7"), S("2"), B(0), "<BR><B>NOT IMPLEMENTED DIV</B><BR>"},
  });
}

/*
** The asymmetry of the mixed text cells, through the page forms a template
** author sees: 1 + "2.5" prints 3,50 but "2.5" + 1 prints 3,00.
*/
TEST(OperatorArithmetic, TextOnTheLeftIsReadAsInteger) {
  t_Value a = I(1);
  run_binary(Op::Plus, a, S("2.5"));
  EXPECT_EQ(value_text(a), "3,50");
  t_Value b = S("2.5");
  run_binary(Op::Plus, b, I(1));
  EXPECT_EQ(value_text(b), "3,00");
  t_Value c = S("7");
  run_binary(Op::Div, c, I(2));
  EXPECT_EQ(value_text(c), "3,00");
  t_Value d = F(7.0f);
  run_binary(Op::Div, d, I(2));
  EXPECT_EQ(value_text(d), "3,50");
}

std::string arithmetic_message(Op op, Kind l, Kind r) {
  switch (op) {
    case Op::Plus: return msg("PLUS");
    case Op::Minus: return msg("MINUS");
    case Op::Times: return msg("MUL " + name(l) + "*" + name(r));
    default: return msg("DIV");
  }
}

/*
** X on either side: one message; the substitute is BOOL 0 when L is a
** number or text, and L itself with ival = 0 when L is of class X.
*/
TEST(OperatorArithmetic, UnsupportedPairsWriteMessageAndSubstitute) {
  for (const t_Value& l : samples()) {
    for (const t_Value& r : samples()) {
      if (cls(l.type) != 'X' && cls(r.type) != 'X') continue;
      for (Op op : {Op::Plus, Op::Minus, Op::Times, Op::Div}) {
        SCOPED_TRACE(describe(l) + " " + op_name(op) + " " + describe(r));
        t_Value L = l;
        EXPECT_EQ(run_binary(op, L, r), arithmetic_message(op, l.type, r.type));
        t_Value want = B(0);
        if (cls(l.type) == 'X') {
          want = l;
          want.ival = 0;
        }
        expect_value(L, want);
      }
    }
  }
}

TEST(OperatorArithmetic, TimeKindsAsOperands) {
  const auto zeroed = [](t_Value v) {
    v.ival = 0;
    return v;
  };
  check({
      /* DATE + 1 keeps the DATE (it still prints as its date). */
      {Op::Plus, X(kDate, 7), I(1), zeroed(X(kDate)), "<BR><B>NOT IMPLEMENTED PLUS</B><BR>"},
      /* 1 + DATE leaves a BOOL, which prints nothing. */
      {Op::Plus, I(1), X(kDate, 7), B(0), "<BR><B>NOT IMPLEMENTED PLUS</B><BR>"},
      {Op::Minus, X(kTimestamp), X(kTimestamp), zeroed(X(kTimestamp)), "<BR><B>NOT IMPLEMENTED MINUS</B><BR>"},
      {Op::Times, I(2), X(kDate), B(0), "<BR><B>NOT IMPLEMENTED MUL INTEGER*DATE</B><BR>"},
      {Op::Times, X(kDate), I(2), zeroed(X(kDate)), "<BR><B>NOT IMPLEMENTED MUL DATE*INTEGER</B><BR>"},
      {Op::Times, B(1), X(kTime), B(0), "<BR><B>NOT IMPLEMENTED MUL BOOL*TIME</B><BR>"},
      {Op::Times, F(1.0f), X(9), B(0), "<BR><B>NOT IMPLEMENTED MUL FLOAT*</B><BR>"},
      {Op::Times, X(kUnknown), S("x"), zeroed(X(kUnknown)), "<BR><B>NOT IMPLEMENTED MUL UNKNOWN*STRING</B><BR>"},
      {Op::Div, S("4"), X(kNotSet), B(0), "<BR><B>NOT IMPLEMENTED DIV</B><BR>"},
  });
  /* The DATE left by DATE + 1 still shows its date. */
  t_Value d = t_Value::Time(Kind::Date, 946681140);
  run_binary(Op::Plus, d, I(1));
  EXPECT_EQ(static_cast<int>(d.type), static_cast<int>(Kind::Date));
  EXPECT_EQ(d.tval, 946681140);
  t_Value one = I(1);
  run_binary(Op::Plus, one, t_Value::Time(Kind::Date, 946681140));
  EXPECT_EQ(value_text(one), "");
}

/* ---- MOD -------------------------------------------------------------------------- */

TEST(OperatorMod, IntegersOnly) {
  const std::string mod = "<BR><B>NOT IMPLEMENTED MOD</B><BR>";
  check({
      {Op::Mod, I(7), I(2), I(1), ""},
      {Op::Mod, I(-7), I(2), I(-1), ""},
      {Op::Mod, I(7), I(-2), I(1), ""},
      {Op::Mod, I(-7), I(-2), I(-1), ""},
      {Op::Mod, I(6), I(3), I(0), ""},
      {Op::Mod, I(INT_MIN), I(-1), I(0), ""},
      {Op::Mod, I(INT_MIN), I(3), I(-2), ""},
      {Op::Mod, I(7), I(0), I(0), mod},
      /* A BOOL is not an INTEGER here. */
      {Op::Mod, B(1), I(2), I(0), mod},
      {Op::Mod, I(7), B(1), I(0), mod},
      {Op::Mod, F(7.0f), I(2), I(0), mod},
      {Op::Mod, I(7), F(2.0f), I(0), mod},
      {Op::Mod, S("7"), I(2), I(0), mod},
      {Op::Mod, I(7), S("2"), I(0), mod},
      /* Even a DATE on the left becomes INTEGER 0. */
      {Op::Mod, X(kDate), I(2), I(0), mod},
  });
  /* Every pair but INTEGER/INTEGER. */
  for (const t_Value& l : samples()) {
    for (const t_Value& r : samples()) {
      SCOPED_TRACE(describe(l) + " MOD " + describe(r));
      t_Value L = l;
      const bool ints = l.type == Kind::Integer && r.type == Kind::Integer;
      EXPECT_EQ(run_binary(Op::Mod, L, r), ints ? "" : mod);
      expect_value(L, I(ints ? l.ival % r.ival : 0));
    }
  }
}

/* ---- NEG and NOT ------------------------------------------------------------------ */

struct UnaryCase {
  Op op;
  t_Value v;
  t_Value want;
  std::string page;
};

TEST(OperatorUnary, NegAndNot) {
  const std::string neg = "<BR><B>NOT IMPLEMENTED NEG</B><BR>";
  const std::string no = "<BR><B>NOT IMPLEMENTED NOT</B><BR>";
  const std::vector<UnaryCase> table = {
      {Op::Neg, I(5), I(-5), ""},
      {Op::Neg, I(-5), I(5), ""},
      {Op::Neg, I(0), I(0), ""},
      {Op::Neg, I(INT_MIN), I(INT_MIN), ""}, /* two's complement wrap */
      /* The kind stays: -(BOOL 1) is a BOOL -1, which counts as true. */
      {Op::Neg, B(1), B(-1), ""},
      {Op::Neg, B(0), B(0), ""},
      {Op::Neg, F(2.5f), F(-2.5f), ""},
      {Op::Neg, F(0.0f), F(-0.0f), ""},
      {Op::Neg, F(-kInf), F(kInf), ""},
      {Op::Neg, F(kNaN), F(kNaN), ""},
      {Op::Neg, S("5"), S("5"), neg},
      {Op::Neg, X(kDate), X(kDate), neg},
      {Op::Neg, X(kNotSet), X(kNotSet), neg},
      {Op::Neg, X(9), X(9), neg},
      {Op::Not, I(5), I(0), ""},
      {Op::Not, I(0), I(1), ""},
      {Op::Not, I(-1), I(0), ""},
      {Op::Not, B(0), B(1), ""},
      {Op::Not, B(1), B(0), ""},
      {Op::Not, B(-1), B(0), ""},
      {Op::Not, F(0.0f), F(0.0f), no},
      {Op::Not, F(1.5f), F(1.5f), no},
      {Op::Not, S(""), S(""), no},
      {Op::Not, S("x"), S("x"), no},
      {Op::Not, X(kTime), X(kTime), no},
      {Op::Not, X(kUnknown, 0), X(kUnknown, 0), no},
      {Op::Not, X(200), X(200), no},
  };
  for (const UnaryCase& c : table) {
    SCOPED_TRACE(std::string(op_name(c.op)) + " " + describe(c.v));
    t_Value v = c.v;
    EXPECT_EQ(run_unary(c.op, v), c.page);
    expect_value(v, c.want);
  }
}

/* ---- AND and OR --------------------------------------------------------------------- */

TEST(OperatorLogic, AndOr) {
  const std::string and_msg = "<BR><B>NOT IMPLEMENTED AND</B><BR>";
  const std::string or_msg = "<BR><B>NOT IMPLEMENTED OR</B><BR>";
  check({
      /* N/N: 1 or 0, in L's kind. */
      {Op::And, I(5), I(3), I(1), ""},
      {Op::And, I(5), I(0), I(0), ""},
      {Op::And, I(-1), B(1), I(1), ""},
      {Op::And, B(1), I(7), B(1), ""},
      {Op::And, B(0), I(7), B(0), ""},
      {Op::Or, I(0), I(0), I(0), ""},
      {Op::Or, I(0), I(-2), I(1), ""},
      {Op::Or, I(2), B(0), I(1), ""},
      {Op::Or, B(0), I(7), B(1), ""},
      {Op::Or, B(0), B(0), B(0), ""},
      /* N with anything else on the right: L as it was, no message. */
      {Op::And, I(5), S("x"), I(5), ""},
      {Op::And, I(0), F(1.0f), I(0), ""},
      {Op::Or, I(0), F(1.0f), I(0), ""},
      {Op::Or, I(7), X(kNotSet), I(7), ""},
      {Op::And, B(1), X(kDate), B(1), ""},
      /* Anything else on the left: message, L as it was. */
      {Op::And, F(1.0f), I(1), F(1.0f), and_msg},
      {Op::Or, F(0.0f), I(1), F(0.0f), or_msg},
      {Op::And, S("x"), I(1), S("x"), and_msg},
      {Op::Or, S(""), S(""), S(""), or_msg},
      {Op::And, X(kDate), I(1), X(kDate), and_msg},
      {Op::Or, X(9), I(0), X(9), or_msg},
  });
  for (const t_Value& l : samples()) {
    for (const t_Value& r : samples()) {
      for (Op op : {Op::And, Op::Or}) {
        SCOPED_TRACE(describe(l) + " " + op_name(op) + " " + describe(r));
        t_Value L = l;
        const std::string page = run_binary(op, L, r);
        t_Value want = l;
        if (cls(l.type) == 'N' && cls(r.type) == 'N')
          want.ival = op == Op::And ? (l.ival != 0 && r.ival != 0) : (l.ival != 0 || r.ival != 0);
        EXPECT_EQ(page, cls(l.type) == 'N' ? "" : op == Op::And ? and_msg : or_msg);
        expect_value(L, want);
      }
    }
  }
}

}  // namespace
