/*
** The interpreter loop: one byte per instruction, the op in the high
** nibble and the operand in the low one.  Operators live in operators.cpp,
** calls in dispatch.cpp; everything else is here.
*/
#include "vm/interpreter.h"

#include <bit>
#include <cstring>

#include "cgi/cgi.h"
#include "cgi/errors.h"
#include "cgi/timelimit.h"
#include "vm/dispatch.h"
#include "vm/lists.h"
#include "vm/operators.h"
#include "vm/pcode.h"

ListOperations list_operations;

namespace vm {

t_Value stack[kStackSize];
int32_t SP = 0;
int32_t PC = 0;
uint32_t _accu = 0;
uint32_t accu = 0;
int32_t last_for_value = 0;

std::vector<uint32_t> label_tbl;
std::string seg_text;
std::vector<uint8_t> seg_exec;

namespace {

using pcode::LoopOp;
using pcode::Op;

/* The loop frame on top of the stack. */
int32_t& limit() { return stack[SP - 2].ival; }
int32_t& step() { return stack[SP - 1].ival; }
int32_t& counter() { return stack[SP].ival; }

/* Counters wrap like all integer arithmetic of the machine. */
void advance(int32_t by) { counter() = int32_t(uint32_t(counter()) + uint32_t(by)); }

void push(t_Value v) {
  if (!stack_room(1)) return;
  stack[++SP] = std::move(v);
}

/* Drops the top value, releasing its text. */
void drop() {
  std::string().swap(stack[SP].str);
  --SP;
}

/* Sets up the frame after a list's select: its rows, or none. */
void list_frame(int found, int32_t rows) {
  limit() = found ? rows : 1;
  step() = 1;
  counter() = found ? 1 : 2;
}

/* After a list's next: the following row, or 10000 past the counter so the test fails. */
void list_next(int found) { advance(found ? step() : 10000); }

void loop_op(LoopOp sub) {
  /* The value sub-operations need no frame: %%VAL_FOR works after a loop too. */
  if (sub == LoopOp::Value || sub == LoopOp::ProductValue || sub == LoopOp::CatalogValue)
    return push(t_Value::Integer(last_for_value));
  if (!stack_has(3)) return;
  switch (sub) {
    case LoopOp::ForInit: {
      /* start end step -> limit = end, step = step, counter = start */
      const int32_t start = limit();
      limit() = step();
      step() = counter();
      counter() = start;
      break;
    }
    case LoopOp::ForTest:
    case LoopOp::ProductTest:
    case LoopOp::CatalogTest:
    case LoopOp::BasketTest: {
      last_for_value = counter();
      const bool more = step() > 0 ? counter() <= limit() : counter() >= limit();
      push(t_Value::Integer(more ? 1 : 0));
      break;
    }
    case LoopOp::ForStep: advance(step()); break;
    case LoopOp::Products: {
      /* A first value that is not a text names no table: an empty list. */
      const t_Value& table = stack[SP - 2];
      const int32_t count = stack[SP - 1].ival;
      const int found = table.type == Kind::String && list_operations.DBListSelect
                            ? list_operations.DBListSelect(table.str, count)
                            : 0;
      list_frame(found, count);
      break;
    }
    case LoopOp::NextProduct:
      list_next(list_operations.DBListNext ? list_operations.DBListNext() : 0);
      break;
    case LoopOp::Catalog: {
      const t_Value& a = stack[SP - 2];
      const t_Value& b = stack[SP - 1];
      const int32_t rows = a.type == Kind::Integer ? a.ival : b.type == Kind::Integer ? b.ival : 1000;
      const int found = list_operations.DBCatalogSelect ? list_operations.DBCatalogSelect(a, b) : 0;
      list_frame(found, rows);
      break;
    }
    case LoopOp::NextCatalog:
      list_next(list_operations.DBCatalogNext ? list_operations.DBCatalogNext() : 0);
      break;
    case LoopOp::Basket: {
      const int32_t rows = stack[SP - 1].ival;
      const int found = list_operations.DBBasketSelect ? list_operations.DBBasketSelect(stack[SP - 1]) : 0;
      list_frame(found, rows);
      break;
    }
    case LoopOp::NextBasket: {
      const int found = list_operations.DBBasketNext ? list_operations.DBBasketNext() : 0;
      /* The basket ran out of rows: the template learns how many it showed. */
      if (!found) InsertEntry("QNBS", std::to_string(counter()));
      list_next(found);
      break;
    }
    default: break; /* the value sub-operations, above */
  }
}

void push_constant(uint8_t kind) {
  switch (kind) {
    case uint8_t(pcode::PushKind::Int): push(t_Value::Integer(int32_t(accu))); break;
    case uint8_t(pcode::PushKind::Float): push(t_Value::Float(std::bit_cast<float>(accu))); break;
    case uint8_t(pcode::PushKind::String): {
      if (accu >= seg_text.size()) return program_fault("text offset outside the program");
      /* The loader made sure the text segment ends with a NUL. */
      const char* text = seg_text.data() + accu;
      push(t_Value::String(std::string_view(text, std::strlen(text))));
      break;
    }
    case 0: {
      t_Value v = t_Value::Integer(int32_t(accu));
      v.type = Kind::Bool;
      push(std::move(v));
      break;
    }
    default: {
      t_Value v;
      v.type = static_cast<Kind>(kind);
      push(std::move(v));
      break;
    }
  }
}

/* jmp, jz, jnz: continue at the label numbered by accu. */
void jump(uint8_t kind) {
  if (kind < uint8_t(pcode::JumpKind::Always) || kind > uint8_t(pcode::JumpKind::IfNonZero)) {
    ++PC; /* never emitted: no effect */
    return;
  }
  if (accu >= label_tbl.size()) return program_fault("jump to a label that does not exist");
  if (kind == uint8_t(pcode::JumpKind::Always)) {
    PC = int32_t(label_tbl[accu]);
    return;
  }
  if (!stack_has(1)) return;
  const bool zero = stack[SP].ival == 0;
  drop();
  const bool taken = kind == uint8_t(pcode::JumpKind::IfZero) ? zero : !zero;
  PC = taken ? int32_t(label_tbl[accu]) : PC + 1;
}

}  // namespace

bool stack_has(int32_t values) {
  if (SP >= values) return true;
  program_fault("value stack underflow");
  return false;
}

bool stack_room(int32_t values) {
  if (SP + values < kStackSize) return true;
  program_fault("value stack overflow");
  return false;
}

void program_fault(const char* what) {
  RuntimeError2("Damaged template program: ", what);
  PC = -1;
}

void parse_opcode(uint8_t byte) {
  const uint8_t n = pcode::operand_of(byte);
  switch (pcode::op_of(byte)) {
    case Op::Call: parse_call(); break;
    case Op::Pfx: _accu = (_accu << 4) + n; break;
    case Op::Ldc:
      accu = (_accu << 4) + n;
      _accu = 0;
      break;
    case Op::Push: push_constant(n); break;
    case Op::Print:
      if (!stack_has(1)) return;
      print_value(stack[SP]);
      drop();
      break;
    case Op::Oper: {
      const auto o = static_cast<pcode::Operator>(n);
      if (o == pcode::Operator::Neg || o == pcode::Operator::Not) {
        if (!stack_has(1)) return;
        operator_unary(o, stack[SP]);
      } else if (n != 0) {
        if (!stack_has(2)) return;
        operator_binary(o, stack[SP - 1], stack[SP]);
        drop();
      }
      break;
    }
    case Op::Jump: return jump(n);
    case Op::Loop:
      if (n != 0) loop_op(static_cast<LoopOp>(n));
      break;
    case Op::Pop:
      if (!stack_has(1)) return;
      drop();
      break;
    case Op::Exit: PC = -1; return;
    default: break; /* never emitted: no effect */
  }
  if (PC >= 0) ++PC;
}

void reset_machine() {
  for (int32_t i = 0; i < kStackSize; ++i) stack[i] = t_Value();
  SP = 0;
  PC = 0;
  _accu = 0;
  accu = 0;
  last_for_value = 0;
}

void run_program() {
  PC = 0;
  /* The request's time limit stops the program between two instructions. */
  while (PC >= 0 && !time_limit_reached()) {
    if (size_t(PC) >= seg_exec.size()) return program_fault("the code ends without exit");
    parse_opcode(seg_exec[size_t(PC)]);
  }
}

}  // namespace vm
