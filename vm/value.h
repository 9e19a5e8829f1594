/*
** Script values.
**
** t_Value is the one value record of the template language: every slot of
** the value stack, every builtin argument and every builtin result is one.
** The kind code decides which payload field means something; the others
** are left as they happen to be and nobody may rely on them.
**
** Texts are owned: a STRING value owns its bytes (std::string), so whoever
** holds the value releases them exactly once, when the value goes away.
** Builtins receive their arguments borrowed (const) and return new values.
*/
#ifndef QUARN_VM_VALUE_H
#define QUARN_VM_VALUE_H

#include <cstdint>
#include <string>
#include <string_view>

/*
** Kind codes.  The names are what operator messages print.  Codes above
** Unknown can appear (a push with an unused operand) and have no name.
*/
enum class Kind : int32_t {
  Bool = 0,
  Integer = 1,
  Float = 2,
  String = 3,
  Time = 4,
  Date = 5,
  Timestamp = 6,
  NotSet = 7,
  Unknown = 8,
};

struct t_Value {
  Kind type = Kind::NotSet;
  std::string str;   /* STRING */
  int32_t ival = 0;  /* INTEGER, BOOL (0/1), loop counters */
  float fval = 0;    /* FLOAT, single precision */
  int64_t tval = 0;  /* TIME, DATE, TIMESTAMP: seconds since 1970 UTC, shown in local time */

  static t_Value Bool(bool b);
  static t_Value Integer(int32_t i);
  static t_Value Float(float f);
  static t_Value String(std::string_view s);
  static t_Value Time(Kind kind, int64_t t);
  static t_Value NotSet() { return t_Value(); }
};

/* Name of a kind for messages ("" for codes above Unknown). */
const char* kind_name(Kind k);

/*
** The page form of a value: INTEGER in decimal; FLOAT with two decimals and
** a decimal comma; STRING as it is; TIME "%H:%M", DATE "%d.%m.%Y",
** TIMESTAMP "%d.%m.%Y %H:%M" in local time; everything else nothing.
*/
std::string value_text(const t_Value& v);

/* Writes the page form of v to the page. */
void print_value(const t_Value& v);

/*
** Local wall-clock time.  local_time_text: an instant in a strftime format
** ("" when the system cannot break it down); 64-bit, so instants before
** 1901 work too.  local_instant: the instant of a local time (month 1-12);
** fields outside their ranges carry over as mktime does; isdst 0 reads the
** time as standard time, -1 lets the zone's rules decide.
*/
std::string local_time_text(int64_t t, const char* format);
int64_t local_instant(int year, int month, int day, int hour, int minute, int second, int isdst);

/*
** Readings of a text as a number.
**
** read_decimal: the longest leading part that is a decimal number (white
** space, sign, digits with at most one point, exponent), in double
** precision; 0 when there is none.  With comma_aware every "," counts as a
** decimal point, otherwise a comma ends the number.
**
** read_integer: the leading decimal integer (white space, sign, digits);
** 2.7 and 2,7 read as 2.  Wraps modulo 2^32 like all integer arithmetic.
*/
double read_decimal(std::string_view text, bool comma_aware);
int32_t read_integer(std::string_view text);

#endif
