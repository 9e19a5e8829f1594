/*
** The administration gate through whole requests: pages below admin/ run
** only for a logged-in customer of group 1; otherwise admin/login.htm runs
** instead.  A login posts USERNAME and PASSWORD and is remembered in the
** session, which gets a new key; every spelling of a path below admin/ is gated; an old
** plain-text password works once more and is then stored as a hash.
*/
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "tests/request/shop_fixture.h"

namespace shoptest {
namespace {

const std::string kLoginPage = kHeader + "please log in";
const std::string kOrdersPage = kHeader + "the orders";

class RequestAdmin : public ShopTest {
 protected:
  void SetUp() override {
    ShopTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    put_template("door.htm", "door");
    put_template("admin/login.htm", "please log in");
    put_template("admin/orders.htm", "the orders");
    exec("insert into CUSTOMERS (INDEX, LOGIN, PASSWORD, GROUP, TAXPROFILE, DISCOUNTPROFILE, TOTAL_REVENUE) "
         "values ('c1', 'boss', 'unset', '1', '', '', 0)");
    exec("insert into CUSTOMERS (INDEX, LOGIN, PASSWORD, GROUP, TAXPROFILE, DISCOUNTPROFILE, TOTAL_REVENUE) "
         "values ('c2', 'clerk', 'unset', '2', '', '', 0)");
    ASSERT_NO_FATAL_FAILURE(set_password("boss", "s3cret pass"));
    ASSERT_NO_FATAL_FAILURE(set_password("clerk", "s3cret pass"));
    ASSERT_EQ(stored_password("boss").rfind("$y$", 0), 0u) << "quarn-admin passwd stored no yescrypt hash";
  }

  std::string stored_password(const std::string& login) const {
    return value("select PASSWORD from CUSTOMERS where LOGIN=?", {login});
  }

  /* Runs the request; returns the page and the key of the session it made (empty when none). */
  std::pair<std::string, std::string> visit(const CgiRequest& r) const {
    const auto before = session_keys();
    const CgiResult res = run(r);
    EXPECT_EQ(res.status, 0) << res.err;
    const auto after = session_keys();
    std::vector<std::string> made;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(made));
    EXPECT_LE(made.size(), 1u);
    return {res.out, made.empty() ? std::string() : made[0]};
  }

  static CgiRequest login_post(const std::string& html, const std::string& user, const std::string& password,
                               const std::string& id = "") {
    std::vector<std::pair<std::string, std::string>> f = {{"HTML", html}, {"USERNAME", user}, {"PASSWORD", password}};
    if (!id.empty()) f.emplace_back("ID", id);
    return CgiRequest::post("application/x-www-form-urlencoded", form_encode(f));
  }

  std::string login_var(const std::string& session) const {
    const auto r = rows("select VALUE from SESSIONVAR where INDEX=? and NAME='LOGIN'", {session});
    return r.empty() ? "<none>" : r.size() > 1 ? "<several>" : r[0][0];
  }
};

TEST_P(RequestAdmin, AdministratorLogsInAndTheSessionRemembersIt) {
  EXPECT_EQ(visit(CgiRequest::get("HTML=admin/orders.htm")).first, kLoginPage);

  const auto [page, session] = visit(login_post("admin/orders.htm", "boss", "s3cret pass"));
  EXPECT_EQ(page, kOrdersPage);
  ASSERT_FALSE(session.empty());
  EXPECT_EQ(login_var(session), "boss");

  /* Later pages of that session need no form fields. */
  EXPECT_EQ(visit(CgiRequest::get(form_encode({{"HTML", "admin/orders.htm"}, {"ID", session}}))).first, kOrdersPage);
  /* Nor any other session's key: a fresh visit is not logged in. */
  EXPECT_EQ(visit(CgiRequest::get("HTML=admin/orders.htm")).first, kLoginPage);
}

TEST_P(RequestAdmin, LoginByGetAndIntoAnExistingSession) {
  EXPECT_EQ(visit(CgiRequest::get(form_encode(
                      {{"HTML", "admin/orders.htm"}, {"USERNAME", "boss"}, {"PASSWORD", "s3cret pass"}})))
                .first,
            kOrdersPage);

  const auto [door, session] = visit(CgiRequest::get(""));
  ASSERT_FALSE(session.empty());
  EXPECT_EQ(visit(CgiRequest::get(form_encode({{"HTML", "admin/orders.htm"}, {"ID", session}}))).first, kLoginPage);
  const auto [orders, renewed] = visit(login_post("admin/orders.htm", "boss", "s3cret pass", session));
  EXPECT_EQ(orders, kOrdersPage);
  ASSERT_FALSE(renewed.empty()) << "the login kept the session key it came with";
  EXPECT_EQ(login_var(renewed), "boss");
  EXPECT_EQ(visit(CgiRequest::get(form_encode({{"HTML", "admin/orders.htm"}, {"ID", renewed}}))).first, kOrdersPage);
}

/*
** Session fixation: someone plants a session key of their own in a link,
** an administrator logs in with it.  The login gives the session a new key
** (the page's links carry it); the session's variables and basket go with
** it, and the planted key opens nothing afterwards.
*/
TEST_P(RequestAdmin, LoginGivesTheSessionANewKey) {
  put_template("admin/key.htm", "key=%%var[\"ID\"]|%%var[\"COLOUR\"]");
  const auto [door, planted] = visit(CgiRequest::get(""));
  ASSERT_FALSE(planted.empty());
  exec("insert into SESSIONVAR (INDEX, NAME, VALUE) values (?, 'COLOUR', 'green')", {planted});
  exec("insert into BASKETITEMS (INDEX, BASKETID, CATEGORYID, PRODUCTID, QUANTITY, CUSTOMDISC, CUSTOMVAT) "
       "values ('b1', ?, 'BOOKS', 'p1', 2, 0, 0)",
       {planted});

  const auto [page, renewed] = visit(login_post("admin/key.htm", "boss", "s3cret pass", planted));
  ASSERT_FALSE(renewed.empty()) << page;
  EXPECT_NE(renewed, planted);
  EXPECT_EQ(renewed.size(), 19u) << renewed;
  EXPECT_EQ(page, kHeader + "key=" + renewed + "|green");
  EXPECT_EQ(session_keys(), std::vector<std::string>{renewed});
  EXPECT_EQ(login_var(renewed), "boss");
  EXPECT_EQ(value("select BASKETID from BASKETITEMS where INDEX='b1'"), renewed);
  EXPECT_EQ(value("select count(*) from SESSIONVAR where INDEX=?", {planted}), "0");

  /* The planted key is expired, for the administration area and for the shop. */
  for (const std::string html : {"admin/key.htm", "door.htm"}) {
    EXPECT_EQ(visit(CgiRequest::get(form_encode({{"HTML", html}, {"ID", planted}}))).first,
              expired_page(kBaseRef))
        << html;
  }
  EXPECT_EQ(visit(CgiRequest::get(form_encode({{"HTML", "admin/key.htm"}, {"ID", renewed}}))).first,
            kHeader + "key=" + renewed + "|green");
}

TEST_P(RequestAdmin, WrongPasswordOrOtherGroupStaysOutside) {
  const struct {
    const char* user;
    const char* password;
  } cases[] = {
      {"boss", "s3cret pas"}, {"boss", ""},  {"boss", "S3CRET PASS"}, {"clerk", "s3cret pass"}, {"nobody", "x"},
      {"blank", ""},          {"blank", "x"}, {"null", ""},
  };
  /* A customer without a stored password cannot be logged into, not even with an empty one. */
  exec("insert into CUSTOMERS (INDEX, LOGIN, PASSWORD, GROUP, TAXPROFILE, DISCOUNTPROFILE, TOTAL_REVENUE) "
       "values ('c4', 'blank', '', '1', '', '', 0)");
  exec("insert into CUSTOMERS (INDEX, LOGIN, GROUP, TAXPROFILE, DISCOUNTPROFILE, TOTAL_REVENUE) "
       "values ('c5', 'null', '1', '', '', 0)");
  for (const auto& c : cases) {
    const auto [page, session] = visit(login_post("admin/orders.htm", c.user, c.password));
    EXPECT_EQ(page, kLoginPage) << c.user << " / " << c.password;
    EXPECT_EQ(login_var(session), "<none>") << c.user;
    /* The failed login is not remembered either. */
    EXPECT_EQ(visit(CgiRequest::get(form_encode({{"HTML", "admin/orders.htm"}, {"ID", session}}))).first, kLoginPage)
        << c.user;
  }
  /* A session that remembers a customer outside group 1 does not pass. */
  const auto [door, session] = visit(CgiRequest::get(""));
  exec("insert into SESSIONVAR (INDEX, NAME, VALUE) values (?, 'LOGIN', 'clerk')", {session});
  EXPECT_EQ(visit(CgiRequest::get(form_encode({{"HTML", "admin/orders.htm"}, {"ID", session}}))).first, kLoginPage);
}

TEST_P(RequestAdmin, EverySpellingOfTheAdministrationDirectoryIsGated) {
  const auto [page, session] = visit(login_post("admin/orders.htm", "boss", "s3cret pass"));
  ASSERT_EQ(page, kOrdersPage);
  for (const std::string html : {"ADMIN/orders.htm", "Admin/orders.htm", "./admin/orders.htm", "admin//orders.htm",
                                 "admin/./orders.htm", ".//admin/orders.htm"}) {
    EXPECT_EQ(visit(CgiRequest::get(form_encode({{"HTML", html}}))).first, kLoginPage) << html;
  }
  /* The spellings that name the real file show it to the administrator. */
  for (const std::string html : {"./admin/orders.htm", "admin//orders.htm", "admin/./orders.htm"}) {
    EXPECT_EQ(visit(CgiRequest::get(form_encode({{"HTML", html}, {"ID", session}}))).first, kOrdersPage) << html;
  }
}

TEST_P(RequestAdmin, PlainTextPasswordIsReplacedByItsHash) {
  exec("insert into CUSTOMERS (INDEX, LOGIN, PASSWORD, GROUP, TAXPROFILE, DISCOUNTPROFILE, TOTAL_REVENUE) "
       "values ('c3', 'elder', 'old-plain-pw', '1', '', '', 0)");
  EXPECT_EQ(visit(login_post("admin/orders.htm", "elder", "wrong")).first, kLoginPage);
  EXPECT_EQ(stored_password("elder"), "old-plain-pw") << "a failed login changed the stored password";

  EXPECT_EQ(visit(login_post("admin/orders.htm", "elder", "old-plain-pw")).first, kOrdersPage);
  const std::string stored = stored_password("elder");
  EXPECT_EQ(stored.rfind("$y$", 0), 0u) << stored;
  EXPECT_EQ(stored.find("old-plain-pw"), std::string::npos) << stored;

  EXPECT_EQ(visit(login_post("admin/orders.htm", "elder", "old-plain-pw")).first, kOrdersPage);
  EXPECT_EQ(visit(login_post("admin/orders.htm", "elder", "wrong")).first, kLoginPage);
}

QUARN_SHOP_BACKENDS(RequestAdmin);

}  // namespace
}  // namespace shoptest
