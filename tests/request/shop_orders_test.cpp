/*
** Orders through templates: %%basketorder turns the session's basket into
** an order with its rows, payment data and the customer's revenue, all or
** nothing; the order amount builtins compute from the order's own rows.
**
** Baskets are put in directly (BASKETITEMS rows); the products are those
** of the sample shop: BOOKS b2 "R\xE4uber" 10.00, MUSIC m1 "Requiem" 5.00.
*/
#include <algorithm>
#include <string>
#include <vector>

#include "tests/request/shop_data.h"

namespace shoptest {
namespace {

/* The statements an order writes into the page when they fail. */
const std::string kRevenueUpdate = "update CUSTOMERS set TOTAL_REVENUE=COALESCE(TOTAL_REVENUE,0)+? where INDEX=?";
const std::string kMusicSelect = "select PRICE,NAME,SHORTDESCR from MUSIC where INDEX=?";

class ShopOrders : public ShopData {
 protected:
  /* One basket row: its key, category INDEX, product INDEX, quantity, discount and tax. */
  struct Item {
    std::string key, category, product, quantity, discount, tax;
  };

  void fill_basket(const std::string& session, const std::vector<Item>& items) const {
    for (const Item& i : items)
      exec("insert into BASKETITEMS (INDEX, BASKETID, CATEGORYID, PRODUCTID, QUANTITY, CUSTOMDISC, CUSTOMVAT) "
           "values (?, ?, ?, ?, ?, ?, ?)",
           {i.key, session, i.category, i.product, i.quantity, i.discount, i.tax});
  }

  /* The two-row basket: 10.00 at 16 % three times, 5.00 untaxed once (39.80, of it 4.80 tax). */
  void two_rows(const std::string& session) const {
    fill_basket(session, {{session + "-1", "11", "b2", "3", "0", "16"}, {session + "-2", "12", "m1", "1", "0", "0"}});
  }

  long basket_rows(const std::string& session) const {
    return to_long(value("select count(*) from BASKETITEMS where BASKETID=?", {session}));
  }

  double revenue(const std::string& login) const {
    return std::stod(value("select TOTAL_REVENUE from CUSTOMERS where LOGIN=?", {login}));
  }

  /* Nothing of any order exists. */
  void expect_no_order() const {
    EXPECT_EQ(count("ORDERS"), 0);
    EXPECT_EQ(count("ORDERITEMS"), 0);
    EXPECT_EQ(count("PAYMENTDATA"), 0);
  }

  /* Places the session's basket with the order form's fields; the page. */
  std::string order(const std::string& session, const Fields& form = {{"NAME", "Anna Muster"}}) {
    return page("%%eval[%%basketorder]", form, session);
  }
};

TEST_P(ShopOrders, TwoRowBasketBecomesAnOrder) {
  const std::string s = new_session();
  log_in(s, "anna");
  two_rows(s);
  ASSERT_EQ(order(s, {{"NAME", "Anna Muster"}, {"PAYBYINVOICE", "TRUE"}, {"INDEX", "forged"}}), "1");

  const std::vector<db::Row> orders = rows("select INDEX, CUSTOMER, PAYMENTDATA, PAID from ORDERS");
  ASSERT_EQ(orders.size(), 1u);
  const std::string id = orders[0][0], payment = orders[0][2];
  EXPECT_EQ(orders[0][1], "c1");
  EXPECT_EQ(orders[0][3], "0");
  EXPECT_EQ(rows("select ORDERID, CATEGORYID, PRODUCTID, QUANTITY, NAMEOFCATEGORY, PRODUCTNAME, SHORTDESCR, PRICE, "
                 "CUSTOMDISC, CUSTOMVAT from ORDERITEMS order by PRODUCTID"),
            (std::vector<db::Row>{{id, "11", "b2", "3", "BOOKS", "R\xE4uber", "Drama", "10", "0", "16"},
                                  {id, "12", "m1", "1", "MUSIC", "Requiem", "Mozart", "5", "0", "0"}}));
  EXPECT_EQ(rows("select INDEX, ORDERID, CUSTOMERID, NAME, PAYBYINVOICE from PAYMENTDATA"),
            (std::vector<db::Row>{{payment, id, "c1", "Anna Muster", "1"}}));
  EXPECT_DOUBLE_EQ(revenue("anna"), 39.8);
  EXPECT_DOUBLE_EQ(revenue("ANONYM"), 0);
  EXPECT_EQ(basket_rows(s), 0);

  const std::string b2 = value("select INDEX from ORDERITEMS where PRODUCTID='b2'");
  const std::string m1 = value("select INDEX from ORDERITEMS where PRODUCTID='m1'");
  EXPECT_EQ(page("%%ordersum[\"" + id + "\"]|%%ordervat[\"" + id + "\"]|%%orderrowsum[\"" + b2 + "\"]|%%orderrowvat[\"" +
                 b2 + "\"]|%%orderrowsum[\"" + m1 + "\"]|%%orderrowvat[\"" + m1 + "\"]"),
            "39,80|4,80|34,80|4,80|5,00|0,00");

  // A second order right after finds an empty basket: 1, and nothing is written.
  EXPECT_EQ(order(s), "1");
  EXPECT_EQ(count("ORDERS"), 1);
  EXPECT_EQ(count("ORDERITEMS"), 2);
  EXPECT_EQ(count("PAYMENTDATA"), 1);
  EXPECT_DOUBLE_EQ(revenue("anna"), 39.8);
}

TEST_P(ShopOrders, RevenueGrowsFromTheStoredValue) {
  // A revenue changed after it could have been read, and one never set.
  const struct {
    const char* stored;
    double expected;
  } cases[] = {{"100.25", 140.05}, {"NULL", 39.8}};
  for (const auto& c : cases) {
    exec(std::string("update CUSTOMERS set TOTAL_REVENUE=") + c.stored + " where LOGIN='anna'");
    const std::string s = new_session();
    log_in(s, "anna");
    two_rows(s);
    EXPECT_EQ(order(s), "1") << c.stored;
    EXPECT_NEAR(revenue("anna"), c.expected, 1e-9) << c.stored;
  }
}

TEST_P(ShopOrders, SeveralRowsGetDistinctIncreasingKeys) {
  const std::string s = new_session();
  fill_basket(s, {{"k1", "11", "b1", "1", "0", "16"},
                  {"k2", "11", "b2", "2", "0", "16"},
                  {"k3", "11", "b3", "1", "0", "16"},
                  {"k4", "12", "m1", "4", "0", "0"}});
  ASSERT_EQ(order(s), "1");
  // Keys of one process: the same process number at the end, the seconds in front growing row by row.
  const std::string order_key = value("select INDEX from ORDERS");
  const std::string payment_key = value("select INDEX from PAYMENTDATA");
  std::vector<std::string> keys = {order_key};
  for (const char* product : {"b1", "b2", "b3", "m1"})
    keys.push_back(value("select INDEX from ORDERITEMS where PRODUCTID=?", {product}));
  keys.push_back(payment_key);
  for (size_t i = 1; i < keys.size(); ++i) {
    ASSERT_EQ(keys[i].size(), keys[0].size()) << keys[i];
    EXPECT_LT(keys[i - 1], keys[i]);
  }
  EXPECT_EQ(page("%%ordersum[\"" + order_key + "\"]|%%ordervat[\"" + order_key + "\"]"), "1498,41|203,92");
}

TEST_P(ShopOrders, AnonymousVisitorWithoutCustomerRowOrdersNothing) {
  // Without a CUSTOMERS row the customer is UNKNOWN and the revenue update fails: its text, 0, nothing left.
  exec("delete from CUSTOMERS where LOGIN='ANONYM'");
  const std::string s = new_session();
  two_rows(s);
  EXPECT_EQ(order(s), kRevenueUpdate + "0");
  expect_no_order();
  EXPECT_EQ(basket_rows(s), 2);

  // With the row back the same basket is ordered once, for ANONYM.
  exec("insert into CUSTOMERS (INDEX, LOGIN, GROUP, TAXPROFILE, DISCOUNTPROFILE, TOTAL_REVENUE) "
       "values ('c0', 'ANONYM', 'g0', 't0', 'd0', 0)");
  EXPECT_EQ(order(s), "1");
  EXPECT_EQ(value("select CUSTOMER from ORDERS"), "c0");
  EXPECT_EQ(value("select CUSTOMERID from PAYMENTDATA"), "c0");
  EXPECT_EQ(count("ORDERITEMS"), 2);
  EXPECT_DOUBLE_EQ(revenue("ANONYM"), 39.8);
  EXPECT_EQ(basket_rows(s), 0);
}

TEST_P(ShopOrders, FailureMidwayLeavesNothingBehind) {
  exec("alter table PAYMENTDATA add column CARDNO INTEGER");
  const struct {
    const char* name;
    std::string sql;      /* breaks the order */
    Fields form;
    std::string expected; /* the page, or "" when only its end is known */
    std::string repair;
  } cases[] = {
      // The second basket row's product is gone: its select is written after the first row was ordered.
      {"missing product", "delete from MUSIC where INDEX='m1'", {{"NAME", "x"}}, kMusicSelect + "0",
       "insert into MUSIC (INDEX, NAME, SHORTDESCR, PRICE, ACTIVE, priority, TEMPLATE) "
       "values ('m1', 'Requiem', 'Mozart', 5.00, TRUE, 1, '')"},
      // The payment data cannot be filled: a card number that is not a number is reported.
      {"payment data", "", {{"NAME", "x"}, {"CARDNO", "12ab"}}, "", ""},
      // No field of the order form is named like a PAYMENTDATA column: nothing to fill, nothing said.
      {"empty order form", "", {{"OTHER", "x"}}, "0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string s = new_session();
    log_in(s, "anna");
    two_rows(s);
    if (!c.sql.empty()) exec(c.sql);
    const std::string out = order(s, c.form);
    if (!c.expected.empty()) {
      EXPECT_EQ(out, c.expected);
    } else {
      EXPECT_NE(out.find("not a number for column CARDNO: 12ab"), std::string::npos) << out;
      EXPECT_EQ(out.back(), '0') << out;
    }
    expect_no_order();
    EXPECT_EQ(basket_rows(s), 2);
    EXPECT_DOUBLE_EQ(revenue("anna"), 0);
    if (!c.repair.empty()) exec(c.repair);
    exec("delete from BASKETITEMS");
  }

  // Repaired, the basket is ordered once: a failed try leaves no duplicate behind.
  const std::string s = new_session();
  log_in(s, "anna");
  two_rows(s);
  exec("delete from MUSIC where INDEX='m1'");
  EXPECT_EQ(order(s), kMusicSelect + "0");
  exec("insert into MUSIC (INDEX, NAME, SHORTDESCR, PRICE, ACTIVE, priority, TEMPLATE) "
       "values ('m1', 'Requiem', 'Mozart', 5.00, TRUE, 1, '')");
  EXPECT_EQ(order(s, {{"NAME", "x"}, {"CARDNO", "4711"}}), "1");
  EXPECT_EQ(count("ORDERS"), 1);
  EXPECT_EQ(count("ORDERITEMS"), 2);
  EXPECT_EQ(value("select CARDNO from PAYMENTDATA"), "4711");
  EXPECT_DOUBLE_EQ(revenue("anna"), 39.8);
}

TEST_P(ShopOrders, BooleanPaymentColumn) {
  const struct {
    const char* entry;
    const char* stored;
  } cases[] = {{"false", "0"}, {"FALSE", "0"}, {"False", "0"}, {"", "1"}, {"TRUE", "1"}, {"no", "1"}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "case" + std::to_string(++n);
    const std::string s = new_session();
    fill_basket(s, {{name, "12", "m1", "1", "0", "0"}});
    EXPECT_EQ(order(s, {{"NAME", name}, {"PAYBYINVOICE", c.entry}}), "1") << c.entry;
    EXPECT_EQ(value("select PAYBYINVOICE from PAYMENTDATA where NAME=?", {name}), c.stored) << "'" << c.entry << "'";
  }
}

/* A negative percentage frozen into a row changes no amount, as it changes no shown price. */
TEST_P(ShopOrders, NegativePercentagesChangeNoAmount) {
  const std::string s = new_session();
  log_in(s, "anna");
  fill_basket(s, {{s + "-1", "11", "b2", "2", "-10", "-5"}});
  ASSERT_EQ(order(s), "1");
  const std::string id = value("select INDEX from ORDERS");
  const std::string row = value("select INDEX from ORDERITEMS");
  EXPECT_EQ(page("%%ordersum[\"" + id + "\"]|%%ordervat[\"" + id + "\"]|%%orderrowsum[\"" + row + "\"]|%%orderrowvat[\"" +
                 row + "\"]"),
            "20,00|0,00|20,00|0,00");
  EXPECT_DOUBLE_EQ(revenue("anna"), 20);
}

TEST_P(ShopOrders, AmountsOfNoOrderAndTheMessage) {
  EXPECT_EQ(page("%%ordersum[\"nosuch\"]|%%ordervat[\"nosuch\"]|%%orderrowsum[\"nosuch\"]|%%orderrowvat[\"\"]"),
            "0,00|0,00|0,00|0,00");
  const std::string message = alert("%%ordersum[PARAMETER] - PARAMETER must be STRING");
  EXPECT_EQ(page("%%ordersum[1]|%%ordervat[1.5]|%%orderrowsum|%%orderrowvat[1]"),
            message + "0,00|" + message + "0,00|" + message + "0,00|" + message + "0,00");
}

QUARN_SHOP_BACKENDS(ShopOrders);

}  // namespace
}  // namespace shoptest
