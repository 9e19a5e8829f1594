/*
** Templates thrown together at random from pieces of the language, right
** and wrong.  Whatever the input, the compiler must end with 1 (and a sound
** p-code file) or 2 (and no p-code file), never with a crash; under the
** sanitizer build every run also checks the compiler's memory accesses.
*/
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/compile_run.h"
#include "vm/disasm.h"

namespace {

const std::vector<std::string>& pieces() {
  static const std::vector<std::string> p = {
      "%%IF[", "%%IF ", "%%ELSE", "%%ENDIF", "%%FOR[", "%%NEXT", "%%WHILE[", "%%WEND",
      "%%REPEAT", "%%UNTIL[", "%%PRODUCTLIST[", "%%PRODUCTEND", "%%CATALOGLIST[", "%%CATALOGEND",
      "%%BASKETLIST[", "%%BASKETEND", "%%PAYMENTLIST", "%%PAYMENTEND", "%%x", "%%f[", "%%[T].m",
      "%%[T].[F]", "%%PRODUCT.[N", "%%BASKET.[N]", "%%VAL_FOR", "%%PRODUCTLINK", "%%<!--", "%%-->",
      "]", "[", ",", "\"s\"", "\"", "1", "2.5", "99999999999", "(", ")", "+", "-", "*", "/", "%",
      "=", "<", ">", " AND ", " OR ", "NOT ", "\n", " ", "text", "<br>", "\xE4", std::string(1, '\0'),
  };
  return p;
}

/* Every irregularity the listing marks; a compiled file must have none. */
const char* const kListingFaults[] = {"??", "<bad", "<no ", "non-canonical", "inside an instruction",
                                      "outside the code", "unterminated", "text segment", "const ",
                                      "pfx 0x"};

TEST(RandomTemplates, CompileOrFailCleanly) {
  std::mt19937 rng(20261215);
  const std::vector<std::string>& p = pieces();
  std::uniform_int_distribution<size_t> pick(0, p.size() - 1);
  std::uniform_int_distribution<int> count(1, 40);
  int compiled = 0;
  for (int run = 0; run < 400; ++run) {
    std::string tmpl;
    for (int i = count(rng); i > 0; --i) tmpl += p[pick(rng)];
    const CompileResult r = compile_template(tmpl);
    SCOPED_TRACE(::testing::PrintToString(tmpl));
    ASSERT_TRUE(r.status == 1 || r.status == 2) << "status " << r.status << "\n" << r.stderr_text;
    if (r.status == 2) {
      EXPECT_FALSE(r.has_pcode);
      EXPECT_TRUE(r.has_error_file);
      continue;
    }
    ++compiled;
    ASSERT_TRUE(r.has_pcode);
    pcode::Program prog;
    std::string why;
    ASSERT_TRUE(pcode::parse_image(r.pcode, prog, &why)) << why;
    ASSERT_FALSE(prog.code.empty());
    EXPECT_EQ(prog.code.back(), 0xF0) << "the code does not end with exit";
    const std::string listing = pcode::disassemble(prog);
    for (const char* fault : kListingFaults)
      EXPECT_EQ(listing.find(fault), std::string::npos) << fault << " in\n" << listing;
  }
  /* The mix must reach both outcomes, or the test says little. */
  EXPECT_GT(compiled, 20);
  EXPECT_LT(compiled, 380);
}

}  // namespace
