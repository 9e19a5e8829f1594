/*
** Request values that reach the database as SQL text would: the session
** key, the login name and password, and the referer stored with a new
** session.  Each gets the page an ordinary wrong value gets, and every
** table keeps exactly the rows it should.  The matrix of every hostile
** value through every parameter is injection_matrix_test.cpp.
*/
#include <string>
#include <vector>

#include "tests/request/shop_fixture.h"

namespace shoptest {
namespace {

class RequestInjection : public ShopTest {
 protected:
  static constexpr const char* kLive = "9000000000000000001";

  void SetUp() override {
    ShopTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    put_template("door.htm", "door");
    put_template("admin/login.htm", "please log in");
    put_template("admin/orders.htm", "the orders");
    exec("insert into CUSTOMERS (INDEX, LOGIN, PASSWORD, GROUP, TAXPROFILE, DISCOUNTPROFILE, TOTAL_REVENUE) "
         "values ('c1', 'boss', 'unset', '1', '', '', 0)");
    ASSERT_NO_FATAL_FAILURE(set_password("boss", "right one"));
    add_session(kLive, time(nullptr) - 60, false, 5);
    exec("insert into SESSIONVAR (INDEX, NAME, VALUE) values (?, 'COLOR', 'red')", {kLive});
  }

  /* Row counts of the tables a request could damage. */
  void expect_counts(long sessions, long customers, long vars, const std::string& what) const {
    EXPECT_EQ(count("SESSIONS"), sessions) << what;
    EXPECT_EQ(count("CUSTOMERS"), customers) << what;
    EXPECT_EQ(count("SESSIONVAR"), vars) << what;
  }
};

TEST_P(RequestInjection, SessionKey) {
  for (const std::string id : {"1' OR '1'='1", "x'; DROP TABLE SESSIONS; --", "' OR OLD=FALSE OR '"}) {
    const CgiResult res = run(CgiRequest::get(form_encode({{"ID", id}})));
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out, expired_page(kBaseRef)) << id;
    expect_counts(1, 1, 1, id);
    EXPECT_EQ(value("select TOTALPAGES from SESSIONS where INDEX=?", {kLive}), "5") << id;
  }
}

TEST_P(RequestInjection, TextAfterAValidSessionKeyNeverReachesThePage) {
  // The session is found by the key's 19 characters; what follows them must not
  // come back in the page's links or fields.
  put_template("links.htm", "<a href=\"?ID=%%var[\"ID\"]\">%%cgibin?ID=%%var[\"ID\"]</a>");
  const std::string id = std::string(kLive) + "\"><script>alert(1)</script>";
  const CgiResult res = run(CgiRequest::get(form_encode({{"HTML", "links.htm"}, {"ID", id}})));
  EXPECT_EQ(res.out, kHeader + "<a href=\"?ID=" + kLive + "\">" + kCgiBin + "?ID=" + kLive + "</a>");
  EXPECT_EQ(value("select TOTALPAGES from SESSIONS where INDEX=?", {kLive}), "6");
}

TEST_P(RequestInjection, LoginNameAndPassword) {
  const struct {
    std::string user, password;
  } cases[] = {
      {"' OR '1'='1' --", "anything"},
      {"boss", "' OR '1'='1' --"},
      {"boss' --", "x"},
      {"' OR '1'='1' --", "' OR '1'='1' --"},
  };
  long sessions = 1;
  for (const auto& c : cases) {
    const CgiResult res = run(CgiRequest::post(
        "application/x-www-form-urlencoded",
        form_encode({{"HTML", "admin/orders.htm"}, {"USERNAME", c.user}, {"PASSWORD", c.password}})));
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out, kHeader + "please log in") << c.user << " / " << c.password;
    ++sessions;
    expect_counts(sessions, 1, 1, c.user + " / " + c.password);
  }
  /* A session remembering such a name is no administrator either. */
  exec("insert into SESSIONVAR (INDEX, NAME, VALUE) values (?, 'LOGIN', ?)", {kLive, "' OR '1'='1' --"});
  const CgiResult res = run(CgiRequest::get(form_encode({{"HTML", "admin/orders.htm"}, {"ID", kLive}})));
  EXPECT_EQ(res.out, kHeader + "please log in");
  expect_counts(sessions, 1, 2, "remembered login");
}

TEST_P(RequestInjection, RefererIsStoredAsItCame) {
  const std::string referer = "'); DELETE FROM CUSTOMERS; --";
  CgiRequest r = CgiRequest::get("");
  r.set("HTTP_REFERER", referer).set("REMOTE_HOST", "h'); DELETE FROM SESSIONVAR; --");
  const CgiResult res = run(r);
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, kHeader + "door");
  expect_counts(2, 1, 1, "referer");
  EXPECT_EQ(value("select REFERER from SESSIONS where INDEX<>?", {kLive}), referer);
  EXPECT_EQ(value("select GATEWAY from SESSIONS where INDEX<>?", {kLive}), "h'); DELETE FROM SESSIONVAR; --");
}

QUARN_SHOP_BACKENDS(RequestInjection);

}  // namespace
}  // namespace shoptest
