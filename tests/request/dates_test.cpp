/*
** Dates, times and prices through the real program: a time read from a
** text writes nothing but itself, a timestamp the shop stored reads back as
** the same instant (summer and winter), and amounts print as price text.
** The shop runs with Berlin as its local time zone.
*/
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "tests/request/shop_fixture.h"

namespace shoptest {
namespace {

class RequestDates : public ShopTest {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    ShopTest::SetUp();
  }
  void TearDown() override {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    ShopTest::TearDown();
  }
  std::optional<std::string> saved_;
};

/* dd.mm.yyyy hh:mm of local time t, the page form of a TIMESTAMP. */
std::string timestamp_text(time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  return std::string(buf, std::strftime(buf, sizeof buf, "%d.%m.%Y %H:%M", &tm));
}

TEST_P(RequestDates, ReadingsAndPricesInThePage) {
  put_template("t.htm",
               "%%totime[\"9:05\"]|%%totime[\"14:30\"]|%%todate[\"1.2.05\"]|%%totimestamp[\"19991224153000\"]|"
               "%%totimestamp[\"20000701120000\"]|%%toprice[1234.5]|%%toprice[\"12.3456\"]|%%tohref[\"a b\"]|"
               "%%version|%%language|");
  const CgiResult res = run(CgiRequest::get("HTML=t.htm"));
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, kHeader +
                         "09:05|14:30|01.02.1905|24.12.1999 15:30|01.07.2000 12:00|1.234,50|12,34|a%20b|1.0|D|");
}

TEST_P(RequestDates, ToHtmlEscapesWhatAVisitorSent) {
  // A visitor's text can neither open an element nor leave a quoted attribute;
  // numbers and dates come out in their page forms; no value gives nothing.
  put_template("t.htm", "<a title='%%tohtml[%%var[\"X\"]]'>%%tohtml[%%var[\"X\"]]</a>|%%tohtml[1234]|%%tohtml[2.5]|"
                        "%%tohtml[%%todate[\"1.2.05\"]]|[%%tohtml[%%nosuchbuiltin]]");
  const CgiResult res = run(CgiRequest::get("HTML=t.htm&X=%3Cscript%3E%22a%22%20%26%20'b'%3C%2Fscript%3E"));
  const std::string escaped = "&lt;script&gt;&quot;a&quot; &amp; &#39;b&#39;&lt;/script&gt;";
  EXPECT_EQ(res.out, kHeader + "<a title='" + escaped + "'>" + escaped + "</a>|1234|2,50|01.02.1905|[]");
}

TEST_P(RequestDates, StoredTimestampReadsBackAsTheSameInstant) {
  /* A winter and a summer instant in the form the shop stores timestamps. */
  for (const time_t t : {time_t(946053000) /* 24.12.1999 17:30 CET */, time_t(962445600) /* 01.07.2000 12:00 CEST */}) {
    put_template("t.htm", "%%totimestamp[\"" + stamp14(t) + "\"]");
    const CgiResult res = run(CgiRequest::get("HTML=t.htm"));
    EXPECT_EQ(res.out, kHeader + timestamp_text(t)) << stamp14(t);
  }
}

}  // namespace

QUARN_SHOP_BACKENDS(RequestDates);

}  // namespace shoptest
