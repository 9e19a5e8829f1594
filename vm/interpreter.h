/*
** The instruction interpreter: a stack machine over one loaded p-code
** program.  One program runs per process, so its state is process-wide.
**
** Registers: PC (index of the instruction being executed; negative ends the
** run), _accu (the constant being assembled by pfx) and accu (the current
** constant, completed by ldc).  Values live on a fixed stack of 1000 slots;
** SP is the top slot and slot 0 is never pushed to.
**
** A loop keeps three slots on top of the stack while its body runs:
** limit (SP-2), step (SP-1) and counter (SP), in their ival fields.  The
** body leaves the stack as it found it, so the frame is on top whenever a
** loop sub-operation runs.
**
** The program comes from a file on disk and is not trusted: a jump to a
** label that does not exist, a text offset outside the text segment, a
** stack that would overflow or underflow, or running off the end of the
** code ends the page with a runtime error instead of touching memory
** outside the program.
*/
#ifndef QUARN_VM_INTERPRETER_H
#define QUARN_VM_INTERPRETER_H

#include <cstdint>
#include <string>
#include <vector>

#include "vm/value.h"

namespace vm {

inline constexpr int32_t kStackSize = 1000;

extern t_Value stack[kStackSize];
extern int32_t SP;
extern int32_t PC;
extern uint32_t _accu;
extern uint32_t accu;
extern int32_t last_for_value;

/* The loaded program (filled by the loader). */
extern std::vector<uint32_t> label_tbl;
extern std::string seg_text;
extern std::vector<uint8_t> seg_exec;

/* Empties the value stack and clears the registers, for a new request. */
void reset_machine();

/* Runs the loaded program from its first instruction to exit. */
void run_program();

/* Executes one instruction at PC. */
void parse_opcode(uint8_t byte);

/* Ends the run with a runtime error in the page (bad program, stack misuse). */
void program_fault(const char* what);

/* Stack access for the dispatcher: false (after reporting) if it would over- or underflow. */
bool stack_has(int32_t values);
bool stack_room(int32_t values);

}  // namespace vm

#endif
