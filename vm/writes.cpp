/*
** Whether the loaded program may change the database (see writes.h).  The
** compiler writes every call as the push of its name, a constant of the
** text segment, right before the call instruction; the scan follows the
** constants as the interpreter builds them (pfx, ldc) and looks at each
** call's name.  Anything else — a name made at run time, a call that a
** label leads to, a name outside the text — counts as writing.
*/
#include "vm/writes.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "vm/ascii.h"
#include "vm/dispatch.h"
#include "vm/interpreter.h"
#include "vm/pcode.h"

namespace vm {

namespace {

/* The lower-case text constant at offset k, or false when k is outside the text. */
bool text_at(uint32_t k, std::string* out) {
  if (k >= seg_text.size()) return false;
  const char* text = seg_text.data() + k;
  out->assign(text, strnlen(text, seg_text.size() - k));
  for (char& c : *out) c = ascii_lower(c);
  return true;
}

bool is_label(uint32_t address) {
  for (uint32_t label : label_tbl)
    if (label == address) return true;
  return false;
}

}  // namespace

bool program_may_write() {
  uint32_t prefix = 0, k = 0;
  bool name_pushed = false; /* the instruction before pushed a text constant, at k */
  std::string name;
  for (uint32_t pc = 0; pc < seg_exec.size(); ++pc) {
    const uint8_t byte = seg_exec[pc];
    const uint8_t n = pcode::operand_of(byte);
    const pcode::Op op = pcode::op_of(byte);
    if (op == pcode::Op::Call) {
      if (!name_pushed || is_label(pc) || !text_at(k, &name) || !builtin_reads_only(name)) return true;
    }
    name_pushed = op == pcode::Op::Push && n == uint8_t(pcode::PushKind::String);
    if (op == pcode::Op::Pfx) prefix = (prefix << 4) + n;
    if (op == pcode::Op::Ldc) {
      k = (prefix << 4) + n;
      prefix = 0;
    }
  }
  return false;
}

}  // namespace vm
