/*
** An assembler for the p-code listing format of vm/disasm.h, so that tests
** can write expected programs as listings.
**
**   labels 3                  label count; must come before anything else
**   L0:                       places label 0 at the next instruction
**   push.i 5 ; print          several instructions on one line, " ; " between
**   push.s "a\n"              escapes \n \t \r \" \\ \xHH
**   push.f 1.5                rounded to single precision
**   jz L1   jmp L0   jnz L2
**   call print pop exit  OP_PLUS ...  loop.init ...
**   const 7                   a constant that no instruction uses
**
** Indentation and blank lines are free; "#" starts a comment outside a
** string.  The text segment is rebuilt from the push.s strings in the order
** they appear; labels that are never placed get the entry 0.  Constants are
** encoded as the compiler encodes them, by an encoder of its own here.
*/
#ifndef QUARN_TESTS_SUPPORT_PCODE_ASM_H
#define QUARN_TESTS_SUPPORT_PCODE_ASM_H

#include <cstdint>
#include <string_view>
#include <vector>

#include "vm/disasm.h"

namespace pcode {

/* Throws std::runtime_error naming the offending line on bad input. */
Program assemble(std::string_view listing);

/* The constant encoding of v (0 <= v <= 0x7FFFFFFF): pfx bytes, then ldc. */
std::vector<uint8_t> encode_constant(uint32_t v);

}  // namespace pcode

#endif
