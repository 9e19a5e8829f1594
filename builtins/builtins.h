/*
** Declarations of every builtin, by family.  Each is reached from
** templates through the table in registry.cpp under its own name:
** %%eval calls base_eval, %%[T].next calls table_next.
*/
#ifndef QUARN_BUILTINS_BUILTINS_H
#define QUARN_BUILTINS_BUILTINS_H

#include "vm/value.h"

/* variables.cpp: variables and expressions */
t_Value base_eval(const t_Value* args);

/* db/sessions.cpp: session upkeep */
t_Value base_maintenance(const t_Value* args);

/* dates.cpp: dates, times and formatting */
t_Value base_version(const t_Value* args);

#endif
