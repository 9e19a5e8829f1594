// The emitter on its own: constant encodings, the file image, capacities.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "compiler/emitter.h"

namespace {

struct Overflow : std::runtime_error {
  using std::runtime_error::runtime_error;
};
[[noreturn]] void throw_overflow(const char* message) { throw Overflow(message); }

std::string hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char buf[4];
  for (uint8_t b : bytes) {
    snprintf(buf, sizeof buf, "%s%02X", out.empty() ? "" : " ", b);
    out += buf;
  }
  return out;
}

TEST(Emitter, ConstantEncoding) {
  const struct {
    uint32_t value;
    const char* bytes;
  } cases[] = {
      {0, "30"},
      {5, "35"},
      {15, "3F"},
      {16, "21 30"},
      {255, "2F 3F"},
      {256, "21 20 30"},  // inner zero nibbles are kept
      {300, "21 22 3C"},
      {32000, "27 2D 20 30"},
      {0x10000000, "21 20 20 20 20 20 20 30"},
      {0x7FFFFFFF, "27 2F 2F 2F 2F 2F 2F 3F"},
  };
  for (const auto& c : cases) {
    Emitter e(throw_overflow);
    e.p_code_const(c.value);
    EXPECT_EQ(hex(e.seg_exec), c.bytes) << c.value;
  }
}

TEST(Emitter, PushAndJumpInstructions) {
  Emitter e(throw_overflow);
  e.p_code_pushi(7);
  e.p_code_pushf(1.5);  // bits 0x3FC00000
  e.p_code_pushs(16);
  e.p_code_jmp(2, pcode::JumpKind::Always);
  e.p_code_jmp(2, pcode::JumpKind::IfZero);
  e.p_code_jmp(2, pcode::JumpKind::IfNonZero);
  e.p_code_call();
  EXPECT_EQ(hex(e.seg_exec),
            "37 41 23 2F 2C 20 20 20 20 30 42 21 30 43 32 71 32 72 32 73 10");

  // Floats are rounded to single precision: 0.1 has the bits 0x3DCCCCCD.
  Emitter f(throw_overflow);
  f.p_code_pushf(0.1);
  EXPECT_EQ(hex(f.seg_exec), "23 2D 2C 2C 2C 2C 2C 3D 42");
}

TEST(Emitter, LabelsAndTexts) {
  Emitter e(throw_overflow);
  EXPECT_EQ(e.p_code_new_label(), 0u);
  EXPECT_EQ(e.p_code_new_label(), 1u);
  e.op_code(pcode::Op::Print);
  e.p_code_label(0);  // placed at the current PC; label 1 is never placed
  EXPECT_EQ(e.label_tbl, (std::vector<uint32_t>{1, 0}));

  // Texts are appended with their NUL and never shared.
  EXPECT_EQ(e.new_text_entry("ab"), 0u);
  EXPECT_EQ(e.new_text_entry("ab"), 3u);
  EXPECT_EQ(e.new_text_entry(""), 6u);
  EXPECT_EQ(e.seg_text, std::string("ab\0ab\0\0", 7));
}

TEST(Emitter, FileImage) {
  Emitter e(throw_overflow);
  e.p_code_pushs(e.new_text_entry(""));
  e.op_code(pcode::Op::Print);
  const std::string image = e.finish();
  // magic, L=0, 28, T=1, 28, N=4, 29; one NUL; ldc 0, push.s, print, exit.
  const std::string expected(
      "\x8A\xB4\xDC\x71" "\0\0\0\0" "\x1C\0\0\0" "\x01\0\0\0" "\x1C\0\0\0" "\x04\0\0\0" "\x1D\0\0\0"
      "\0" "\x30\x43\x50\xF0",
      33);
  EXPECT_EQ(image, expected);
}

TEST(Emitter, CapacitiesAreLimitsNotOverruns) {
  {
    Emitter e(throw_overflow);
    for (uint32_t i = 0; i < pcode::kMaxCode; ++i) e.op_code(pcode::Op::Pop);
    EXPECT_THROW(e.op_code(pcode::Op::Pop), Overflow);
    EXPECT_EQ(e.PC(), pcode::kMaxCode);
  }
  {
    Emitter e(throw_overflow);
    e.new_text_entry(std::string(pcode::kMaxText - 1, 'x'));  // exactly full with its NUL
    EXPECT_THROW(e.new_text_entry(""), Overflow);
    EXPECT_EQ(e.seg_text_ptr(), pcode::kMaxText);
  }
  {
    Emitter e(throw_overflow);
    for (uint32_t i = 0; i < pcode::kMaxLabels; ++i) e.p_code_new_label();
    EXPECT_THROW(e.p_code_new_label(), Overflow);
    EXPECT_EQ(e.label_tbl.size(), pcode::kMaxLabels);
  }
}

}  // namespace
