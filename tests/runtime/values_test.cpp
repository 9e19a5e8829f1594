/*
** Script values: kind names, the page form of every kind, and the readings
** of a text as a number.  The expected texts are worked out by hand: "%.2f"
** with a decimal comma for FLOAT, local wall-clock time for the three time
** kinds, nothing at all for the kinds without a page form.
*/
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cgi/page.h"
#include "vm/value.h"

namespace {

t_Value with_code(int code) {
  t_Value v;
  v.type = static_cast<Kind>(code);
  return v;
}

/* The page form through both ways out: as a text, and written to the page. */
void expect_page_form(const t_Value& v, const std::string& want) {
  EXPECT_EQ(value_text(v), want);
  std::string page;
  cgiOut.capture(&page);
  print_value(v);
  cgiOut.flush();
  cgiOut.capture(nullptr);
  EXPECT_EQ(page, want);
}

TEST(ValueKinds, Names) {
  const std::vector<std::pair<int, std::string>> table = {
      {0, "BOOL"}, {1, "INTEGER"}, {2, "FLOAT"},     {3, "STRING"},  {4, "TIME"},
      {5, "DATE"}, {6, "TIMESTAMP"}, {7, "NOTSET"}, {8, "UNKNOWN"}, {9, ""},
      {15, ""},    {200, ""},
  };
  for (const auto& [code, want] : table) {
    SCOPED_TRACE("code " + std::to_string(code));
    EXPECT_EQ(std::string(kind_name(static_cast<Kind>(code))), want);
  }
}

struct PageForm {
  t_Value v;
  std::string want;
};

TEST(ValuePageForm, NumbersTextsAndSilentKinds) {
  t_Value notset_with_junk = t_Value::NotSet();
  notset_with_junk.str = "junk";
  notset_with_junk.ival = 5;
  t_Value code9 = with_code(9);
  code9.str = "junk";
  t_Value bool1 = t_Value::Bool(true);
  const std::vector<PageForm> table = {
      {t_Value::Integer(-7), "-7"},
      {t_Value::Integer(0), "0"},
      {t_Value::Integer(INT_MAX), "2147483647"},
      {t_Value::Integer(INT_MIN), "-2147483648"},
      /* FLOAT: "%.2f" of the single-precision value, "." made ",". */
      {t_Value::Float(3.14159f), "3,14"},
      {t_Value::Float(-0.5f), "-0,50"},
      {t_Value::Float(1234.5f), "1234,50"},
      {t_Value::Float(16777216.0f), "16777216,00"}, /* no thousands grouping */
      {t_Value::Float(2.005f), "2,01"},             /* held as 2.00500011... */
      {t_Value::Float(1.005f), "1,00"},             /* held as 1.00499999... */
      {t_Value::Float(99.995f), "100,00"},          /* held as 99.9950027... */
      {t_Value::Float(0.0f), "0,00"},
      {t_Value::Float(0.1f), "0,10"},
      {t_Value::Float(1e-10f), "0,00"},
      {t_Value::Float(-0.001f), "-0,00"},           /* "%.2f" keeps the sign */
      {t_Value::Float(0.125f), "0,12"},             /* exact ties round to even */
      {t_Value::Float(0.375f), "0,38"},
      /* The largest float, (2 - 2^-23) * 2^127, written out in full. */
      {t_Value::Float(FLT_MAX), "340282346638528859811704183484516925440,00"},
      {t_Value::Float(-FLT_MAX), "-340282346638528859811704183484516925440,00"},
      /* STRING: the bytes as they are, no format interpretation, no escaping. */
      {t_Value::String("100% <b>sure</b> %s %d %n %%"), "100% <b>sure</b> %s %d %n %%"},
      {t_Value::String(""), ""},
      {t_Value::String("Gr\xFC\xDF" "e &amp; <br>"), "Gr\xFC\xDF" "e &amp; <br>"},
      {t_Value::String(std::string(5000, 'x') + "1,5"), std::string(5000, 'x') + "1,5"},
      /* No page form at all, whatever the other fields hold. */
      {bool1, ""},
      {t_Value::Bool(false), ""},
      {t_Value::NotSet(), ""},
      {notset_with_junk, ""},
      {with_code(8), ""},
      {code9, ""},
      {with_code(200), ""},
  };
  for (const PageForm& c : table) {
    SCOPED_TRACE("want \"" + c.want.substr(0, 60) + "\"");
    expect_page_form(c.v, c.want);
  }
}

/* Days from 1970-01-01 to a civil date (proleptic Gregorian calendar). */
int64_t days_from_civil(int64_t y, int m, int d) {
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

/* Time kinds print in local time; the tests run with Berlin as local zone. */
class ValueTimeForm : public ::testing::Test {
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

struct Instant {
  int64_t t;
  const char* date;
  const char* timestamp;
  const char* time;
};

TEST_F(ValueTimeForm, DateTimestampTime) {
  constexpr int CET = 3600, CEST = 7200, LMT = 53 * 60 + 28;
  const std::vector<Instant> table = {
      {berlin(1999, 12, 31, 23, 59, 0, CET), "31.12.1999", "31.12.1999 23:59", "23:59"},
      /* Seconds are cut off, never rounded into the next minute or day. */
      {berlin(1999, 12, 31, 23, 59, 59, CET), "31.12.1999", "31.12.1999 23:59", "23:59"},
      {berlin(2000, 1, 1, 0, 0, 0, CET), "01.01.2000", "01.01.2000 00:00", "00:00"},
      /* Summer time, and two-digit day, month and hour. */
      {berlin(2000, 7, 15, 8, 5, 0, CEST), "15.07.2000", "15.07.2000 08:05", "08:05"},
      {0, "01.01.1970", "01.01.1970 01:00", "01:00"},
      /* Before 1901 (TIME values are built on 31.12.1899). */
      {berlin(1899, 12, 31, 12, 0, 0, CET), "31.12.1899", "31.12.1899 12:00", "12:00"},
      /* Before 1893 Berlin kept local mean time, 0:53:28 ahead of UTC. */
      {berlin(1893, 1, 1, 12, 0, 0, LMT), "01.01.1893", "01.01.1893 12:00", "12:00"},
      /* Past 2038, a leap day. */
      {berlin(2040, 2, 29, 12, 30, 0, CET), "29.02.2040", "29.02.2040 12:30", "12:30"},
  };
  for (const Instant& c : table) {
    SCOPED_TRACE("tval " + std::to_string(c.t) + " (" + c.timestamp + ")");
    expect_page_form(t_Value::Time(Kind::Date, c.t), c.date);
    expect_page_form(t_Value::Time(Kind::Timestamp, c.t), c.timestamp);
    expect_page_form(t_Value::Time(Kind::Time, c.t), c.time);
  }
}

/* ---- readings of a text as a number ------------------------------------------------ */

struct DecimalReading {
  std::string_view text;
  bool comma_aware;
  double want;
};

TEST(ValueReading, Decimal) {
  const std::vector<DecimalReading> table = {
      {"2.5", false, 2.5},
      {"  2.5", false, 2.5},
      {"\t\n -3.25", false, -3.25},
      {"+4", false, 4.0},
      {"12abc", false, 12.0},
      {"1 000", false, 1.0},
      {"- 5", false, 0.0},
      /* At most one decimal point. */
      {"1.2.3", false, 1.2},
      {".5", false, 0.5},
      {"5.", false, 5.0},
      {".", false, 0.0},
      {"-", false, 0.0},
      /* An exponent counts only with digits. */
      {"1e3", false, 1000.0},
      {"1E-2", false, 0.01},
      {"2.5e1x", false, 25.0},
      {"1e", false, 1.0},
      {"1e+", false, 1.0},
      {"1ex5", false, 1.0},
      {"e5", false, 0.0},
      /* Double precision: no rounding to float. */
      {"0.1", false, 0.1},
      {"16777217", false, 16777217.0},
      /* A comma ends the number ... */
      {"1,5", false, 1.0},
      {",5", false, 0.0},
      {"-0,5", false, 0.0},
      /* ... unless every comma is a decimal point first. */
      {"1,5", true, 1.5},
      {",5", true, 0.5},
      {"-0,25", true, -0.25},
      {"1,5,3", true, 1.5},
      {"1.5,3", true, 1.5},
      {"2.5", true, 2.5},
      {"1e3", true, 1000.0},
      /* No number at all reads as 0; hex, inf and nan are no numbers here. */
      {"", false, 0.0},
      {"", true, 0.0},
      {"abc", false, 0.0},
      {"0x10", false, 0.0},
      {"0x1p3", true, 0.0},
      {"inf", false, 0.0},
      {"-infinity", false, 0.0},
      {"nan", false, 0.0},
      {"NAN", true, 0.0},
  };
  for (const DecimalReading& c : table) {
    SCOPED_TRACE(std::string("text \"").append(c.text).append(c.comma_aware ? "\" comma-aware" : "\""));
    EXPECT_EQ(read_decimal(c.text, c.comma_aware), c.want);
  }
  /* The text ends where the view ends, not at a later NUL. */
  const std::string_view part("12345", 2);
  EXPECT_EQ(read_decimal(part, false), 12.0);
}

TEST(ValueReading, Integer) {
  const std::vector<std::pair<std::string_view, int32_t>> table = {
      {"42", 42},
      {"2.7", 2},
      {"2,7", 2},
      {" -12abc", -12},
      {"\t+7", 7},
      {"", 0},
      {"abc", 0},
      {"- 5", 0},
      {"0x10", 0},
      {"1e3", 1},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      /* Beyond 32 bits the reading wraps like the integer arithmetic. */
      {"2147483648", INT_MIN},
      {"4294967297", 1},
  };
  for (const auto& [text, want] : table) {
    SCOPED_TRACE(std::string("text \"").append(text).append("\""));
    EXPECT_EQ(read_integer(text), want);
  }
  const std::string_view part("12345", 3);
  EXPECT_EQ(read_integer(part), 123);
}

}  // namespace
