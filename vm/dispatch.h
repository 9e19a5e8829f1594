/*
** Calls from templates to builtins.
**
** A template names a function; the call instruction finds it by its
** lower-case name in the table of builtins compiled into the program
** (builtins/registry.cpp).  A name that is not there gives NOTSET and no
** message, so a template may name functions that do not exist.
**
** Calling convention: a builtin receives the argument array (the
** arguments in template order, then NOTSET end markers up to its full
** size) and returns one value.  Arguments are borrowed: read them during
** the call, never keep them.
*/
#ifndef QUARN_VM_DISPATCH_H
#define QUARN_VM_DISPATCH_H

#include <string_view>

#include "vm/value.h"

/* At most this many arguments reach a builtin; entry kMaxArgs is always NOTSET. */
inline constexpr int kMaxArgs = 15;
/* Longest function name looked up. */
inline constexpr size_t kMaxNameLength = 255;

using Builtin = t_Value (*)(const t_Value* args);

/* The builtin of that exact (lower-case) name, or nullptr. */
Builtin find_builtin(std::string_view name);

/* True when the builtin of that (lower-case) name never changes the database. */
bool builtin_reads_only(std::string_view name);

/*
** The call instruction: pops the name and the count, moves the arguments
** into the argument array, calls the builtin and leaves its result where
** the first argument was.
*/
void parse_call();

#endif
