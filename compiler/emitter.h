/*
** The code emitter: the compile-time code segment, text segment and label
** table, and the operations the grammar actions build p-code with.
**
** Capacities are fixed (vm/pcode.h).  An operation that would go past one
** never writes past it: it calls the overflow handler, which in the
** compiler reports the template as not compiled and ends the process.
*/
#ifndef QUARN_COMPILER_EMITTER_H
#define QUARN_COMPILER_EMITTER_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vm/pcode.h"

struct Emitter {
  /* Called with a message when a capacity would be exceeded; must not return. */
  using OverflowHandler = void (*)(const char* message);

  explicit Emitter(OverflowHandler on_overflow) : overflow(on_overflow) {}

  std::vector<uint8_t> seg_exec;      /* code segment; PC is its size */
  std::string seg_text;               /* text segment; seg_text_ptr is its size */
  std::vector<uint32_t> label_tbl;    /* entry n: code address of label n */
  uint32_t label = 0;                 /* labels allocated so far */

  uint32_t PC() const { return uint32_t(seg_exec.size()); }
  uint32_t seg_text_ptr() const { return uint32_t(seg_text.size()); }

  void op_code(pcode::Op op, uint8_t operand = 0);
  void p_code_const(uint32_t value);
  void p_code_pushi(uint32_t value);
  void p_code_pushf(double value);
  void p_code_pushs(uint32_t text_offset);
  void p_code_call();
  void p_code_jmp(uint32_t label_number, pcode::JumpKind kind);
  uint32_t p_code_new_label();
  void p_code_label(uint32_t label_number);
  uint32_t new_text_entry(std::string_view text);

  /* How far the segments and the label table have grown. */
  struct Mark {
    uint32_t code = 0;
    uint32_t text = 0;
    uint32_t labels = 0;
  };
  Mark mark() const { return Mark{PC(), seg_text_ptr(), label}; }

  /*
  ** Takes back everything emitted since the mark: code, texts and labels
  ** (for constructs the parser's error recovery has thrown away).
  */
  void rollback(const Mark& m);

  /* Appends exit and returns the whole p-code file image. */
  std::string finish();

 private:
  OverflowHandler overflow;
};

/* Error-file messages of the capacity checks. */
inline constexpr const char* kMsgCodeFull = "template too large: more than 4096 bytes of p-code";
inline constexpr const char* kMsgTextFull = "template too large: more than 32000 bytes of text";
inline constexpr const char* kMsgLabelsFull = "template too large: more than 500 labels";
/* Reported by the parser, with the others so that every limit's message is in one place. */
inline constexpr const char* kMsgParserStackFull =
    "too many statements in one list, or nested too deeply (the parser holds 500 states)";

#endif
