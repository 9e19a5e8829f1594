/*
** What the table objects share with the statement builtins (database.cpp):
** filling a template statement's "?" placeholders with values.
*/
#ifndef QUARN_BUILTINS_TABLES_H
#define QUARN_BUILTINS_TABLES_H

#include <optional>
#include <string>
#include <string_view>

#include "vm/value.h"

/* Longest completed statement; a longer one is not run. */
inline constexpr size_t kStatementMax = 2047;

/*
** The statement with each "?" replaced, left to right, by the text of the
** next of the count values (also inside quoted literals; values beyond the
** last "?" are ignored):
**   BOOL, INTEGER  decimal              STRING     its text, quotes doubled
**   FLOAT          "%f"                 DATE       local YYYYMMDD
**   TIME           local HHMM           TIMESTAMP  local YYYYMMDDHHMM
** A "?" whose value is NOTSET or missing gets nothing, and call + " - Not
** enough parameters" is reported for it.  A completed statement longer
** than kStatementMax characters is reported (call + " - ...") and nothing
** is returned: the caller must not run it.  It is never cut, since a cut
** after quotes were doubled could end a literal early and drop the rest
** of the statement, its WHERE clause among it.
*/
std::optional<std::string> fill_placeholders(std::string_view statement, const t_Value* values, int count,
                                             std::string_view call);

#endif
