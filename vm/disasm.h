/*
** Reading a p-code image back into its three segments, and a listing of it.
**
** The listing is the house format for looking at p-code: the test suites
** write their expected programs in it and the disassembler prints actual
** programs in it, so a mismatch shows up as a readable diff.
**
**   labels 2              number of labels in the file (first line)
**   L0:                   label 0 is placed here
**   push.s "text"         string constant; escapes \n \t \r \" \\ \xHH
**   push.i 42             integer constant
**   push.f 1.5            float constant (shortest text that round-trips)
**   jz L1                 jumps name their label
**   OP_PLUS               operators by their mnemonic
**   loop.init             loop sub-operations by name
**
** One instruction per line.  Constants are shown with the instruction that
** uses them; pfx/ldc bytes never appear on their own line unless the code
** holds a constant that no instruction uses.
*/
#ifndef QUARN_VM_DISASM_H
#define QUARN_VM_DISASM_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pcode {

struct Program {
  std::vector<uint32_t> labels; /* code address of each label */
  std::string text;             /* text segment, NULs included */
  std::vector<uint8_t> code;    /* code segment */
};

/*
** Splits a whole p-code file image into its segments.  Returns false and
** sets *why (when given) if the image is not a p-code file: wrong magic,
** header offsets or sizes that disagree with each other or with the image
** size.  Never reads outside the image.
*/
bool parse_image(std::string_view image, Program& out, std::string* why = nullptr);

/* Builds the file image of a program (header, labels, text, code). */
std::string build_image(const Program& p);

/* The listing of a program in the format described above. */
std::string disassemble(const Program& p);

/* Name of a loop sub-operation (1-15) or operator (1-15); "?" otherwise. */
const char* loop_name(unsigned sub);
const char* operator_name(unsigned op);

}  // namespace pcode

#endif
