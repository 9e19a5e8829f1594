/*
** The call instruction.  Stack on entry, top last: the N arguments (first
** deepest), INTEGER N, STRING name.  On exit one slot, the result, stands
** where the first argument (or, for N = 0, the count) was.
*/
#include "vm/dispatch.h"

#include <array>
#include <utility>

#include "vm/ascii.h"
#include "vm/interpreter.h"

using vm::SP;
using vm::stack;

void parse_call() {
  if (!vm::stack_has(2)) return;
  std::string name = std::move(stack[SP].str);
  const int32_t argc = stack[SP - 1].ival;
  if (argc < 0 || argc > SP - 2) return vm::program_fault("call with more arguments than values on the stack");

  /* The arguments move into the array; the slots below the count are the result's. */
  std::array<t_Value, kMaxArgs + 1> args;
  const int32_t first = SP - 1 - argc;
  const bool fits = argc <= kMaxArgs && name.size() <= kMaxNameLength;
  if (fits)
    for (int32_t i = 0; i < argc; ++i) args[size_t(i)] = std::move(stack[first + i]);
  for (int32_t slot = first; slot <= SP; ++slot) std::string().swap(stack[slot].str);
  SP = first;

  /* Template identifiers are case-insensitive. */
  for (char& c : name) c = ascii_lower(c);

  const Builtin fn = fits ? find_builtin(name) : nullptr;
  stack[SP] = fn ? fn(args.data()) : t_Value::NotSet();
  /* The argument texts are released with the array. */
}
