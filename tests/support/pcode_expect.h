/*
** Checking a compiler run against an expected listing: the listing of the
** actual file is compared with the listing of the assembled expectation (a
** readable diff), and the file's bytes with the assembled image (exactness:
** header, label entries, text segment and constant encodings).
*/
#ifndef QUARN_TESTS_SUPPORT_PCODE_EXPECT_H
#define QUARN_TESTS_SUPPORT_PCODE_EXPECT_H

#include <gtest/gtest.h>

#include <string_view>

#include "tests/support/compile_run.h"
#include "tests/support/pcode_asm.h"
#include "vm/disasm.h"

/* Expects a written p-code file equal to the assembled listing. */
inline void expect_pcode(const CompileResult& r, std::string_view listing) {
  ASSERT_EQ(r.status, 1) << "error file: " << r.error_file << "\nstderr: " << r.stderr_text;
  ASSERT_TRUE(r.has_pcode);
  const pcode::Program expected = pcode::assemble(listing);
  pcode::Program actual;
  std::string why;
  ASSERT_TRUE(pcode::parse_image(r.pcode, actual, &why)) << why;
  EXPECT_EQ(pcode::disassemble(actual), pcode::disassemble(expected));
  EXPECT_TRUE(r.pcode == pcode::build_image(expected)) << "file bytes differ from the assembled listing";
}

#endif
