/*
** Script values: constructors, page forms and the readings of texts as
** numbers.
*/
#include "vm/value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "cgi/page.h"

t_Value t_Value::Bool(bool b) {
  t_Value v;
  v.type = Kind::Bool;
  v.ival = b ? 1 : 0;
  return v;
}

t_Value t_Value::Integer(int32_t i) {
  t_Value v;
  v.type = Kind::Integer;
  v.ival = i;
  return v;
}

t_Value t_Value::Float(float f) {
  t_Value v;
  v.type = Kind::Float;
  v.fval = f;
  return v;
}

t_Value t_Value::String(std::string_view s) {
  t_Value v;
  v.type = Kind::String;
  v.str.assign(s);
  return v;
}

t_Value t_Value::Time(Kind kind, int64_t t) {
  t_Value v;
  v.type = kind;
  v.tval = t;
  return v;
}

const char* kind_name(Kind k) {
  static const char* const kNames[] = {"BOOL", "INTEGER", "FLOAT",    "STRING", "TIME",
                                       "DATE", "TIMESTAMP", "NOTSET", "UNKNOWN"};
  const auto i = static_cast<int32_t>(k);
  // Codes outside 0..8 give "" instead of indexing past the table.
  return (i >= 0 && i <= 8) ? kNames[i] : "";
}

namespace {

/* Two decimals as "%.2f" rounds them, then the decimal comma. */
std::string float_text(float f) {
  // The first snprintf only measures; the buffer gets one extra byte for the terminator snprintf
  // writes, then shrinks to n, e.g. 3.14159f gives "3.14", then "3,14".
  const int n = std::snprintf(nullptr, 0, "%.2f", double(f));
  std::string s(size_t(n) + 1, '\0');
  std::snprintf(s.data(), s.size(), "%.2f", double(f));
  s.resize(size_t(n));
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

// Fixed test for space and tab through carriage return, independent of the C locale.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Returns empty text when localtime_r cannot break the instant down; strftime returns 0 when the
// result would not fit in 64 bytes, so an overlong format also yields "".
std::string local_time_text(int64_t t, const char* format) {
  const time_t tt = static_cast<time_t>(t);
  struct tm tm;
  if (!localtime_r(&tt, &tm)) return std::string();
  char buf[64];
  const size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

// The result of mktime is passed through unchanged, including its -1 on failure; out-of-range
// fields are normalised, e.g. month 13 of 2023 becomes January 2024.
int64_t local_instant(int year, int month, int day, int hour, int minute, int second, int isdst) {
  struct tm tm = {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = isdst;
  return static_cast<int64_t>(mktime(&tm));
}

std::string value_text(const t_Value& v) {
  switch (v.type) {
    case Kind::Integer: return std::to_string(v.ival);
    case Kind::Float: return float_text(v.fval);
    case Kind::String: return v.str;
    case Kind::Time: return local_time_text(v.tval, "%H:%M");
    case Kind::Date: return local_time_text(v.tval, "%d.%m.%Y");
    case Kind::Timestamp: return local_time_text(v.tval, "%d.%m.%Y %H:%M");
    default: return std::string();
  }
}

void print_value(const t_Value& v) {
  switch (v.type) {
    // INTEGER and STRING go straight to the page without building a temporary text.
    case Kind::Integer: cgiOut.write_int(v.ival); break;
    case Kind::String: cgiOut.write(v.str); break;
    default: cgiOut.write(value_text(v)); break;
  }
}

double read_decimal(std::string_view text, bool comma_aware) {
  size_t i = 0;
  const size_t n = text.size();
  auto point = [&](size_t k) { return k < n && (text[k] == '.' || (comma_aware && text[k] == ',')); };
  while (i < n && is_space(text[i])) ++i;
  std::string number;
  // The copy in number holds only the accepted characters, with any comma already turned into '.',
  // so strtod sees a plain C-style number.
  if (i < n && (text[i] == '+' || text[i] == '-')) number += text[i++];
  size_t digits = 0;
  while (i < n && is_digit(text[i])) number += text[i++], ++digits;
  if (point(i)) {
    number += '.';
    ++i;
    while (i < n && is_digit(text[i])) number += text[i++], ++digits;
  }
  // Digits on either side of the point count, so ".5" reads 0.5 while "-." or "abc" read 0.
  if (digits == 0) return 0;
  /* An exponent counts only when digits follow it. */
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
    // Without a digit after "e" or its sign the exponent is left out, so "2e+" reads 2.
    if (j < n && is_digit(text[j])) {
      number.append(text.substr(i, j - i));
      while (j < n && is_digit(text[j])) number += text[j++];
    }
  }
  return std::strtod(number.c_str(), nullptr);
}

int32_t read_integer(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && is_space(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint32_t value = 0;
  while (i < n && is_digit(text[i])) value = value * 10 + uint32_t(text[i++] - '0');
  // Negation happens in unsigned arithmetic, so "-2147483648" yields INT32_MIN and "4294967297"
  // wraps to 1.
  return static_cast<int32_t>(negative ? 0u - value : value);
}
