/*
** Dates, times and formatting: the version and language of the library,
** the current date and time (numbers, German names, time values), texts
** read as DATE, TIME and TIMESTAMP, and values formatted for links and
** prices.
**
** Instants are 64-bit counts of seconds, so that the TIME values (which
** fall on 31 December 1899) and two-digit years (1900 + yy) fit.  Dates and
** times read from text are broken down in local time and converted with
** mktime, which carries impossible fields over (31.02.1999 is 3 March).
*/
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "builtins/builtins.h"
#include "builtins/format.h"
#include "cgi/cgi.h"
#include "cgi/errors.h"

namespace {

/* The current instant broken down in local time. */
std::tm now_local() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm;
}

/* The leading decimal digits of text as a number (0 when it has none). */
int leading_digits(std::string_view text) {
  int n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
  }
  return n;
}

/* Characters from (1-based) of the given count, as far as text reaches. */
std::string_view field(std::string_view text, size_t from, size_t count) {
  if (from - 1 >= text.size()) return std::string_view();
  return text.substr(from - 1, count);
}

/* A date pattern and where its day, month and year stand (1-based, inclusive). */
struct DateForm {
  std::string_view pattern;
  size_t day_from, day_to, month_from, month_to, year_from, year_to;
};

constexpr DateForm kDateForms[] = {
    {"d.d.dd", 1, 1, 3, 3, 5, 6},        {"d.d.dddd", 1, 1, 3, 3, 5, 8},
    {"d.dd.dd", 1, 1, 3, 4, 6, 7},       {"d.dd.dddd", 1, 1, 3, 4, 6, 9},
    {"dd.d.dd", 1, 2, 4, 4, 6, 7},       {"dd.d.dddd", 1, 2, 4, 4, 6, 9},
    {"dd.dd.dd", 1, 2, 4, 5, 7, 8},      {"dd.dd.dddd", 1, 2, 4, 5, 7, 10},
    {"dddddddd", 7, 8, 5, 6, 1, 4},
};

int digits_at(std::string_view text, size_t from, size_t to) { return leading_digits(field(text, from, to - from + 1)); }

}  // namespace

/* %%version: the version of the template library; arguments are ignored. */
t_Value base_version(const t_Value*) { return t_Value::String("1.0"); }

/* %%language: the language of the shop's texts, "D"; arguments are ignored. */
t_Value base_language(const t_Value*) { return t_Value::String("D"); }

/* %%year: the current year (four digits); arguments are ignored. */
t_Value base_year(const t_Value*) { return t_Value::Integer(now_local().tm_year + 1900); }

/* %%month: the current month counted from 0 (January 0, December 11); arguments are ignored. */
t_Value base_month(const t_Value*) { return t_Value::Integer(now_local().tm_mon); }

/* %%day: the current day of the month, 1-31; arguments are ignored. */
t_Value base_day(const t_Value*) { return t_Value::Integer(now_local().tm_mday); }

/* %%weekday: the German name of today's weekday; arguments are ignored. */
t_Value base_weekday(const t_Value*) { return t_Value::String(GermanWeekdayName(now_local().tm_wday)); }

/* %%monthname: the German name of the current month; arguments are ignored. */
t_Value base_monthname(const t_Value*) { return t_Value::String(GermanMonthName(now_local().tm_mon)); }

/* %%date, %%time, %%timestamp: the current instant as that kind; arguments are ignored. */
t_Value base_date(const t_Value*) { return t_Value::Time(Kind::Date, static_cast<int64_t>(std::time(nullptr))); }
t_Value base_time(const t_Value*) { return t_Value::Time(Kind::Time, static_cast<int64_t>(std::time(nullptr))); }
t_Value base_timestamp(const t_Value*) {
  return t_Value::Time(Kind::Timestamp, static_cast<int64_t>(std::time(nullptr)));
}

/* %%lastref: the referring page (HTTP_REFERER), "" when the request named none; arguments are ignored. */
t_Value base_lastref(const t_Value*) { return t_Value::String(cgiReferer); }

/* %%username: the user the web server authenticated (REMOTE_USER), "" when none; arguments are ignored. */
t_Value base_username(const t_Value*) { return t_Value::String(cgiRemoteUser); }

/*
** %%todate[text]: a DATE at local midnight (standard time) of the date the
** text writes in one of the forms 24.12.1999, 1.2.99 (two-digit years are
** 19yy) or 19991224.  A text in no such form gives NOTSET silently; an
** argument that is not a STRING is reported and gives NOTSET.
*/
t_Value base_todate(const t_Value* args) {
  if (args[0].type != Kind::String) {
    RuntimeError1("%%todate[PARAMETER] - PARAMETER must be STRING");
    return t_Value::NotSet();
  }
  const std::string_view text = args[0].str;
  for (const DateForm& f : kDateForms) {
    if (!IsOfForm(text, f.pattern)) continue;
    const int day = digits_at(text, f.day_from, f.day_to);
    const int month = digits_at(text, f.month_from, f.month_to);
    int year = digits_at(text, f.year_from, f.year_to);
    if (f.year_to - f.year_from == 1) year += 1900;
    return t_Value::Time(Kind::Date, local_instant(year, month, day, 0, 0, 0, 0));
  }
  return t_Value::NotSet();
}

/*
** %%totime[text]: a TIME of the hour and minute written as 14:30 or 7:05,
** on 31 December 1899 (standard time); out-of-range numbers are carried
** over.  Any other text gives NOTSET silently; an argument that is not a
** STRING is reported and gives NOTSET.  Nothing is written to the page.
*/
t_Value base_totime(const t_Value* args) {
  if (args[0].type != Kind::String) {
    RuntimeError1("%%totime[PARAMETER] - PARAMETER must be STRING");
    return t_Value::NotSet();
  }
  const std::string_view text = args[0].str;
  int hour, minute;
  if (IsOfForm(text, "dd:dd")) {
    hour = digits_at(text, 1, 2);
    minute = digits_at(text, 4, 5);
  } else if (IsOfForm(text, "d:dd")) {
    hour = digits_at(text, 1, 1);
    minute = digits_at(text, 3, 4);
  } else {
    return t_Value::NotSet();
  }
  /* Day 0 of January 1900 carries over to 31 December 1899. */
  return t_Value::Time(Kind::Time, local_instant(1900, 1, 0, hour, minute, 0, 0));
}

/*
** %%totimestamp[text]: a TIMESTAMP of the local time written as
** YYYYMMDDHHMMSS, the form the shop stores; the hour is taken as written
** and the zone rules decide whether daylight saving time applies, so a
** stored timestamp reads back as the same instant.  Each field is read
** from its leading digits (0 when it has none or lies beyond the end of the
** text) and out-of-range values are carried over; characters after the
** fourteenth are ignored.  An argument that is not a STRING is reported and
** gives NOTSET.
*/
t_Value base_totimestamp(const t_Value* args) {
  if (args[0].type != Kind::String) {
    RuntimeError1("%%totimestamp[PARAMETER] - PARAMETER must be STRING");
    return t_Value::NotSet();
  }
  const std::string_view text = args[0].str;
  const int year = digits_at(text, 1, 4);
  const int month = digits_at(text, 5, 6);
  const int day = digits_at(text, 7, 8);
  const int hour = digits_at(text, 9, 10);
  const int minute = digits_at(text, 11, 12);
  const int second = digits_at(text, 13, 14);
  return t_Value::Time(Kind::Timestamp, local_instant(year, month, day, hour, minute, second, -1));
}

/*
** %%tohref[text]: the text encoded for a link (bytes below "0" and above
** 0x7F as %XY), at whatever length that needs.  An argument that is not a
** STRING is reported and gives NOTSET.
*/
t_Value base_tohref(const t_Value* args) {
  if (args[0].type != Kind::String) {
    RuntimeError1("%%tohref[PARAMETER] - PARAMETER must be STRING");
    return t_Value::NotSet();
  }
  return t_Value::String(String2HREF(args[0].str));
}

/*
** %%tohtml[value]: the value's page form with & < > " ' written as
** character references, so that a text from a visitor or from the
** database shows as it is and can stand in an element or in a quoted
** attribute without ending it.  Any kind is taken (no value gives "").
*/
t_Value base_tohtml(const t_Value* args) {
  std::string text = html_escape(value_text(args[0]));
  for (size_t at = text.find('\''); at != std::string::npos; at = text.find('\'', at + 5)) text.replace(at, 1, "&#39;");
  return t_Value::String(std::move(text));
}

/*
** %%toprice[amount]: the amount as price text (1.234,50).  A FLOAT or
** INTEGER gives the price text of its value; a STRING is taken as written
** with a decimal point, its decimals cut (not rounded) or filled to two,
** however long it is.  Any other kind (BOOL included) is reported and
** gives NOTSET.
*/
t_Value base_toprice(const t_Value* args) {
  const t_Value& a = args[0];
  switch (a.type) {
    case Kind::Float: return t_Value::String(price_text(static_cast<double>(a.fval)));
    case Kind::Integer: return t_Value::String(price_text_of(std::to_string(static_cast<long>(a.ival))));
    case Kind::String: return t_Value::String(price_text_of(a.str));
    default:
      RuntimeError1("%%toprice[PARAMETER] - PARAMETER must be STRING/FLOAT/INTEGER");
      return t_Value::NotSet();
  }
}
