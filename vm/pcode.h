/*
** The p-code file: the contract between the template compiler and the shop
** program.  The compiler writes one such file beside each template; the
** loader reads it back and the interpreter runs it.  Everything both sides
** must agree on lives here: the header layout, the instruction set with the
** stack effect of every op, and the compiler's fixed capacities.
**
** File layout (all integers 32-bit two's complement, little-endian, no padding):
**
**   offset  size  field
**        0     4  magic 0x71DCB48A (bytes 8A B4 DC 71)
**        4     4  label count L
**        8     4  label table offset, always 28
**       12     4  text size T
**       16     4  text offset, 28 + 4*L
**       20     4  code size N
**       24     4  code offset, 28 + 4*L + T
**       28   4*L  label table: entry n = code address of label n (0 if never placed)
**   28+4*L     T  text segment: NUL-terminated strings back to back
**  28+4*L+T    N  code segment: one byte per instruction, last byte is exit
**
** An instruction byte holds the op in its high nibble and the operand in its
** low nibble.  Instructions that need a value (push.*, jmp, jz, jnz) are
** preceded by that value's constant encoding: pfx bytes for the non-zero-led
** upper nibbles, then ldc with the lowest nibble.  The decoder shifts an
** accumulator left by four bits and adds the nibble at every pfx and at the
** ldc; at the ldc the result becomes the current constant and the accumulator
** is cleared.
*/
#ifndef QUARN_VM_PCODE_H
#define QUARN_VM_PCODE_H

#include <cstdint>

namespace pcode {

inline constexpr uint32_t kMagic = 0x71DCB48Au;
inline constexpr uint32_t kHeaderSize = 28;

/* Capacities of the compiler; a template that needs more is not compiled. */
inline constexpr uint32_t kMaxCode = 4096;    /* bytes of code */
inline constexpr uint32_t kMaxText = 32000;   /* bytes of text segment */
inline constexpr uint32_t kMaxLabels = 500;   /* labels */

/*
** Operations (high nibble).  Stack effects are written  before -- after,
** top of stack rightmost; "k" is the current constant set by the ldc before.
*/
enum class Op : uint8_t {
  Call = 1,   /* args.. n name -- result     call the builtin named by name with n args */
  Pfx = 2,    /* -- ; accumulator = accumulator*16 + nibble                          */
  Ldc = 3,    /* -- ; k = accumulator*16 + nibble, accumulator = 0                   */
  Push = 4,   /* -- v   operand 1: INTEGER k, 2: FLOAT with bits k, 3: STRING text[k] */
  Print = 5,  /* v --   write v to the page                                           */
  Oper = 6,   /* a b -- r  (unary: a -- r)  operator in the operand, see Operator     */
  Jump = 7,   /* operand 1: jmp label k; 2: v -- , jz; 3: v -- , jnz                  */
  Loop = 8,   /* loop and list control, sub-operation in the operand, see LoopOp     */
  Pop = 9,    /* v --                                                                 */
  Exit = 15,  /* end of program                                                       */
};

/* Operands of Op::Push. */
enum class PushKind : uint8_t { Int = 1, Float = 2, String = 3 };

/* Operands of Op::Jump. */
enum class JumpKind : uint8_t { Always = 1, IfZero = 2, IfNonZero = 3 };

/* Operands of Op::Oper.  All binary except Neg and Not. */
enum class Operator : uint8_t {
  Lt = 1, Le = 2, Eq = 3, Ge = 4, Gt = 5, Ne = 6,
  Plus = 7, Minus = 8, Times = 9, Div = 10, Mod = 11,
  Neg = 12,   /* unary */
  And = 13, Or = 14,
  Not = 15,   /* unary */
};

/*
** Sub-operations of Op::Loop.  Every loop keeps three values on the stack
** while it runs (start/limit/step for counter loops, the list's arguments
** and counter for the shop lists); the construct's end pops them.
*/
enum class LoopOp : uint8_t {
  ForInit = 1,        /* start end step -- start end step   set up counter loop          */
  ForTest = 2,        /* -- b      b = counter has not passed the end                      */
  ForStep = 3,        /* --        advance the counter by its step                         */
  Value = 4,          /* -- i      counter of the loop tested last (%%VAL_FOR, %%BASKETVALUE) */
  Products = 5,       /* a b 1 -- a b 1   select the product list, set up its counter      */
  ProductTest = 6,    /* -- b      as ForTest                                              */
  NextProduct = 7,    /* --        next product row                                        */
  ProductValue = 8,   /* -- i      as Value                                                */
  Catalog = 9,        /* a b 0 -- a b 0   select the catalog list                          */
  CatalogTest = 10,   /* -- b                                                              */
  NextCatalog = 11,   /* --        next catalog row                                        */
  CatalogValue = 12,  /* -- i                                                              */
  Basket = 13,        /* 0 a 0 -- 0 a 0   select the basket list                           */
  BasketTest = 14,    /* -- b                                                              */
  NextBasket = 15,    /* --        next basket row                                         */
};

constexpr uint8_t make_op(Op op, uint8_t operand) {
  return static_cast<uint8_t>((static_cast<unsigned>(op) << 4) | (operand & 0x0F));
}
constexpr Op op_of(uint8_t byte) { return static_cast<Op>(byte >> 4); }
constexpr uint8_t operand_of(uint8_t byte) { return byte & 0x0F; }

/* The 28-byte header in host form. */
struct Header {
  uint32_t magic;
  uint32_t label_count;
  uint32_t label_offset;
  uint32_t text_size;
  uint32_t text_offset;
  uint32_t code_size;
  uint32_t code_offset;
};

inline uint32_t read_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void write_le32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

}  // namespace pcode

#endif
