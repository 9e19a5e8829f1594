/*
** Dates, times and formatting: the date, time and timestamp readings of
** texts (every date form, texts in no form, carried-over fields), the
** current date and time against the clock, German names, link and price
** texts, and the zero-padded digit fields.  Local time is Berlin; expected
** instants are worked out from the calendar and Berlin's UTC offsets
** (CET +1 h, CEST +2 h), expected texts by hand from the formatting rules.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builtins/builtins.h"
#include "builtins/format.h"
#include "cgi/cgi.h"
#include "cgi/page.h"
#include "tests/runtime/vm_run.h"
#include "vm/value.h"

namespace {

constexpr int CET = 3600, CEST = 7200;

int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

/* The instant of a Berlin wall-clock time whose offset from UTC is known. */
int64_t berlin(int y, int mo, int d, int h, int mi, int s, int offset_seconds) {
  return days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s - offset_seconds;
}

std::string alert(std::string_view message) {
  return "\n<SCRIPT LANGUAGE=\"JavaScript\">\nalert(\"Quarn Runtime Error\\n" + std::string(message) +
         "\")\n</SCRIPT>\n";
}

std::string page_of(const std::string& tmpl) { return run_template(tmpl).page; }

/* A builtin called directly with these arguments; what it wrote to the page beside. */
struct Call {
  t_Value result;
  std::string page;
};

Call call(t_Value (*fn)(const t_Value*), std::vector<t_Value> args) {
  args.resize(16);
  Call c;
  cgiOut.capture(&c.page);
  c.result = fn(args.data());
  cgiOut.flush();
  cgiOut.capture(nullptr);
  return c;
}

std::string local_format(std::time_t t, const char* format) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  return std::string(buf, std::strftime(buf, sizeof buf, format, &tm));
}

/* The names as the shop writes them, ISO 8859-1. */
const char* const kMonthNames[] = {"Januar", "Februar", "M\xE4rz",     "April",   "Mai",      "Juni",
                                   "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
const char* const kWeekdayNames[] = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                                     "Donnerstag", "Freitag", "Samstag"};

/* Local time is Berlin for these tests. */
class Dates : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::optional<std::string> saved_;
};

/* ---- %%todate ---------------------------------------------------------------------- */

struct DateCase {
  const char* text;
  const char* page;
  int64_t instant;
};

TEST_F(Dates, ToDateReadsEveryForm) {
  const std::vector<DateCase> table = {
      {"24.12.1999", "24.12.1999", berlin(1999, 12, 24, 0, 0, 0, CET)},
      {"1.2.99", "01.02.1999", berlin(1999, 2, 1, 0, 0, 0, CET)},
      {"1.2.1999", "01.02.1999", berlin(1999, 2, 1, 0, 0, 0, CET)},
      {"1.02.99", "01.02.1999", berlin(1999, 2, 1, 0, 0, 0, CET)},
      {"1.02.1999", "01.02.1999", berlin(1999, 2, 1, 0, 0, 0, CET)},
      {"01.2.99", "01.02.1999", berlin(1999, 2, 1, 0, 0, 0, CET)},
      {"01.2.1999", "01.02.1999", berlin(1999, 2, 1, 0, 0, 0, CET)},
      {"01.02.99", "01.02.1999", berlin(1999, 2, 1, 0, 0, 0, CET)},
      {"01.02.1999", "01.02.1999", berlin(1999, 2, 1, 0, 0, 0, CET)},
      {"19990201", "01.02.1999", berlin(1999, 2, 1, 0, 0, 0, CET)},
      {"20401231", "31.12.2040", berlin(2040, 12, 31, 0, 0, 0, CET)},
      /* Two-digit years are in the 1900s. */
      {"1.2.05", "01.02.1905", berlin(1905, 2, 1, 0, 0, 0, CET)},
      {"5.11.00", "05.11.1900", berlin(1900, 11, 5, 0, 0, 0, CET)},
      /* Impossible dates are carried over. */
      {"31.02.1999", "03.03.1999", berlin(1999, 3, 3, 0, 0, 0, CET)},
      {"00.01.2000", "31.12.1999", berlin(1999, 12, 31, 0, 0, 0, CET)},
      {"1.13.1999", "01.01.2000", berlin(2000, 1, 1, 0, 0, 0, CET)},
      {"0.0.00", "30.11.1899", berlin(1899, 11, 30, 0, 0, 0, CET)},
      {"19990229", "01.03.1999", berlin(1999, 3, 1, 0, 0, 0, CET)},
      /* Day 99 of month 99 of 1999: March 2007 plus 98 days; standard time all the same. */
      {"99.99.99", "07.06.2007", berlin(2007, 6, 7, 0, 0, 0, CET)},
  };
  for (const DateCase& c : table) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(page_of(std::string("%%todate[\"") + c.text + "\"]"), c.page);
    const Call r = call(base_todate, {t_Value::String(c.text)});
    EXPECT_EQ(r.result.type, Kind::Date);
    EXPECT_EQ(r.result.tval, c.instant);
    EXPECT_EQ(r.page, "");
  }
}

TEST_F(Dates, ToDateOfSummerDateIsOneInTheMorning) {
  /* Standard time midnight is 01:00 when daylight saving time is in effect. */
  const Call r = call(base_todate, {t_Value::String("1.7.99")});
  ASSERT_EQ(r.result.type, Kind::Date);
  EXPECT_EQ(r.result.tval, berlin(1999, 7, 1, 1, 0, 0, CEST));
  EXPECT_EQ(value_text(r.result), "01.07.1999");
  EXPECT_EQ(value_text(t_Value::Time(Kind::Timestamp, r.result.tval)), "01.07.1999 01:00");
}

TEST_F(Dates, ToDateOfTextInNoFormIsNotSetSilently) {
  for (const char* text : {"24-12-1999", "24.12.99x", "", "24.12.1999 ", " 24.12.1999", "1.2.9", "123.4.99",
                           "24.12.199", "24.12.19999", "1999020", "199902011", "2a.12.1999", "24,12,1999",
                           "24.12.", "d.d.dd", "+1.2.99"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(page_of(std::string("%%todate[\"") + text + "\"]"), "");
    const Call r = call(base_todate, {t_Value::String(text)});
    EXPECT_EQ(r.result.type, Kind::NotSet);
    EXPECT_EQ(r.page, "");
  }
}

/* ---- %%totime ---------------------------------------------------------------------- */

TEST_F(Dates, ToTimeReadsBothFormsOnTheLastDayOf1899) {
  const std::vector<DateCase> table = {
      {"14:30", "14:30", berlin(1899, 12, 31, 14, 30, 0, CET)},
      {"7:05", "07:05", berlin(1899, 12, 31, 7, 5, 0, CET)},
      {"09:05", "09:05", berlin(1899, 12, 31, 9, 5, 0, CET)},
      {"0:00", "00:00", berlin(1899, 12, 31, 0, 0, 0, CET)},
      {"23:59", "23:59", berlin(1899, 12, 31, 23, 59, 0, CET)},
      /* Carried over. */
      {"24:00", "00:00", berlin(1900, 1, 1, 0, 0, 0, CET)},
      {"12:75", "13:15", berlin(1899, 12, 31, 13, 15, 0, CET)},
  };
  for (const DateCase& c : table) {
    SCOPED_TRACE(c.text);
    /* Only the time reaches the page: no hour and minute written beforehand. */
    EXPECT_EQ(page_of(std::string("%%totime[\"") + c.text + "\"]|"), std::string(c.page) + "|");
    const Call r = call(base_totime, {t_Value::String(c.text)});
    EXPECT_EQ(r.result.type, Kind::Time);
    EXPECT_EQ(r.result.tval, c.instant);
    EXPECT_EQ(r.page, "");
  }
}

TEST_F(Dates, ToTimeOfTextInNoFormIsNotSetSilently) {
  for (const char* text : {"1430", "7:5", "14:3", "", "14:30 ", " 7:05", "a4:30", "14.30", "114:30", "14:30:00",
                           ":30", "dd:dd"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(page_of(std::string("%%totime[\"") + text + "\"]"), "");
    const Call r = call(base_totime, {t_Value::String(text)});
    EXPECT_EQ(r.result.type, Kind::NotSet);
    EXPECT_EQ(r.page, "");
  }
}

/* ---- %%totimestamp ----------------------------------------------------------------- */

TEST_F(Dates, ToTimestampTakesTheHourAsWritten) {
  const std::vector<DateCase> table = {
      {"19991224153000", "24.12.1999 15:30", berlin(1999, 12, 24, 15, 30, 0, CET)},
      {"20000701120000", "01.07.2000 12:00", berlin(2000, 7, 1, 12, 0, 0, CEST)},
      {"19991224153059", "24.12.1999 15:30", berlin(1999, 12, 24, 15, 30, 59, CET)},
      {"20000101000000", "01.01.2000 00:00", berlin(2000, 1, 1, 0, 0, 0, CET)},
      /* Characters after the fourteenth are ignored. */
      {"19991224153000xyz", "24.12.1999 15:30", berlin(1999, 12, 24, 15, 30, 0, CET)},
      /* Carried over. */
      {"19990231000000", "03.03.1999 00:00", berlin(1999, 3, 3, 0, 0, 0, CET)},
      {"19991231246000", "01.01.2000 01:00", berlin(2000, 1, 1, 1, 0, 0, CET)},
      /* Fields with no digits, or beyond the end, count 0 (month 0 is December before, day 0 the last day before). */
      {"1999x224153000", "24.12.1998 15:30", berlin(1998, 12, 24, 15, 30, 0, CET)},
      {"1999122", "02.12.1999 00:00", berlin(1999, 12, 2, 0, 0, 0, CET)},
      {"199912", "30.11.1999 00:00", berlin(1999, 11, 30, 0, 0, 0, CET)},
      {"1999", "30.11.1998 00:00", berlin(1998, 11, 30, 0, 0, 0, CET)},
      {"199912241", "24.12.1999 01:00", berlin(1999, 12, 24, 1, 0, 0, CET)},
  };
  for (const DateCase& c : table) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(page_of(std::string("%%totimestamp[\"") + c.text + "\"]"), c.page);
    const Call r = call(base_totimestamp, {t_Value::String(c.text)});
    EXPECT_EQ(r.result.type, Kind::Timestamp);
    EXPECT_EQ(r.result.tval, c.instant);
    EXPECT_EQ(r.page, "");
  }
}

TEST_F(Dates, ToTimestampReadsBackWhatTheShopWrote) {
  /* Timestamps are stored as local YYYYMMDDHHMMSS; reading one back gives the same instant. */
  std::vector<int64_t> instants = {
      berlin(1999, 12, 24, 15, 30, 0, CET),  berlin(2000, 7, 1, 12, 0, 0, CEST),
      berlin(2021, 3, 28, 1, 59, 59, CET),   berlin(2021, 3, 28, 3, 0, 0, CEST),
      berlin(2021, 10, 31, 1, 59, 59, CEST), berlin(2021, 10, 31, 3, 0, 0, CET),
      berlin(2040, 8, 15, 23, 59, 59, CEST),
  };
  for (const int64_t t : instants) {
    const std::string stored = local_format(static_cast<std::time_t>(t), "%Y%m%d%H%M%S");
    SCOPED_TRACE(stored);
    const Call r = call(base_totimestamp, {t_Value::String(stored)});
    EXPECT_EQ(r.result.type, Kind::Timestamp);
    EXPECT_EQ(r.result.tval, t);
  }
}

/* ---- wrong kinds ------------------------------------------------------------------- */

TEST_F(Dates, WrongArgumentKindsAreReported) {
  const struct {
    const char* tmpl;
    const char* message;
  } table[] = {
      {"%%todate[5]", "%%todate[PARAMETER] - PARAMETER must be STRING"},
      {"%%todate[1.5]", "%%todate[PARAMETER] - PARAMETER must be STRING"},
      {"%%todate[%%date]", "%%todate[PARAMETER] - PARAMETER must be STRING"},
      {"%%todate\n", "%%todate[PARAMETER] - PARAMETER must be STRING"},
      {"%%totime[1430]", "%%totime[PARAMETER] - PARAMETER must be STRING"},
      {"%%totime[%%time]", "%%totime[PARAMETER] - PARAMETER must be STRING"},
      {"%%totimestamp[1999]", "%%totimestamp[PARAMETER] - PARAMETER must be STRING"},
      {"%%totimestamp\n", "%%totimestamp[PARAMETER] - PARAMETER must be STRING"},
      {"%%tohref[5]", "%%tohref[PARAMETER] - PARAMETER must be STRING"},
      {"%%tohref[%%nosuchfunction]", "%%tohref[PARAMETER] - PARAMETER must be STRING"},
      {"%%toprice[%%date]", "%%toprice[PARAMETER] - PARAMETER must be STRING/FLOAT/INTEGER"},
      {"%%toprice[%%timestamp]", "%%toprice[PARAMETER] - PARAMETER must be STRING/FLOAT/INTEGER"},
      {"%%toprice\n", "%%toprice[PARAMETER] - PARAMETER must be STRING/FLOAT/INTEGER"},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.tmpl);
    std::string want = alert(c.message);
    if (std::string_view(c.tmpl).back() == '\n') want += "\n";
    EXPECT_EQ(page_of(c.tmpl), want);
  }
  /* The result is NOTSET. */
  for (auto fn : {base_todate, base_totime, base_totimestamp, base_tohref, base_toprice}) {
    const Call r = call(fn, {t_Value::Time(Kind::Date, 0)});
    EXPECT_EQ(r.result.type, Kind::NotSet);
    EXPECT_NE(r.page, "");
  }
  /* A BOOL is no INTEGER to %%toprice. */
  const Call r = call(base_toprice, {t_Value::Bool(true)});
  EXPECT_EQ(r.result.type, Kind::NotSet);
  EXPECT_EQ(r.page, alert("%%toprice[PARAMETER] - PARAMETER must be STRING/FLOAT/INTEGER"));
}

TEST_F(Dates, ArgumentsBeyondTheFirstAreIgnored) {
  EXPECT_EQ(page_of("%%todate[\"1.2.99\", 5]|%%totime[\"7:05\", \"x\"]|%%totimestamp[\"19991224153000\", 1]|"
                    "%%tohref[\"a b\", 3]|%%toprice[5, \"x\"]|%%version[1]|%%language[1]"),
            "01.02.1999|07:05|24.12.1999 15:30|a%20b|5,00|1.0|D");
}

/* ---- the current date and time ------------------------------------------------------ */

std::string clock_page(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return std::to_string(tm.tm_year + 1900) + "|" + std::to_string(tm.tm_mon) + "|" + std::to_string(tm.tm_mday) +
         "|" + kWeekdayNames[tm.tm_wday] + "|" + kMonthNames[tm.tm_mon] + "|" + local_format(t, "%d.%m.%Y") + "|" +
         local_format(t, "%H:%M") + "|" + local_format(t, "%d.%m.%Y %H:%M") + "|";
}

TEST_F(Dates, CurrentDateAndTimeFollowTheClock) {
  const std::time_t before = std::time(nullptr);
  const std::string page =
      page_of("%%year|%%month|%%day|%%weekday|%%monthname|%%date|%%time|%%timestamp|");
  const std::time_t after = std::time(nullptr);
  /* The minute may tick between the readings. */
  EXPECT_TRUE(page == clock_page(before) || page == clock_page(after))
      << page << "\nbefore: " << clock_page(before) << "\nafter: " << clock_page(after);
}

TEST_F(Dates, CurrentInstantKinds) {
  const struct {
    t_Value (*fn)(const t_Value*);
    Kind kind;
  } table[] = {{base_date, Kind::Date}, {base_time, Kind::Time}, {base_timestamp, Kind::Timestamp}};
  for (const auto& c : table) {
    const int64_t before = std::time(nullptr);
    const Call r = call(c.fn, {});
    const int64_t after = std::time(nullptr);
    EXPECT_EQ(r.result.type, c.kind);
    EXPECT_GE(r.result.tval, before);
    EXPECT_LE(r.result.tval, after);
  }
}

TEST(DateNames, MonthsAndWeekdaysInGerman) {
  for (int m = 0; m < 12; ++m) EXPECT_EQ(GermanMonthName(m), kMonthNames[m]) << m;
  for (int d = 0; d < 7; ++d) EXPECT_EQ(GermanWeekdayName(d), kWeekdayNames[d]) << d;
  EXPECT_EQ(GermanMonthName(2), "M\xE4rz");
  for (int bad : {-1, 12, 100}) EXPECT_EQ(GermanMonthName(bad), "") << bad;
  for (int bad : {-1, 7}) EXPECT_EQ(GermanWeekdayName(bad), "") << bad;
}

/* ---- constants and request values --------------------------------------------------- */

TEST(DateRequestValues, VersionLanguageRefererUser) {
  const std::string referer = cgiReferer, user = cgiRemoteUser;
  cgiReferer = "http://elsewhere.example/page?x=1";
  cgiRemoteUser = "m\xFCller";
  EXPECT_EQ(page_of("%%version|%%language|%%lastref|%%username|"),
            "1.0|D|http://elsewhere.example/page?x=1|m\xFCller|");
  cgiReferer.clear();
  cgiRemoteUser.clear();
  EXPECT_EQ(page_of("%%lastref|%%username|"), "||");
  cgiReferer = referer;
  cgiRemoteUser = user;
}

/* ---- %%tohref and %%toprice -------------------------------------------------------- */

TEST(DateFormatting, ToHref) {
  const struct {
    const char* text;
    const char* want;
  } table[] = {
      {"a b", "a%20b"},
      {"x=1&y=2", "x=1%26y=2"},
      {"/\xE4", "%2F%E4"},
      {"A-Z.~", "A%2DZ%2E~"},
      {"09:;<=>?@[\\]^_`{|}", "09:;<=>?@[\\]^_`{|}"},
      {"", ""},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(page_of(std::string("%%tohref[\"") + c.text + "\"]"), c.want);
  }
  /* Far beyond any working buffer, whole. */
  std::string want;
  for (int i = 0; i < 1000; ++i) want += "%E4";
  const Call r = call(base_tohref, {t_Value::String(std::string(1000, '\xE4'))});
  EXPECT_EQ(r.result.type, Kind::String);
  EXPECT_EQ(r.result.str, want);
}

TEST(DateFormatting, ToPrice) {
  const struct {
    const char* arg;
    const char* want;
  } table[] = {
      /* FLOAT */
      {"1234.5", "1.234,50"},
      {"-1234.5", "-1.234,50"},
      {"-123.45", "-123,45"},
      {"0.5", "0,50"},
      {"23.1884", "23,19"},
      {"1288.818", "1.288,82"},
      {"1000000.0", "1.000.000,00"},
      {"2.005", "2,01"},   /* held as 2.00500011 */
      {"1.005", "1,00"},   /* held as 1.00499999 */
      {"123456789.0", "123.456.792,00"},  /* nearest single-precision value */
      {"0.0", "0,00"},
      /* INTEGER */
      {"1000000", "1.000.000,00"},
      {"0", "0,00"},
      {"-7", "-7,00"},
      {"100", "100,00"},
      {"1234", "1.234,00"},
      {"-123456", "-123.456,00"},
      {"2147483647", "2.147.483.647,00"},
      /* STRING: as written, decimals cut or filled */
      {"\"12.3456\"", "12,34"},
      {"\"1234.5\"", "1.234,50"},
      {"\"1234\"", "1.234,00"},
      {"\"1234.\"", "1.234,00"},
      {"\"12.3\"", "12,30"},
      {"\"-1234567.891\"", "-1.234.567,89"},
      {"\"999.999\"", "999,99"},
      {"\"\"", ",00"},
      {"\"-\"", "-,00"},
      {"\"abcd\"", "a.bcd,00"},
      {"\"1.2.3\"", "1,2,"},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.arg);
    EXPECT_EQ(page_of(std::string("%%toprice[") + c.arg + "]"), c.want);
  }
  /* A text far longer than any working buffer is formatted whole. */
  std::string want;
  for (int i = 0; i < 100; ++i) want += (i ? ".999" : "999");
  want += ",99";
  const Call r = call(base_toprice, {t_Value::String(std::string(300, '9') + ".999")});
  EXPECT_EQ(r.result.type, Kind::String);
  EXPECT_EQ(r.result.str, want);
}

/* ---- shared helpers ---------------------------------------------------------------- */

TEST(FormatHelpers, PriceText) {
  const struct {
    double amount;
    const char* want;
  } table[] = {
      {0.5, "0,50"},         {23.1884, "23,19"},   {1288.818, "1.288,82"}, {1000000, "1.000.000,00"},
      {-123.45, "-123,45"},  {100, "100,00"},      {-1234.5, "-1.234,50"}, {999.996, "1.000,00"}, {123456.0, "123.456,00"}, {-0.001, "-0,00"},   {0, "0,00"},
  };
  for (const auto& c : table) EXPECT_EQ(price_text(c.amount), c.want) << c.amount;
  /* Beyond forty characters: 1e40 has 41 integer digits, so 13 groups after the first two. */
  const std::string big = price_text(1e40);
  EXPECT_EQ(big.size(), 41u + 13u + 3u);
  EXPECT_EQ(big.substr(0, 3), "10.");
  EXPECT_EQ(big.substr(big.size() - 3), ",00");
}

TEST(FormatHelpers, IsOfForm) {
  const struct {
    const char* text;
    const char* pattern;
    bool want;
  } table[] = {
      {"", "", true},           {"1", "d", true},          {"a", "d", false},       {"12.3", "dd.d", true},
      {"12,3", "dd.d", false},  {"12.3", "dd.dd", false},  {"12.34", "dd.d", false}, {"x", "x", true},
      {"d", "d", false},        {"09", "dd", true},        {"/:", "dd", false},      {"1:2", "d:d", true},
      {"\xE4", "\xE4", true},   {"\xB9", "d", false},
  };
  for (const auto& c : table)
    EXPECT_EQ(IsOfForm(c.text, c.pattern), c.want) << '"' << c.text << "\" against \"" << c.pattern << '"';
}

TEST(FormatHelpers, FillZeroFloat) {
  const struct {
    float amount;
    int width;
    const char* want;
  } table[] = {
      {12.5f, 12, "000000001250"},
      {0.5f, 12, "000000000050"},
      {0.0f, 12, "000000000000"},
      {1234.56f, 12, "000000123456"},
      {2.005f, 5, "00201"},  /* rounded as "%.2f" rounds the single-precision value */
      {-1.5f, 6, "-00150"},
      {123456789.0f, 4, "12345679200"},  /* longer than the width */
  };
  for (const auto& c : table) {
    std::string dest = "old";
    EXPECT_EQ(&FillZeroFloat(dest, c.amount, c.width), &dest);
    EXPECT_EQ(dest, c.want) << c.amount << " width " << c.width;
  }
  /* Not a finite number: no point in the formatted text, the destination stays. */
  for (float f : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                  -std::numeric_limits<float>::infinity()}) {
    std::string dest = "unchanged";
    FillZeroFloat(dest, f, 12);
    EXPECT_EQ(dest, "unchanged") << f;
  }
}

TEST(FormatHelpers, FillZeroInt) {
  const struct {
    long n;
    int width;
    const char* want;
  } table[] = {
      {7, 2, "07"}, {-5, 3, "-05"}, {12345, 2, "12345"}, {0, 5, "00000"}, {42, 0, "42"}, {3, 1, "3"},
  };
  for (const auto& c : table) {
    std::string dest = "old";
    EXPECT_EQ(&FillZeroInt(dest, c.n, c.width), &dest);
    EXPECT_EQ(dest, c.want) << c.n << " width " << c.width;
  }
}

}  // namespace
