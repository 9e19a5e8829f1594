/*
** Dates, times and formatting: %%version.
*/
#include "builtins/builtins.h"

/* %%version: the version of the template library. */
t_Value base_version(const t_Value*) { return t_Value::String("1.0"); }
