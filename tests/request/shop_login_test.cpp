/*
** The customer login through templates: passwords checked against their
** hashes (and old plain-text passwords upgraded), the session moved to a
** new key with its variables and basket, the basket re-priced for the
** new customer, and everything left as it was when the login fails.
*/
#include <algorithm>
#include <cstdlib>

#include "tests/request/shop_data.h"

namespace shoptest {
namespace {

class ShopLogin : public ShopData {
 protected:
  void SetUp() override {
    ShopData::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    /* bert: a customer of the anonymous terms, for the previous customer of a session */
    exec("insert into CUSTOMERS (INDEX, LOGIN, PASSWORD, GROUP, TAXPROFILE, DISCOUNTPROFILE, TOTAL_REVENUE) values "
         "('c2', 'bert', 'bert-pw', 'g0', 't0', 'd0', 0)");
  }

  /* Puts a row into a basket directly. */
  void add_row(const std::string& session, const std::string& index, const std::string& category,
               const std::string& product, double disc, double vat) const {
    exec("insert into BASKETITEMS (INDEX, BASKETID, CATEGORYID, PRODUCTID, QUANTITY, CUSTOMDISC, CUSTOMVAT) "
         "values (?, ?, ?, ?, 1, ?, ?)",
         {index, session, category, product, std::to_string(disc), std::to_string(vat)});
  }

  /* CUSTOMDISC and CUSTOMVAT of a basket row, as numbers. */
  std::pair<double, double> percentages(const std::string& index) const {
    const std::vector<db::Row> r = rows("select CUSTOMDISC, CUSTOMVAT from BASKETITEMS where INDEX=?", {index});
    if (r.size() != 1 || r[0].size() != 2) {
      ADD_FAILURE() << "basket row " << index << " is not there once";
      return {-1, -1};
    }
    return {std::atof(r[0][0].c_str()), std::atof(r[0][1].c_str())};
  }

  /* The session's variables as NAME=VALUE, sorted. */
  std::vector<std::string> variables(const std::string& session) const {
    std::vector<std::string> out;
    for (const db::Row& r : rows("select NAME, VALUE from SESSIONVAR where INDEX=?", {session}))
      out.push_back(r.at(0) + "=" + r.at(1));
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string stored_password(const std::string& index) const {
    return value("select PASSWORD from CUSTOMERS where INDEX=?", {index});
  }
};

/* A login call whose result the page shows, then the session key the page's links carry. */
std::string login(const std::string& name, const std::string& password) {
  return "%%eval[%%login[\"" + name + "\", \"" + password + "\"]]|%%var[\"ID\"]";
}

TEST_P(ShopLogin, WrongPasswordKeepsEverything) {
  const std::string session = new_session();
  log_in(session, "bert");
  add_row(session, "r1", "11", "b1", 0, 16);
  const std::vector<std::string> keys = session_keys();
  const std::string anna_hash = stored_password("c1");
  const struct {
    const char* name;
    const char* password;
  } cases[] = {
      {"anna", "wrong"},
      {"anna", ""},
      {"anna", "anna-pw "},
      {"Anna", "anna-pw"}, /* login names compare exactly */
      {"nobody", "anna-pw"},
      {"anna", "bert-pw"}, /* another customer's password */
  };
  for (const auto& c : cases) {
    EXPECT_EQ(page(login(c.name, c.password), {}, session), "0|" + session) << c.name << "/" << c.password;
  }
  /* anna's hash itself opens nothing either */
  EXPECT_EQ(page(login("anna", anna_hash), {}, session), "0|" + session);
  EXPECT_EQ(session_keys(), keys);
  EXPECT_EQ(variables(session), std::vector<std::string>{"LOGIN=bert"});
  EXPECT_EQ(percentages("r1"), std::make_pair(0.0, 16.0));
  EXPECT_EQ(stored_password("c1"), anna_hash);
  EXPECT_EQ(stored_password("c2"), "bert-pw");
}

TEST_P(ShopLogin, RightPasswordMovesTheSessionAndRepricesTheBasket) {
  /* A session without a customer, and one whose previous customer was bert. */
  for (const bool previous : {false, true}) {
    SCOPED_TRACE(previous ? "previous customer" : "no previous customer");
    const std::string session = new_session();
    if (previous) log_in(session, "bert");
    page("%%setvar[\"COLOR\", \"red\"]", {}, session);
    const std::string b1 = previous ? "q1" : "r1", m1 = previous ? "q2" : "r2";
    add_row(session, b1, "11", "b1", 0, 16); /* as priced for bert: no discount, 16 % */
    add_row(session, m1, "12", "m1", 0, 0);

    /* The same page goes on with the new key and the new customer (anna's group pays by p2 and p3). */
    const std::string out =
        page(login("anna", "anna-pw") + "|%%var[\"LOGIN\"]|%%PAYMENTLIST%%PAYMENT.[INDEX],%%PAYMENTEND", {}, session);
    ASSERT_EQ(out.substr(0, 2), "1|") << out;
    const std::string renewed = out.substr(2, out.find('|', 2) - 2);
    EXPECT_EQ(renewed.size(), 19u) << out;
    EXPECT_NE(renewed, session);
    const std::string rest = out.substr(2 + renewed.size());
    EXPECT_TRUE(rest == "|anna|p2,p3," || rest == "|anna|p3,p2,") << out;

    /* Everything of the session is under the new key, nothing under the old one. */
    const std::vector<std::string> keys = session_keys();
    EXPECT_NE(std::find(keys.begin(), keys.end(), renewed), keys.end());
    EXPECT_EQ(std::find(keys.begin(), keys.end(), session), keys.end());
    EXPECT_EQ(variables(renewed), (std::vector<std::string>{"COLOR=red", "LOGIN=anna"}));
    EXPECT_TRUE(variables(session).empty());
    EXPECT_EQ(value("select count(*) from BASKETITEMS where BASKETID=?", {renewed}), "2");
    EXPECT_EQ(value("select count(*) from BASKETITEMS where BASKETID=?", {session}), "0");

    /* anna's profiles: BOOKS 10 % off and 16 % tax, MUSIC 7 % tax. */
    EXPECT_EQ(percentages(b1), std::make_pair(10.0, 16.0));
    EXPECT_EQ(percentages(m1), std::make_pair(0.0, 7.0));

    /* The old key is expired; the new one is anna's session. */
    EXPECT_EQ(page("%%var[\"LOGIN\"]", {}, session), expired_page(kBaseRef).substr(kHeader.size()));
    EXPECT_EQ(page("%%var[\"LOGIN\"]|%%var[\"COLOR\"]", {}, renewed), "anna|red");
  }
}

TEST_P(ShopLogin, OldPlainPasswordIsReplacedByItsHash) {
  exec("update CUSTOMERS set PASSWORD='plain-pw' where INDEX='c1'");
  EXPECT_EQ(page(login("anna", "wrong"), {}, new_session()).substr(0, 2), "0|");
  EXPECT_EQ(stored_password("c1"), "plain-pw");

  EXPECT_EQ(page(login("anna", "plain-pw"), {}, new_session()).substr(0, 2), "1|");
  const std::string hash = stored_password("c1");
  EXPECT_EQ(hash.substr(0, 3), "$y$") << hash;
  /* The hash does the checking from now on. */
  EXPECT_EQ(page(login("anna", "plain-pw"), {}, new_session()).substr(0, 2), "1|");
  EXPECT_EQ(page(login("anna", "other"), {}, new_session()).substr(0, 2), "0|");
  EXPECT_EQ(stored_password("c1"), hash);
}

TEST_P(ShopLogin, EmptyStoredPasswordOpensNothing) {
  exec("insert into CUSTOMERS (INDEX, LOGIN, PASSWORD, GROUP, TAXPROFILE, DISCOUNTPROFILE, TOTAL_REVENUE) values "
       "('c3', 'carl', '', 'g1', 't1', 'd1', 0), ('c4', 'dora', NULL, 'g1', 't1', 'd1', 0)");
  const struct {
    const char* name;
    const char* password;
  } cases[] = {
      {"ANONYM", ""}, {"ANONYM", "x"}, {"carl", ""}, {"carl", "x"}, {"dora", ""},
  };
  const std::string session = new_session();
  for (const auto& c : cases)
    EXPECT_EQ(page(login(c.name, c.password), {}, session), "0|" + session) << c.name << "/" << c.password;
  EXPECT_TRUE(variables(session).empty());
  EXPECT_EQ(stored_password("c3"), "");
}

TEST_P(ShopLogin, FirstCustomerWhosePasswordFitsWins) {
  /* A second anna with the anonymous terms and a password of her own. */
  exec("insert into CUSTOMERS (INDEX, LOGIN, PASSWORD, GROUP, TAXPROFILE, DISCOUNTPROFILE, TOTAL_REVENUE) values "
       "('c5', 'anna', 'second-pw', 'g0', 't0', 'd0', 0)");
  const struct {
    const char* password;
    const char* index;               /* of a BOOKS row in a basket of its own */
    std::pair<double, double> books; /* its CUSTOMDISC, CUSTOMVAT afterwards */
  } cases[] = {{"second-pw", "r1", {0, 16}}, {"anna-pw", "r2", {10, 16}}};
  for (const auto& c : cases) {
    const std::string session = new_session();
    const std::string index = c.index;
    add_row(session, index, "11", "b1", 50, 50);
    EXPECT_EQ(page(login("anna", c.password), {}, session).substr(0, 2), "1|") << c.password;
    EXPECT_EQ(percentages(index), c.books) << c.password;
  }
}

/* The price of a BOOKS list price before and after the login, in one request: the new customer's terms at once. */
TEST_P(ShopLogin, PricesInTheSameRequestUseTheNewCustomer) {
  const std::string session = new_session();
  EXPECT_EQ(page("%%price[1234.5]|%%eval[%%login[\"anna\", \"wrong\"]]|%%price[1234.5]|"
                 "%%eval[%%login[\"anna\", \"anna-pw\"]]|%%price[1234.5]",
                 {{"CATEGORY", "BOOKS"}}, session),
            "1.432,02|0|1.432,02|1|1.288,82");
}

TEST_P(ShopLogin, ArgumentsMustBeStrings) {
  const std::string session = new_session();
  const struct {
    const char* call;
    const char* message;
  } cases[] = {
      {"%%eval[%%login[1, \"anna-pw\"]]", "%%login[PARAMETER1,PARAMETER2] - PARAMETER1 must be STRING"},
      {"%%eval[%%login]", "%%login[PARAMETER1,PARAMETER2] - PARAMETER1 must be STRING"},
      {"%%eval[%%login[\"anna\", 2]]", "%%login[PARAMETER1,PARAMETER2] - PARAMETER2 must be STRING"},
      {"%%eval[%%login[\"anna\"]]", "%%login[PARAMETER1,PARAMETER2] - PARAMETER2 must be STRING"},
  };
  for (const auto& c : cases) EXPECT_EQ(page(std::string(c.call) + "|%%var[\"ID\"]", {}, session),
                                        alert(c.message) + "0|" + session) << c.call;
  EXPECT_TRUE(variables(session).empty());
}

QUARN_SHOP_BACKENDS(ShopLogin);

}  // namespace
}  // namespace shoptest
