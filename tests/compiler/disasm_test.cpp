/*
** The listing tools themselves: the test assembler's constant encoder, the
** image reader, and the disassembler on files no compiler wrote.
*/
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/pcode_asm.h"
#include "vm/disasm.h"
#include "vm/pcode.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(ConstantEncoding, Examples) {
  // In the expected bytes, each byte's low four bits carry one hex digit of the value, most
  // significant first. Leading bytes have high nibble 2, and the last has high nibble 3. For
  // example, 300 = 0x12C gives 21 22 3C, and 0 is the single byte 30.
  EXPECT_EQ(pcode::encode_constant(0), (Bytes{0x30}));
  EXPECT_EQ(pcode::encode_constant(5), (Bytes{0x35}));
  EXPECT_EQ(pcode::encode_constant(16), (Bytes{0x21, 0x30}));
  EXPECT_EQ(pcode::encode_constant(256), (Bytes{0x21, 0x20, 0x30}));
  EXPECT_EQ(pcode::encode_constant(300), (Bytes{0x21, 0x22, 0x3C}));
  EXPECT_EQ(pcode::encode_constant(32000), (Bytes{0x27, 0x2D, 0x20, 0x30}));
  EXPECT_EQ(pcode::encode_constant(0x3FC00000), (Bytes{0x23, 0x2F, 0x2C, 0x20, 0x20, 0x20, 0x20, 0x30}));
  EXPECT_EQ(pcode::encode_constant(0x7FFFFFFF), (Bytes{0x27, 0x2F, 0x2F, 0x2F, 0x2F, 0x2F, 0x2F, 0x3F}));
  // Values above 0x7FFFFFFF cannot be encoded and throw.
  EXPECT_THROW(pcode::encode_constant(0x80000000u), std::runtime_error);
}

TEST(Assembler, EveryInstructionRoundTrips) {
  // The listing is written in the disassembler's own form, so the round trip must reproduce it
  // exactly, text included.
  const std::string listing =
      "labels 3\n"
      "L0:\n"
      "push.i 300\n"
      "push.f 1.5\n"
      "push.f 0.1\n"
      "push.s \"a\\\"b\\\\c\\n\\t\\r\\x01\\xE4\"\n"
      "jmp L1\n"
      "jz L0\n"
      "jnz L2\n"
      "call\nprint\npop\n"
      "OP_LT\nOP_LE\nOP_EQ\nOP_GE\nOP_GT\nOP_NE\nOP_PLUS\nOP_MINUS\nOP_TIMES\nOP_DIV\nOP_MOD\nOP_NEG\nOP_AND\nOP_OR\nOP_NOT\n"
      "loop.init\nloop.test\nloop.step\nloop.value\nloop.products\nloop.testproduct\nloop.nextproduct\n"
      "loop.productvalue\nloop.catalog\nloop.testcatalog\nloop.nextcatalog\nloop.catalogvalue\n"
      "loop.basket\nloop.testbasket\nloop.nextbasket\n"
      "L1:\n"
      "L2:\n"
      "exit\n";
  const pcode::Program p = pcode::assemble(listing);
  EXPECT_EQ(pcode::disassemble(p), listing);
  // The text segment holds the push.s string with its escapes decoded (10 bytes), followed by a
  // terminating NUL.
  EXPECT_EQ(p.text, std::string("a\"b\\c\n\t\r\x01\xE4", 10) + '\0');
  // L0 is address 0, and L1 and L2 both point at the final exit, the last byte of the code.
  EXPECT_EQ(p.labels, (std::vector<uint32_t>{0, uint32_t(p.code.size() - 1), uint32_t(p.code.size() - 1)}));
  /* Compact form: same program. */
  const pcode::Program q = pcode::assemble(
      "labels 3\nL0: push.i 300 ; push.f 1.5 ; push.f 0.1 ; push.s \"a\\\"b\\\\c\\n\\t\\r\\x01\\xE4\" ; jmp L1 ; jz L0 ; jnz L2\n"
      "  call ; print ; pop   # comment\n"
      "OP_LT ; OP_LE ; OP_EQ ; OP_GE ; OP_GT ; OP_NE ; OP_PLUS ; OP_MINUS ; OP_TIMES ; OP_DIV ; OP_MOD ; OP_NEG ; "
      "OP_AND ; OP_OR ; OP_NOT\n"
      "loop.init ; loop.test ; loop.step ; loop.value ; loop.products ; loop.testproduct ; loop.nextproduct\n"
      "loop.productvalue ; loop.catalog ; loop.testcatalog ; loop.nextcatalog ; loop.catalogvalue\n"
      "loop.basket ; loop.testbasket ; loop.nextbasket\n\nL1: L2: exit\n");
  // The compact form uses ";" separators, a "#" comment and two labels on one line; it must build
  // the same image.
  EXPECT_EQ(pcode::build_image(q), pcode::build_image(p));
}

TEST(Assembler, RejectsBadLines) {
  // In order: no labels header, a label beyond the declared count, an unterminated string, an
  // unknown mnemonic, a constant above 2^31-1, an extra operand, and a label defined twice.
  for (const char* bad : {"push.i 1\n", "labels 1\njmp L1\n", "labels 0\npush.s \"abc\n", "labels 0\nfoo\n",
                          "labels 0\npush.i 2147483648\n", "labels 0\npush.i 1 2\n", "labels 1\nL0:\nL0:\n"}) {
    EXPECT_THROW(pcode::assemble(bad), std::runtime_error) << bad;
  }
}

// Builds a Program directly from its segments, without the assembler, so tests can hand the
// disassembler bytes no assembler would emit.
pcode::Program program(Bytes code, std::string text = {}, std::vector<uint32_t> labels = {}) {
  pcode::Program p;
  p.code = std::move(code);
  p.text = std::move(text);
  p.labels = std::move(labels);
  return p;
}

TEST(ParseImage, AcceptsBuiltImageAndRejectsInconsistentHeaders) {
  const pcode::Program p = pcode::assemble("labels 2\npush.s \"hi\" ; jz L1 ; L1: exit\n");
  const std::string image = pcode::build_image(p);
  pcode::Program back;
  ASSERT_TRUE(pcode::parse_image(image, back));
  EXPECT_EQ(back.labels, p.labels);
  EXPECT_EQ(back.text, p.text);
  EXPECT_EQ(back.code, p.code);

  auto patched = [&](size_t at, uint32_t v) {
    // Overwrites one little-endian 32-bit word of a copy of the good image; each patched word
    // below makes the header disagree with the image.
    std::string s = image;
    pcode::write_le32(reinterpret_cast<uint8_t*>(s.data()) + at, v);
    return s;
  };
  std::string why;
  // 27 bytes is one short of the seven header words the patches touch (offsets 0 to 24).
  EXPECT_FALSE(pcode::parse_image(image.substr(0, 27), back, &why));
  EXPECT_FALSE(pcode::parse_image(patched(0, 0x71DCB48B), back, &why));
  EXPECT_FALSE(pcode::parse_image(patched(4, 3), back, &why));           /* label count */
  // A huge label count must be rejected and must not wrap around in the size arithmetic.
  EXPECT_FALSE(pcode::parse_image(patched(4, 0xFFFFFFFF), back, &why));  /* no wrap-around */
  EXPECT_FALSE(pcode::parse_image(patched(8, 32), back, &why));
  EXPECT_FALSE(pcode::parse_image(patched(12, 4), back, &why));          /* text size */
  EXPECT_FALSE(pcode::parse_image(patched(16, 28), back, &why));
  EXPECT_FALSE(pcode::parse_image(patched(20, 1), back, &why));          /* code size */
  EXPECT_FALSE(pcode::parse_image(patched(24, 40), back, &why));
  // One trailing byte is also rejected: the header sizes must account for the image's exact
  // length.
  EXPECT_FALSE(pcode::parse_image(image + '\0', back, &why));
  // Rejection fills why with a reason.
  EXPECT_FALSE(why.empty());
}

TEST(Disassembler, ShowsGarbageVisibly) {
  struct Garbage {
    pcode::Program p;
    const char* listing;
  };
  const Garbage cases[] = {
      {program({0x00, 0xA5, 0x80, 0x60, 0x44, 0x11, 0x51, 0xF1, 0x74}),
       "labels 0\n?? 0x00\n?? 0xA5\n?? 0x80\n?? 0x60\n?? 0x44\n?? 0x11\n?? 0x51\n?? 0xF1\n?? 0x74\n"},
      {program({0x26, 0x33, 0x43, 0xF0}), "labels 0\npush.s <bad offset 99>\nexit\n"},
      {program({0x31, 0x43}, "ab"), "labels 0\npush.s <unterminated text at 1>\ntext segment \"ab\"\n"},
      {program({0x35, 0x50}), "labels 0\nconst 5\nprint\n"},
      {program({0x20, 0x35, 0x41}), "labels 0\npush.i 5 <non-canonical: 20 35>\n"},
      {program({0x2F, 0x2F, 0x2F, 0x2F, 0x2F, 0x2F, 0x2F, 0x2F, 0x3F, 0x41}),
       "labels 0\npush.i 4294967295 <non-canonical: 2F 2F 2F 2F 2F 2F 2F 2F 3F>\n"},
      {program({0x41, 0x2A, 0x2B}), "labels 0\npush.i <no constant>\npfx 0x2A\npfx 0x2B\n"},
      {program({0x33, 0x71}, {}, {0}), "labels 1\njmp L3 <no such label>\n"},
      {program({0x31, 0x41, 0xF0}, {}, {1, 9, 3}),
       "labels 3\npush.i 1\nexit\nL2:\nL0: <address 1 inside an instruction>\nL1: <address 9 outside the code>\n"},
      {program({0x30, 0x43, 0xF0}, std::string("a\0b\0", 4)), "labels 0\npush.s \"a\"\nexit\ntext segment \"a\\x00b\\x00\"\n"},
  };
  for (const Garbage& g : cases) EXPECT_EQ(pcode::disassemble(g.p), g.listing);
}

/* Random programs: the listing is made without reading outside the
** segments (run under the sanitizers), and every image reads back. */
TEST(Disassembler, RandomProgramsRoundTrip) {
  // A fixed seed makes any failing round reproducible.
  std::mt19937 rng(12345);
  for (int round = 0; round < 2000; ++round) {
    pcode::Program p;
    p.labels.resize(rng() % 4);
    // Labels reach up to 39 while the code has at most 31 bytes, so some labels point outside the
    // code.
    for (uint32_t& l : p.labels) l = rng() % 40;
    p.text.resize(rng() % 12);
    // About one text byte in three is NUL, which cuts strings short at many different offsets.
    for (char& c : p.text) c = char(rng() % 3 == 0 ? 0 : rng());
    p.code.resize(rng() % 32);
    for (uint8_t& b : p.code) b = uint8_t(rng());
    const std::string listing = pcode::disassemble(p);
    // The listing must start with its labels header. Reads outside the segments are caught by the
    // sanitizers, not by this check.
    EXPECT_EQ(listing.rfind("labels " + std::to_string(p.labels.size()) + "\n", 0), 0u);
    pcode::Program back;
    ASSERT_TRUE(pcode::parse_image(pcode::build_image(p), back));
    EXPECT_EQ(back.labels, p.labels);
    EXPECT_EQ(back.text, p.text);
    EXPECT_EQ(back.code, p.code);
  }
}

}  // namespace
