/*
** Reading a p-code image back into its segments, and the listing of a
** program (format in disasm.h).
**
** The listing is also used on files that nobody has checked, so every
** irregularity is printed visibly rather than skipped: bytes that are no
** instruction ("?? 0xNN"), constants that no instruction uses ("const N"),
** constants encoded other than the compiler encodes them, string offsets
** outside the text segment, labels outside the code, jumps to labels that do
** not exist, and a text segment that is not exactly the strings the code
** pushes.  Nothing here reads outside the program's vectors.
*/
#include "vm/disasm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "vm/pcode.h"

namespace pcode {

namespace {

const char* const kLoopNames[16] = {
    "?",
    "loop.init",       "loop.test",        "loop.step",        "loop.value",
    "loop.products",   "loop.testproduct", "loop.nextproduct", "loop.productvalue",
    "loop.catalog",    "loop.testcatalog", "loop.nextcatalog", "loop.catalogvalue",
    "loop.basket",     "loop.testbasket",  "loop.nextbasket",
};

const char* const kOperatorNames[16] = {
    "?",     "OP_LT",    "OP_LE",    "OP_EQ",  "OP_GE",  "OP_GT",  "OP_NE",  "OP_PLUS",
    "OP_MINUS", "OP_TIMES", "OP_DIV", "OP_MOD", "OP_NEG", "OP_AND", "OP_OR", "OP_NOT",
};

/* The bytes the compiler emits for the constant v (pfx..., ldc). */
std::vector<uint8_t> canonical_const(uint32_t v) {
  std::vector<uint8_t> out;
  bool started = false;
  for (int shift = 28; shift >= 4; shift -= 4) {
    unsigned nibble = (v >> shift) & 0x0F;
    if (nibble != 0) started = true;
    if (started) out.push_back(make_op(Op::Pfx, uint8_t(nibble)));
  }
  out.push_back(make_op(Op::Ldc, uint8_t(v & 0x0F)));
  return out;
}

std::string hex_byte(uint8_t b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X", b);
  return buf;
}

/* Escapes a text for a push.s operand or the text-segment line. */
std::string quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          out += "\\x";
          out += hex_byte(c);
        } else {
          out += char(c);
        }
    }
  }
  out += '"';
  return out;
}

/* The shortest decimal text that reads back as the same single-precision float. */
std::string float_text(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  if (std::isnan(f)) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "nan <bits 0x%08X>", unsigned(bits));
    return buf;
  }
  char buf[64];
  for (int prec = 1; prec <= 9; ++prec) {
    std::snprintf(buf, sizeof buf, "%.*g", prec, double(f));
    if (std::strtof(buf, nullptr) == f) break;
  }
  return buf;
}

/* One line of the listing with the code address it starts at. */
struct Item {
  size_t addr;
  std::string text;
};

}  // namespace

const char* loop_name(unsigned sub) { return sub < 16 ? kLoopNames[sub] : "?"; }
const char* operator_name(unsigned op) { return op < 16 ? kOperatorNames[op] : "?"; }

bool parse_image(std::string_view image, Program& out, std::string* why) {
  auto fail = [why](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  if (image.size() < kHeaderSize) return fail("shorter than the header");
  const auto* p = reinterpret_cast<const uint8_t*>(image.data());
  Header h{read_le32(p),      read_le32(p + 4),  read_le32(p + 8),  read_le32(p + 12),
           read_le32(p + 16), read_le32(p + 20), read_le32(p + 24)};
  if (h.magic != kMagic) return fail("wrong magic");
  /* 64-bit sums: no 32-bit header value can make them wrap. */
  const uint64_t text_at = uint64_t(kHeaderSize) + 4 * uint64_t(h.label_count);
  const uint64_t code_at = text_at + h.text_size;
  if (h.label_offset != kHeaderSize) return fail("label table offset is not 28");
  if (h.text_offset != text_at) return fail("text offset disagrees with the label count");
  if (h.code_offset != code_at) return fail("code offset disagrees with the text size");
  if (image.size() != code_at + h.code_size) return fail("file size disagrees with the header");

  out.labels.assign(h.label_count, 0);
  for (uint32_t i = 0; i < h.label_count; ++i) out.labels[i] = read_le32(p + kHeaderSize + 4 * i);
  out.text.assign(image.substr(size_t(text_at), h.text_size));
  out.code.assign(p + code_at, p + code_at + h.code_size);
  return true;
}

std::string build_image(const Program& prog) {
  const uint32_t L = uint32_t(prog.labels.size());
  const uint32_t T = uint32_t(prog.text.size());
  const uint32_t N = uint32_t(prog.code.size());
  std::string image(kHeaderSize + 4 * size_t(L), '\0');
  auto* p = reinterpret_cast<uint8_t*>(image.data());
  write_le32(p, kMagic);
  write_le32(p + 4, L);
  write_le32(p + 8, kHeaderSize);
  write_le32(p + 12, T);
  write_le32(p + 16, kHeaderSize + 4 * L);
  write_le32(p + 20, N);
  write_le32(p + 24, kHeaderSize + 4 * L + T);
  for (uint32_t i = 0; i < L; ++i) write_le32(p + kHeaderSize + 4 * i, prog.labels[i]);
  image += prog.text;
  image.append(prog.code.begin(), prog.code.end());
  return image;
}

std::string disassemble(const Program& prog) {
  const std::vector<uint8_t>& code = prog.code;
  std::vector<Item> items;
  std::set<uint32_t> jumped_to;   /* label numbers some jump names */
  std::string pushed_texts;       /* the strings of well-formed push.s, in order, with NULs */

  size_t pc = 0;
  while (pc < code.size()) {
    const size_t start = pc;
    const uint8_t b = code[pc];
    const Op op = op_of(b);
    const unsigned operand = operand_of(b);

    if (op == Op::Pfx || op == Op::Ldc) {
      /* A constant: pfx bytes up to an ldc, then possibly the instruction using it. */
      uint64_t value = 0;
      size_t end = pc;
      while (end < code.size() && op_of(code[end]) == Op::Pfx) {
        value = (value << 4 | operand_of(code[end])) & 0xFFFFFFFFu;
        ++end;
      }
      if (end >= code.size() || op_of(code[end]) != Op::Ldc) {
        /* pfx bytes with no ldc after them: show each one. */
        for (size_t i = pc; i < end; ++i) items.push_back({i, "pfx 0x" + hex_byte(code[i])});
        pc = end;
        continue;
      }
      value = (value << 4 | operand_of(code[end])) & 0xFFFFFFFFu;
      ++end;
      const uint32_t v = uint32_t(value);
      std::string note;
      const std::vector<uint8_t> canon = canonical_const(v);
      if (!std::equal(code.begin() + long(pc), code.begin() + long(end), canon.begin(), canon.end())) {
        note = " <non-canonical:";
        for (size_t i = pc; i < end; ++i) note += " " + hex_byte(code[i]);
        note += ">";
      }

      std::string line;
      if (end < code.size()) {
        const uint8_t user = code[end];
        const unsigned sub = operand_of(user);
        if (op_of(user) == Op::Push && sub == unsigned(PushKind::Int)) {
          line = "push.i " + std::to_string(v);
        } else if (op_of(user) == Op::Push && sub == unsigned(PushKind::Float)) {
          line = "push.f " + float_text(v);
        } else if (op_of(user) == Op::Push && sub == unsigned(PushKind::String)) {
          if (v >= prog.text.size()) {
            line = "push.s <bad offset " + std::to_string(v) + ">";
          } else {
            const size_t nul = prog.text.find('\0', v);
            if (nul == std::string::npos) {
              line = "push.s <unterminated text at " + std::to_string(v) + ">";
            } else {
              std::string_view s(prog.text.data() + v, nul - v);
              line = "push.s " + quote(s);
              pushed_texts.append(s);
              pushed_texts += '\0';
            }
          }
        } else if (op_of(user) == Op::Jump && sub >= 1 && sub <= 3) {
          static const char* const kJumps[4] = {"", "jmp", "jz", "jnz"};
          line = std::string(kJumps[sub]) + " L" + std::to_string(v);
          if (v < prog.labels.size()) {
            jumped_to.insert(v);
          } else {
            line += " <no such label>";
          }
        }
      }
      if (line.empty()) {
        items.push_back({start, "const " + std::to_string(v) + note});
        pc = end;
      } else {
        items.push_back({start, line + note});
        pc = end + 1;
      }
      continue;
    }

    std::string line;
    switch (op) {
      case Op::Call: if (operand == 0) line = "call"; break;
      case Op::Print: if (operand == 0) line = "print"; break;
      case Op::Pop: if (operand == 0) line = "pop"; break;
      case Op::Exit: if (operand == 0) line = "exit"; break;
      case Op::Oper: if (operand != 0) line = operator_name(operand); break;
      case Op::Loop: if (operand != 0) line = loop_name(operand); break;
      case Op::Push:
      case Op::Jump:
        /* A push or jump with no constant right before it. */
        if (op == Op::Push && operand >= 1 && operand <= 3) {
          static const char* const kPush[4] = {"", "push.i", "push.f", "push.s"};
          line = std::string(kPush[operand]) + " <no constant>";
        } else if (op == Op::Jump && operand >= 1 && operand <= 3) {
          static const char* const kJumps[4] = {"", "jmp", "jz", "jnz"};
          line = std::string(kJumps[operand]) + " <no constant>";
        }
        break;
      default: break;
    }
    if (line.empty()) line = "?? 0x" + hex_byte(b);
    items.push_back({start, line});
    ++pc;
  }

  /* Labels shown: placed somewhere other than 0, or named by a jump. */
  std::multimap<size_t, uint32_t> label_at;
  for (uint32_t n = 0; n < prog.labels.size(); ++n) {
    if (prog.labels[n] != 0 || jumped_to.count(n)) label_at.emplace(prog.labels[n], n);
  }

  std::string out = "labels " + std::to_string(prog.labels.size()) + "\n";
  auto emit_labels = [&](size_t addr) {
    auto [first, last] = label_at.equal_range(addr);
    for (auto it = first; it != last; ++it) {
      out += 'L';
      out += std::to_string(it->second);
      out += ":\n";
    }
    label_at.erase(first, last);
  };
  for (const Item& item : items) {
    emit_labels(item.addr);
    out += item.text + "\n";
  }
  emit_labels(code.size());
  /* Whatever is left points into the middle of an instruction or past the code. */
  for (const auto& [addr, n] : label_at) {
    out += "L" + std::to_string(n) + ": <address " + std::to_string(addr) +
           (addr > code.size() ? " outside the code>\n" : " inside an instruction>\n");
  }
  /* The compiler stores each pushed text once, in order: anything else is shown. */
  if (pushed_texts != prog.text) {
    out += "text segment " + quote(prog.text) + "\n";
  }
  return out;
}

}  // namespace pcode
