// The demo shop's templates are what operators copy: each must compile as
// written, without a repair by the compiler (a repaired template runs, but
// not as its author meant: a condition cut at a "(" the grammar does not
// take, for one, turns the rest of the line into page text).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/compile_run.h"
#include "tests/support/files.h"

namespace {

TEST(DemoTemplates, EveryTemplateCompilesWithoutARepair) {
  const std::filesystem::path root = std::filesystem::path(QUARN_SOURCE_DIR) / "demo" / "templates";
  int compiled = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.path().extension() != ".htm") continue;
    std::string text;
    ASSERT_TRUE(testfiles::read_file(entry.path(), text)) << entry.path();
    const CompileResult r = compile_template(text);
    const std::string name = std::filesystem::relative(entry.path(), root).string();
    EXPECT_EQ(r.status, 1) << name << ": " << r.error_file;
    EXPECT_EQ(r.error_file, "") << name;
    ++compiled;
  }
  EXPECT_GE(compiled, 10) << "the demo's templates were not found under " << root;
}

}  // namespace
