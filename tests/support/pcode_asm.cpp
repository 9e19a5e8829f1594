/*
** Listing assembler for tests (format in pcode_asm.h).  Works line by line
** with a small cursor; every error names the line it was found in.
*/
#include "tests/support/pcode_asm.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

#include "vm/pcode.h"

namespace pcode {

// Emits a pfx byte (0x20 | group) for each 4-bit group above the lowest, skipping leading zero
// groups, then an ldc byte (0x30 | lowest group). 0x1A5 gives 0x21 0x2A 0x35, 0x105 gives 0x21
// 0x20 0x35 (inner zero groups are kept), and 0 gives only 0x30.
std::vector<uint8_t> encode_constant(uint32_t v) {
  if (v > 0x7FFFFFFFu) throw std::runtime_error("constant out of range: " + std::to_string(v));
  std::vector<uint8_t> out;
  bool leading = true;
  for (int shift = 28; shift >= 4; shift -= 4) {
    const uint8_t nibble = (v >> shift) & 0x0F;
    if (leading && nibble == 0) continue;
    leading = false;
    out.push_back(uint8_t(0x20 | nibble));
  }
  out.push_back(uint8_t(0x30 | (v & 0x0F)));
  return out;
}

namespace {

// A position within one line; '#' counts as the end of the line, and a word stops at a blank, ';'
// or '#', so "pop;exit" yields two words.
struct Cursor {
  std::string_view s;
  size_t i = 0;

  void skip_blanks() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) ++i;
  }
  bool at_end() const { return i >= s.size() || s[i] == '#'; }
  std::string_view word() {
    const size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\r' && s[i] != ';' &&
           s[i] != '#')
      ++i;
    return s.substr(start, i - start);
  }
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/* Parses an unsigned decimal number that fills the whole word. */
bool parse_u32(std::string_view w, uint32_t& out) {
  // More than ten digits cannot fit in 32 bits; the 64-bit sum catches ten-digit values above
  // 4294967295, such as 9999999999.
  if (w.empty() || w.size() > 10) return false;
  uint64_t v = 0;
  for (char c : w) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
  }
  if (v > 0xFFFFFFFFu) return false;
  out = uint32_t(v);
  return true;
}

/* "Ln" (without the colon) to n. */
bool parse_label(std::string_view w, uint32_t& n) {
  // At least one digit must follow the L, so "L" alone and "L-1" are rejected.
  return w.size() >= 2 && w[0] == 'L' && parse_u32(w.substr(1), n);
}

class Assembler {
 public:
  Program run(std::string_view listing) {
    size_t pos = 0;
    // The <= makes a last line without a newline count; after a final newline an empty segment is
    // parsed, which adds nothing.
    while (pos <= listing.size()) {
      size_t nl = listing.find('\n', pos);
      if (nl == std::string_view::npos) nl = listing.size();
      line_ = listing.substr(pos, nl - pos);
      parse_line(line_);
      pos = nl + 1;
    }
    if (!have_count_) throw std::runtime_error("listing has no \"labels\" line");
    // Labels that are never placed keep address 0. Jump operands are checked against the count
    // only after the whole listing, so that error names no line.
    prog_.labels.assign(label_count_, 0);
    for (const auto& [n, addr] : placed_) prog_.labels[n] = addr;
    for (uint32_t n : referenced_)
      if (n >= label_count_) throw std::runtime_error("jump to L" + std::to_string(n) + " beyond the label count");
    return std::move(prog_);
  }

 private:
  [[noreturn]] void fail(const std::string& why) const {
    throw std::runtime_error(why + " in listing line: " + std::string(line_));
  }

  void parse_line(std::string_view line) {
    Cursor c{line};
    for (;;) {
      c.skip_blanks();
      if (c.at_end()) return;
      if (c.s[c.i] == ';') {
        ++c.i;
        continue;
      }
      std::string_view w = c.word();
      // A word of at least three characters ending in ':' (such as "L0:") places a label at the
      // current code size, a byte offset; after "push.i 5" (one ldc byte and the push byte) the
      // next label gets 2.
      if (w.size() >= 3 && w.back() == ':') {
        uint32_t n;
        if (!parse_label(w.substr(0, w.size() - 1), n)) fail("bad label");
        need_count();
        if (n >= label_count_) fail("label beyond the label count");
        if (placed_.count(n)) fail("label placed twice");
        placed_[n] = uint32_t(prog_.code.size());
        continue;  /* an instruction may follow on the same line */
      }
      instruction(w, c);
      c.skip_blanks();
      // After an instruction only ';' (another statement follows) or the end of the line may come.
      if (!c.at_end() && c.s[c.i] != ';') fail("unexpected text after an instruction");
    }
  }

  void need_count() const {
    if (!have_count_) fail("\"labels\" line missing before");
  }

  // The range is checked here as well as in encode_constant, so that the error names the listing
  // line.
  void constant(uint32_t v) {
    if (v > 0x7FFFFFFFu) fail("constant out of range");
    const std::vector<uint8_t> bytes = encode_constant(v);
    prog_.code.insert(prog_.code.end(), bytes.begin(), bytes.end());
  }

  uint32_t number_operand(Cursor& c) {
    c.skip_blanks();
    uint32_t v;
    if (!parse_u32(c.word(), v)) fail("bad number");
    return v;
  }

  void instruction(std::string_view w, Cursor& c) {
    // Built once, on first use: the four instructions without operands, plus operator and loop
    // forms 1 to 15, each encoded with its number as the opcode's operand through make_op.
    static const std::map<std::string_view, uint8_t> simple = [] {
      std::map<std::string_view, uint8_t> m{
          {"call", make_op(Op::Call, 0)},
          {"print", make_op(Op::Print, 0)},
          {"pop", make_op(Op::Pop, 0)},
          {"exit", make_op(Op::Exit, 0)},
      };
      for (unsigned k = 1; k <= 15; ++k) {
        m[operator_name(k)] = make_op(Op::Oper, uint8_t(k));
        m[loop_name(k)] = make_op(Op::Loop, uint8_t(k));
      }
      return m;
    }();

    if (w == "labels") {
      // "labels" is accepted only as the first statement, before any code or placed label, and
      // only once.
      if (have_count_ || !prog_.code.empty() || !placed_.empty()) fail("\"labels\" must come first, once");
      label_count_ = number_operand(c);
      have_count_ = true;
      return;
    }
    need_count();
    if (auto it = simple.find(w); it != simple.end()) {
      prog_.code.push_back(it->second);
    } else if (w == "push.i") {
      constant(number_operand(c));
      prog_.code.push_back(make_op(Op::Push, uint8_t(PushKind::Int)));
    } else if (w == "push.f") {
      c.skip_blanks();
      const std::string text(c.word());
      char* end = nullptr;
      errno = 0;
      // The whole word must parse, and trailing text, range errors (errno) and NaN are rejected.
      // The float's bit pattern becomes the constant: 1.5 gives 0x3FC00000, while a negative value
      // sets bit 31 and fails the constant range check.
      const float f = std::strtof(text.c_str(), &end);
      if (text.empty() || *end != '\0' || errno != 0 || std::isnan(f)) fail("bad float");
      uint32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      constant(bits);
      prog_.code.push_back(make_op(Op::Push, uint8_t(PushKind::Float)));
    } else if (w == "push.s") {
      const std::string body = string_operand(c);
      // The constant is the string's offset in the text segment before appending; each string ends
      // in NUL, so "a" followed by "bc" get offsets 0 and 2.
      constant(uint32_t(prog_.text.size()));
      prog_.text += body;
      prog_.text += '\0';
      prog_.code.push_back(make_op(Op::Push, uint8_t(PushKind::String)));
    } else if (w == "jmp" || w == "jz" || w == "jnz") {
      c.skip_blanks();
      uint32_t n;
      if (!parse_label(c.word(), n)) fail("bad label operand");
      // The constant is the label number, not an address; the label table maps it to one.
      referenced_.push_back(n);
      constant(n);
      const JumpKind kind = w == "jmp" ? JumpKind::Always : w == "jz" ? JumpKind::IfZero : JumpKind::IfNonZero;
      prog_.code.push_back(make_op(Op::Jump, uint8_t(kind)));
    } else if (w == "const") {
      // A bare constant is emitted with no opcode after it.
      constant(number_operand(c));
    } else {
      fail("unknown instruction \"" + std::string(w) + "\"");
    }
  }

  /* A double-quoted string with the listing's escapes. */
  std::string string_operand(Cursor& c) {
    c.skip_blanks();
    if (c.i >= c.s.size() || c.s[c.i] != '"') fail("string operand expected");
    ++c.i;
    std::string out;
    for (;;) {
      if (c.i >= c.s.size()) fail("unterminated string");
      const char ch = c.s[c.i++];
      if (ch == '"') break;
      if (ch != '\\') {
        out += ch;
        continue;
      }
      if (c.i >= c.s.size()) fail("unterminated string");
      const char e = c.s[c.i++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'x': {
          // \xHH needs exactly two hex digits; 00 is refused because each text is NUL-terminated,
          // and \x41 adds 'A'.
          const int hi = c.i < c.s.size() ? hex_digit(c.s[c.i]) : -1;
          const int lo = c.i + 1 < c.s.size() ? hex_digit(c.s[c.i + 1]) : -1;
          if (hi < 0 || lo < 0) fail("bad \\x escape");
          if (hi == 0 && lo == 0) fail("a text cannot hold a NUL byte");
          out += char(hi * 16 + lo);
          c.i += 2;
          break;
        }
        default: fail("unknown escape");
      }
    }
    return out;
  }

  // Points into the listing given to run and is valid only during that call; fail quotes it in
  // every error.
  std::string_view line_;
  Program prog_;
  bool have_count_ = false;
  uint32_t label_count_ = 0;
  // Maps label numbers to code offsets; being a map, it detects a label placed twice.
  std::map<uint32_t, uint32_t> placed_;
  // Label numbers used by jumps, checked against the label count once the listing is done.
  std::vector<uint32_t> referenced_;
};

}  // namespace

Program assemble(std::string_view listing) { return Assembler().run(listing); }

}  // namespace pcode
