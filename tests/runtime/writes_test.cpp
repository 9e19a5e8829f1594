/*
** Which programs may change the database: a page whose calls all name
** builtins that only read runs without the write lock, so a builtin that
** writes must never be missed, whichever way the template reaches it.
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/runtime/vm_run.h"
#include "vm/writes.h"

namespace {

struct Case {
  const char* tmpl;
  bool may_write;
};

TEST(ProgramWrites, TemplatesByTheBuiltinsTheyCall) {
  const std::vector<Case> cases = {
      {"plain text only", false},
      {"%%price[1.5]|%%currency|%%upper[%%var[\"X\"]]|%%tmpvar[\"T\", 1]", false},
      {"%%PRODUCTLIST[\"CATALOG\", 20]%%PRODUCT.[NAME] %%PRODUCTLINK%%PRODUCTEND%%productnext[\"n\"]", false},
      {"%%IF[1 = 1]%%setvar[\"S\", 1]%%ENDIF", true},
      {"%%FOR[1, 3]%%dbupdate[\"update T set A=1\"]%%NEXT", true},
      {"%%basketinsert[\"CATALOG\", \"p1\", 1]", true},
      {"%%include[\"other.htm\"]", true},
      {"%%eval[\"1\"]", true},
      {"%%login[\"anna\", \"pw\"]", true},
      {"%%[T].select[\"select * from T\"]", true},
      {"%%UnknownFunction[1]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpl);
    ASSERT_TRUE(run_template(c.tmpl).loaded);
    EXPECT_EQ(vm::program_may_write(), c.may_write);
  }
}

/* A call whose name is not the constant pushed just before it could name any builtin. */
TEST(ProgramWrites, CallOfAComputedNameMayWrite) {
  pcode::Program p;
  // ldc 0, push int (the count); ldc 0, push string "base_var"; pop; call; exit
  p.code = {0x30, 0x41, 0x30, 0x43, 0x90, 0x10, 0xF0};
  p.text = std::string("base_var\0", 9);
  run_program_bytes(p);
  EXPECT_TRUE(vm::program_may_write());
  p.code = {0x30, 0x41, 0x30, 0x43, 0x10, 0xF0};
  run_program_bytes(p);
  EXPECT_FALSE(vm::program_may_write()) << "the same call with its name pushed just before";
}

}  // namespace
