/*
** The shop dialect's NUM and UPPER for PostgreSQL.
**
** NUM(x) reads the number a text begins with, after leading white space:
** an optional sign, digits with an optional decimal point, an optional
** exponent; a text that does not begin with a number gives 0, NULL stays
** NULL.  So NUM('12') = 12, NUM(' 3.5') = 3.5, NUM('7 pieces') = 7 and
** NUM('abc') = 0, as the SQLite backend's NUM does.  Numbers pass through
** unchanged (one overload per number type, so that NUM of an integer
** column stays an integer).  They are IMMUTABLE SQL functions: the planner
** inlines them, and an index may be built on NUM(INDEX).
**
** UPPER of a VARCHAR maps what the program's own upper-casing maps: a-z
** and the umlauts a, o, u (chr 228, 246, 252), nothing else, whatever the
** server's locale.  It is an overload for VARCHAR (an exact match wins
** over the built-in upper(text)); the search form casts its columns to
** VARCHAR to reach it.
**
** The whole is one DO block, so that it runs through Backend::execute (one
** statement per call).  The dialect translator passes it unchanged: it
** holds no "?" (the patterns say {0,1}) and no INDEX or GROUP.
*/
#include "db/pg/pg_schema.h"

namespace {

constexpr const char* kSupportSql =
    "DO $quarn$\n"
    "BEGIN\n"
    "  CREATE OR REPLACE FUNCTION num(text) RETURNS numeric\n"
    "    LANGUAGE sql IMMUTABLE PARALLEL SAFE\n"
    "    AS $f$ SELECT CASE WHEN $1 IS NULL THEN NULL ELSE coalesce(substring($1 from\n"
    "      '^[[:space:]]*([+-]{0,1}([0-9]+[.]{0,1}[0-9]*|[.][0-9]+)([eE][+-]{0,1}[0-9]{1,4}){0,1})')::numeric, 0)\n"
    "      END $f$;\n"
    "  CREATE OR REPLACE FUNCTION num(numeric) RETURNS numeric\n"
    "    LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$ SELECT $1 $f$;\n"
    "  CREATE OR REPLACE FUNCTION num(integer) RETURNS integer\n"
    "    LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$ SELECT $1 $f$;\n"
    "  CREATE OR REPLACE FUNCTION num(bigint) RETURNS bigint\n"
    "    LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$ SELECT $1 $f$;\n"
    "  CREATE OR REPLACE FUNCTION num(double precision) RETURNS double precision\n"
    "    LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$ SELECT $1 $f$;\n"
    "  CREATE OR REPLACE FUNCTION upper(character varying) RETURNS character varying\n"
    "    LANGUAGE sql IMMUTABLE PARALLEL SAFE\n"
    "    AS $f$ SELECT translate($1, 'abcdefghijklmnopqrstuvwxyz' || chr(228) || chr(246) || chr(252),\n"
    "      'ABCDEFGHIJKLMNOPQRSTUVWXYZ' || chr(196) || chr(214) || chr(220)) $f$;\n"
    "END\n"
    "$quarn$";

}  // namespace

const char* pg_support_sql() { return kSupportSql; }
