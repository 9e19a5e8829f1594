/*
** The interpreter through compiled templates: blocks and counter loops,
** the shop lists over a list provider of the test's own, calls, and
** programs that misuse the machine (which must end the page with a runtime
** error and never touch memory outside the program).
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cgi/cgi.h"
#include "tests/runtime/vm_run.h"
#include "vm/lists.h"

namespace {

struct PageCase {
  const char* name;
  const char* tmpl;
  const char* page;
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class Pages : public ::testing::TestWithParam<PageCase> {};

TEST_P(Pages, Render) {
  const PageCase& c = GetParam();
  const VmRun r = run_template(c.tmpl);
  ASSERT_TRUE(r.loaded);
  EXPECT_EQ(r.page, c.page);
  EXPECT_EQ(r.sp, 0) << "values left on the stack";
}

INSTANTIATE_TEST_SUITE_P(
    Interpreter, Pages,
    ::testing::Values(
        PageCase{"Text", "Hello <b>%</b>", "Hello <b>%</b>"},
        PageCase{"Literals", "%%eval[-7]|%%eval[2.005]|%%eval[1.005]|%%eval[0.0]", "-7|2,01|1,00|0,00"},
        // Counter loops: the counter after the loop is the one whose test failed.
        PageCase{"ForUp", "%%FOR[1,3]%%VAL_FOR,%%NEXT|%%VAL_FOR|", "1,2,3,|4|"},
        PageCase{"ForDown", "%%FOR[3,1,-1]%%VAL_FOR,%%NEXT|%%VAL_FOR|", "3,2,1,|0|"},
        PageCase{"ForStepTwo", "%%FOR[1,6,2]%%VAL_FOR,%%NEXT|", "1,3,5,|"},
        PageCase{"ForStepZeroNeverRuns", "%%FOR[1,3,0]x%%NEXT|%%VAL_FOR|", "|1|"},
        PageCase{"ForEmpty", "%%FOR[5,1]x%%NEXT|%%VAL_FOR|", "|5|"},
        PageCase{"ForExpressions", "%%FOR[2*2-3, 1+1]%%VAL_FOR,%%NEXT|", "1,2,|"},
        // After an inner loop %%VAL_FOR is the inner loop's last counter.  (The
        // character after %%NEXT is printed once, after its loop.)
        PageCase{"ValForAfterInnerLoop", "%%FOR[1,2]%%VAL_FOR:%%FOR[5,6]%%NEXT|%%VAL_FOR;%%NEXT|",
                 "1:|7;2:|7;|"},
        PageCase{"IfTrue", "%%IF[1]a%%ELSE b%%ENDIF|", "a|"},
        PageCase{"IfFalse", "%%IF[0]a%%ELSE b%%ENDIF|", " b|"},
        PageCase{"IfComparison", "%%IF[2*3 = 6 AND NOT 1 > 2]yes%%ENDIF|", "yes|"},
        PageCase{"IfStringComparison", "%%IF[\"abc\" < \"abd\"]yes%%ENDIF|", "yes|"},
        PageCase{"NestedIfInLoop", "%%FOR[1,4]%%IF[%%VAL_FOR % 2 = 0]e%%ELSE o%%ENDIF%%NEXT|", " oe oe|"},
        // An operator message goes into the page where the expression runs.
        PageCase{"OperatorMessageInPlace", "a%%eval[7/0]b",
                 "a<BR><B>NOT IMPLEMENTED DIV</B><BR>0b"},
        // Calls: names ignore case; an unknown name gives NOTSET and no message.
        PageCase{"CallsIgnoreCase", "%%VERSION|%%version|%%Version|", "1.0|1.0|1.0|"},
        PageCase{"UnknownFunction", "a%%nosuch[1,2,\"x\"]b%%nosuch|", "ab|"},
        PageCase{"EvalWithoutArgument", "a%%eval|", "a|"},
        PageCase{"EvalOfText", "%%eval[\"abc\"]|%%eval[%%eval[\"x\"]]|", "abc|x|"},
        PageCase{"FifteenArguments", "%%eval[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15]|", "1|"},
        PageCase{"SixteenArgumentsGiveNotset", "%%eval[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]|", "|"},
        // Without a shop the lists have no rows; the payment list runs once.
        PageCase{"ListsWithoutShop",
                 "%%PRODUCTLIST[\"A\",5]p%%PRODUCTEND%%CATALOGLIST[3]c%%CATALOGEND%%BASKETLIST[2]b%%BASKETEND|"
                 "%%PAYMENTLIST x%%PAYMENTEND|",
                 "| x|"},
        // A repaired %%PAYMENTLIST (no %%PAYMENTEND) still asks whether to run again,
        // and leaves the loop around it intact.
        PageCase{"RepairedPaymentListInLoop", "%%FOR[1,2]a%%PAYMENTLIST x%%NEXT|", "a xa x|"},
        // A repair that pops a half-parsed condition leaves no value of it
        // behind to upset the loop around it.
        PageCase{"RepairedConditionInLoop", "%%FOR[1,3]%%VAL_FOR%%IF[1%r[2]x%%ENDIF%%NEXT|", "1x2x3x|"}),
    [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

TEST(Interpreter, LongNamesGiveNotset) {
  // "base_" + 251 letters is 256 characters: over the limit.  The run goes on.
  const std::string name(251, 'a');
  EXPECT_EQ(run_template("x%%" + name + "[1]y").page, "xy");
}

/* ---- Shop lists over a provider of the test's own -------------------------- */

/* A list of `rows` rows; records what the interpreter asked for. */
struct FakeList {
  int rows = 0;
  int current = 0;
  std::vector<std::string> calls;
};
FakeList products, catalog, basket;

int select(FakeList& l, std::string call) {
  l.calls.push_back(std::move(call));
  l.current = l.rows > 0 ? 1 : 0;
  return l.current;
}
int next(FakeList& l) {
  l.calls.push_back("next");
  if (l.current == 0 || l.current >= l.rows) return l.current = 0;
  return ++l.current;
}
std::string describe(const t_Value& v) {
  return std::string(kind_name(v.type)) + ":" + (v.type == Kind::String ? v.str : std::to_string(v.ival));
}

class ShopLists : public ::testing::Test {
 protected:
  void SetUp() override {
    products = catalog = basket = FakeList();
    list_operations.DBListSelect = [](const std::string& table, int32_t count) {
      return select(products, "select " + table + " " + std::to_string(count));
    };
    list_operations.DBListNext = [] { return next(products); };
    list_operations.DBCatalogSelect = [](const t_Value& a, const t_Value& b) {
      return select(catalog, "select " + describe(a) + " " + describe(b));
    };
    list_operations.DBCatalogNext = [] { return next(catalog); };
    list_operations.DBBasketSelect = [](const t_Value& n) { return select(basket, "select " + describe(n)); };
    list_operations.DBBasketNext = [] { return next(basket); };
    cgiFreeEntries();
  }
  void TearDown() override {
    list_operations = ListOperations();
    cgiFreeEntries();
  }
};

TEST_F(ShopLists, ProductListShowsAtMostItsCount) {
  products.rows = 5;
  EXPECT_EQ(run_template("%%PRODUCTLIST[\"SHOES\",2]%%PRODUCTVALUE;%%PRODUCTEND|").page, "1;2;|");
  EXPECT_EQ(products.calls, (std::vector<std::string>{"select SHOES 2", "next", "next"}));
}

TEST_F(ShopLists, ProductListStopsWhenRowsRunOut) {
  products.rows = 1;
  EXPECT_EQ(run_template("%%PRODUCTLIST[\"SHOES\",3]%%PRODUCTVALUE;%%PRODUCTEND|%%VAL_FOR").page, "1;|10001");
}

TEST_F(ShopLists, LargeCountRunsAgainAfterRowsRunOut) {
  // Past the rows the counter jumps by 10000, which a count of 20000 still admits.
  products.rows = 2;
  EXPECT_EQ(run_template("%%PRODUCTLIST[\"T\",20000]%%PRODUCTVALUE;%%PRODUCTEND|").page, "1;2;10002;|");
}

TEST_F(ShopLists, ProductListNeedsATableName) {
  products.rows = 5;
  EXPECT_EQ(run_template("%%PRODUCTLIST[1,5]x%%PRODUCTEND|").page, "|");
  EXPECT_TRUE(products.calls.empty());
}

TEST_F(ShopLists, FailedSelectNeverRunsTheBody) {
  EXPECT_EQ(run_template("%%PRODUCTLIST[\"T\",5]x%%PRODUCTEND|%%VAL_FOR").page, "|2");
}

TEST_F(ShopLists, CatalogLimits) {
  catalog.rows = 5;
  // No arguments: three zeros, limit 0; the select still runs.
  EXPECT_EQ(run_template("%%CATALOGLIST[]x%%CATALOGEND|").page, "|");
  EXPECT_EQ(catalog.calls, (std::vector<std::string>{"select INTEGER:0 INTEGER:0"}));
  // One INTEGER: the limit.
  catalog.calls.clear();
  EXPECT_EQ(run_template("%%CATALOGLIST[3]%%CATALOGVALUE;%%CATALOGEND|").page, "1;2;3;|");
  // The first value not an INTEGER: the second one is the limit.
  EXPECT_EQ(run_template("%%CATALOGLIST[2.5, 2]%%CATALOGVALUE;%%CATALOGEND|").page, "1;2;|");
  // Neither an INTEGER: 1000, so all five rows.
  EXPECT_EQ(run_template("%%CATALOGLIST[%%eval[\"A\"], 1.5]%%CATALOGVALUE;%%CATALOGEND|").page,
            "1;2;3;4;5;|");
  EXPECT_EQ(catalog.calls.back(), "next");
}

TEST_F(ShopLists, BasketReportsHowManyRowsItShowed) {
  basket.rows = 2;
  EXPECT_EQ(run_template("%%BASKETLIST[5]%%BASKETVALUE;%%BASKETEND|").page, "1;2;|");
  EXPECT_EQ(basket.calls.front(), "select INTEGER:5");
  const std::string* qnbs = cgiString("QNBS");
  ASSERT_NE(qnbs, nullptr);
  EXPECT_EQ(*qnbs, "2");
}

TEST_F(ShopLists, BasketStoppedByItsLimitSetsNothing) {
  basket.rows = 5;
  EXPECT_EQ(run_template("%%BASKETLIST[2]%%BASKETVALUE;%%BASKETEND|").page, "1;2;|");
  EXPECT_EQ(cgiString("QNBS"), nullptr);
}

/* ---- Programs that misuse the machine --------------------------------------- */

std::string fault(const char* what) {
  return std::string("\n<SCRIPT LANGUAGE=\"JavaScript\">\nalert(\"Quarn Runtime Error\\nDamaged template program: ") +
         what + "\")\n</SCRIPT>\n";
}

struct FaultCase {
  const char* name;
  std::string listing;
  std::string page;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class Faults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Faults, EndThePageWithARuntimeError) {
  const VmRun r = run_listing(GetParam().listing);
  ASSERT_TRUE(r.loaded);
  EXPECT_EQ(r.page, GetParam().page);
}

std::string pushes(int n) {
  std::string s = "labels 0\n";
  for (int i = 0; i < n; ++i) s += "push.i 1\n";
  return s + "push.s \"not reached\" ; print ; exit";
}

INSTANTIATE_TEST_SUITE_P(
    Interpreter, Faults,
    ::testing::Values(
        FaultCase{"PopOnEmptyStack", "labels 0\npush.s \"a\" ; print ; pop ; push.s \"b\" ; print ; exit",
                  "a" + fault("value stack underflow")},
        FaultCase{"PrintOnEmptyStack", "labels 0\nprint ; exit", fault("value stack underflow")},
        FaultCase{"OperatorWithOneValue", "labels 0\npush.i 1 ; OP_PLUS ; exit", fault("value stack underflow")},
        FaultCase{"LoopWithoutFrame", "labels 0\npush.i 1 ; push.i 2 ; loop.init ; exit",
                  fault("value stack underflow")},
        FaultCase{"CallWithMissingArguments", "labels 0\npush.i 3 ; push.s \"base_eval\" ; call ; exit",
                  fault("call with more arguments than values on the stack")},
        FaultCase{"JzOnEmptyStack", "labels 1\nL0: jz L0 ; exit", fault("value stack underflow")},
        // 999 values fit (slot 0 is never used); the 1000th overflows.
        FaultCase{"StackOverflow", pushes(999), fault("value stack overflow")}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(Interpreter, NineHundredNinetyEightValuesFit) {
  const VmRun r = run_listing(pushes(998));
  EXPECT_EQ(r.page, "not reached");
  EXPECT_EQ(r.sp, 998);
}

/* Byte sequences a listing cannot express. */
pcode::Program raw(std::vector<uint8_t> code, std::string text = std::string("x\0", 2), uint32_t labels = 0) {
  pcode::Program p;
  p.code = std::move(code);
  p.text = std::move(text);
  p.labels.assign(labels, 0);
  return p;
}

TEST(Interpreter, TextOffsetOutsideTheProgram) {
  EXPECT_EQ(run_program_bytes(raw({0x32, 0x43, 0x50, 0xF0})).page, fault("text offset outside the program"));
}

TEST(Interpreter, JumpToMissingLabel) {
  EXPECT_EQ(run_program_bytes(raw({0x35, 0x71, 0xF0}, "", 1)).page, fault("jump to a label that does not exist"));
}

TEST(Interpreter, RunningOffTheEnd) {
  EXPECT_EQ(run_program_bytes(raw({0x30, 0x43, 0x50})).page, "x" + fault("the code ends without exit"));
}

TEST(Interpreter, UnusedInstructionsDoNothing) {
  // op 0, ops 10-14, loop 0, jump kinds 0 and 4; push kinds 8 and 15 make values that print nothing
  const VmRun r = run_program_bytes(raw({0x00, 0xA0, 0xB5, 0xC0, 0xD0, 0xE7, 0x80, 0x30, 0x70, 0x74, 0x48, 0x50,
                                         0x4F, 0x50, 0x30, 0x43, 0x50, 0xF0}));
  EXPECT_EQ(r.page, "x");
  EXPECT_EQ(r.sp, 0);
}

TEST(Interpreter, ConstantsAccumulateNibbles) {
  // pfx 1, pfx 0, ldc 0 = 256; the constant serves two instructions.
  const VmRun r = run_program_bytes(raw({0x21, 0x20, 0x30, 0x41, 0x50, 0x41, 0x50, 0xF0}));
  EXPECT_EQ(r.page, "256256");
}

TEST(Interpreter, JumpsPopTheirCondition) {
  const VmRun r = run_listing(R"(labels 3
    push.i 5 ; jz L0 ; push.s "a" ; print
    L0: push.i 0 ; jz L1 ; push.s "not shown" ; print
    L1: push.i 7 ; jnz L2 ; push.s "not shown" ; print
    L2: push.i 0 ; jnz L0 ; push.s "b" ; print ; exit)");
  EXPECT_EQ(r.page, "ab");
  EXPECT_EQ(r.sp, 0);
}

}  // namespace
