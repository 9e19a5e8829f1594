/*
** The code emitter.  Instructions are single bytes (op in the high nibble,
** operand in the low one); a value an instruction needs is encoded just
** before it as pfx nibbles and a closing ldc.
*/
#include "compiler/emitter.h"

#include <bit>
#include <cstring>

using pcode::Op;

void Emitter::op_code(Op op, uint8_t operand) {
  if (seg_exec.size() >= pcode::kMaxCode) overflow(kMsgCodeFull);
  seg_exec.push_back(pcode::make_op(op, operand));
}

/*
** Encodes a value 0..2^31-1: pfx for each of the seven upper nibbles from
** the first non-zero one down (inner zero nibbles included), then ldc with
** the lowest nibble.  0 is a lone ldc 0; 256 is pfx 1, pfx 0, ldc 0.
*/
void Emitter::p_code_const(uint32_t value) {
  bool leading = true;
  for (int shift = 28; shift >= 4; shift -= 4) {
    const uint8_t nibble = (value >> shift) & 0x0F;
    if (leading && nibble == 0) continue;
    leading = false;
    op_code(Op::Pfx, nibble);
  }
  op_code(Op::Ldc, value & 0x0F);
}

void Emitter::p_code_pushi(uint32_t value) {
  p_code_const(value);
  op_code(Op::Push, uint8_t(pcode::PushKind::Int));
}

/* The literal is rounded to single precision; its bit pattern is the constant. */
void Emitter::p_code_pushf(double value) {
  p_code_const(std::bit_cast<uint32_t>(static_cast<float>(value)));
  op_code(Op::Push, uint8_t(pcode::PushKind::Float));
}

void Emitter::p_code_pushs(uint32_t text_offset) {
  p_code_const(text_offset);
  op_code(Op::Push, uint8_t(pcode::PushKind::String));
}

void Emitter::p_code_call() { op_code(Op::Call); }

void Emitter::p_code_jmp(uint32_t label_number, pcode::JumpKind kind) {
  p_code_const(label_number);
  op_code(Op::Jump, uint8_t(kind));
}

uint32_t Emitter::p_code_new_label() {
  if (label >= pcode::kMaxLabels) overflow(kMsgLabelsFull);
  label_tbl.push_back(0);
  return label++;
}

void Emitter::p_code_label(uint32_t label_number) { label_tbl.at(label_number) = PC(); }

uint32_t Emitter::new_text_entry(std::string_view text) {
  if (seg_text.size() + text.size() + 1 > pcode::kMaxText) overflow(kMsgTextFull);
  const uint32_t offset = seg_text_ptr();
  seg_text.append(text);
  seg_text.push_back('\0');
  return offset;
}

void Emitter::rollback(const Mark& m) {
  if (m.code < seg_exec.size()) seg_exec.resize(m.code);
  if (m.text < seg_text.size()) seg_text.resize(m.text);
  if (m.labels < label) {
    label_tbl.resize(m.labels);
    label = m.labels;
  }
}

std::string Emitter::finish() {
  op_code(Op::Exit);
  const uint32_t L = label, T = seg_text_ptr(), N = PC();
  const uint32_t header[7] = {pcode::kMagic, L, pcode::kHeaderSize, T,
                              pcode::kHeaderSize + 4 * L, N, pcode::kHeaderSize + 4 * L + T};
  std::string image(pcode::kHeaderSize + 4 * L + T + N, '\0');
  uint8_t* p = reinterpret_cast<uint8_t*>(image.data());
  for (uint32_t v : header) pcode::write_le32(p, v), p += 4;
  for (uint32_t v : label_tbl) pcode::write_le32(p, v), p += 4;
  std::memcpy(p, seg_text.data(), T);
  std::memcpy(p + T, seg_exec.data(), N);
  return image;
}
