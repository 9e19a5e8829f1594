/*
** The small shop of the shop tests (see shop_data.h).
*/
#include "tests/request/shop_data.h"

#include <algorithm>

namespace shoptest {

void ShopData::SetUp() {
  ShopTest::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  exec("insert into PRODUCTCATEGORIES (INDEX, NAMEOFCATEGORY, PARENT, ACTIVE, priority, TEMPLATE) values "
       "('11', 'BOOKS', '0', TRUE, 1, '2'), ('12', 'MUSIC', '0', TRUE, 2, ''), ('13', 'OLD', '0', FALSE, 3, ''), "
       "('7', 'HIDDEN', '0', TRUE, 0, ''), ('21', 'NOVELS', '11', TRUE, 1, '')");
  add_product_table("BOOKS");
  add_product_table("MUSIC");
  exec("insert into BOOKS (INDEX, NAME, SHORTDESCR, PRICE, ACTIVE, priority, TEMPLATE) values "
       "('b1', 'Faust', 'Teil 1', 19.99, TRUE, 1, '1'), ('b2', ?, 'Drama', 10.00, TRUE, 2, ''), "
       "('b3', 'Woyzeck', 'Fragment', 1234.5, TRUE, 3, ''), ('b4', 'Verboten', '', 5.00, FALSE, 4, '')",
       {"R\xE4uber"});
  exec("insert into MUSIC (INDEX, NAME, SHORTDESCR, PRICE, ACTIVE, priority, TEMPLATE) values "
       "('m1', 'Requiem', 'Mozart', 5.00, TRUE, 1, '')");
  exec("insert into HTML_TEMPLATES (INDEX, PATH) values ('1', 'product.htm'), ('2', 'category.htm'), "
       "('3', 'pay/invoice.htm'), ('4', 'pay/card.htm')");
  exec("insert into CUSTOMERS (INDEX, LOGIN, PASSWORD, GROUP, TAXPROFILE, DISCOUNTPROFILE, TOTAL_REVENUE) values "
       "('c0', 'ANONYM', '', 'g0', 't0', 'd0', 0), ('c1', 'anna', 'unset', 'g1', 't1', 'd1', 0)");
  ASSERT_NO_FATAL_FAILURE(set_password("anna", "anna-pw"));
  exec("insert into TAXES (PROFILEID, CATEGORYID, TAX) values ('t0', '11', 16), ('t1', '11', 16), ('t1', '12', 7)");
  exec("insert into DISCOUNTS (PROFILEID, CATEGORYID, DISCOUNT) values ('d1', '11', 10)");
  exec("insert into CUSTOMERGROUPS (INDEX, PAYMENTGROUP) values ('g0', 'pg0'), ('g1', 'pg1')");
  exec("insert into PAYMENTS (INDEX, DESCRIPTION, TEMPLATE, PAYMENTGROUP) values "
       "('p1', 'Rechnung', '3', 'pg0'), ('p2', 'Rechnung', '3', 'pg1'), ('p3', 'Kreditkarte', '4', 'pg1')");
  exec("insert into IVPROPERTIES (MID, HID) values ('MID123', 'HID456')");
  exec("insert into INVENTORYCONTROL (INDEX, CATEGORY, PRODUCTINDEX, ONSTOCK, MINIMUM, BLOCKONMINIMUM) values "
       "('s1', '11', 'b1', 10, 2, TRUE), ('s2', '11', 'b2', 6, 5, TRUE)");
  exec("alter table PAYMENTDATA add column NAME VARCHAR(64)");
  exec("alter table PAYMENTDATA add column PAYBYINVOICE BOOLEAN");
}

void ShopData::add_product_table(const std::string& name) const {
  exec("create table " + name +
       " (INDEX VARCHAR(24), NAME VARCHAR(254), SHORTDESCR VARCHAR(254), PRICE DOUBLE PRECISION, ACTIVE BOOLEAN, "
       "priority INTEGER, TEMPLATE VARCHAR(24))");
  exec("create index " + name + "_LIST on " + name + " (ACTIVE, priority)");
}

std::string ShopData::page(const std::string& text, const Fields& fields, const std::string& session) {
  static int serial = 0;
  return named_page("p" + std::to_string(++serial) + ".htm", text, fields, session);
}

std::string ShopData::named_page(const std::string& name, const std::string& text, const Fields& fields,
                                 const std::string& session) {
  put_template(name, text);
  Fields all = {{"HTML", name}};
  if (!session.empty()) all.emplace_back("ID", session);
  all.insert(all.end(), fields.begin(), fields.end());
  CgiRequest r = CgiRequest::post("application/x-www-form-urlencoded", form_encode(all));
  r.set("TZ", "UTC");
  const CgiResult res = run(r);
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out.substr(0, kHeader.size()), kHeader) << res.out;
  return res.out.size() >= kHeader.size() ? res.out.substr(kHeader.size()) : res.out;
}

std::string ShopData::new_session() {
  const std::vector<std::string> before = session_keys();
  page("");
  for (const std::string& key : session_keys())
    if (std::find(before.begin(), before.end(), key) == before.end()) return key;
  ADD_FAILURE() << "the first visit made no session";
  return std::string();
}

void ShopData::log_in(const std::string& session, const std::string& login) const {
  exec("insert into SESSIONVAR (INDEX, NAME, VALUE) values (?, 'LOGIN', ?)", {session, login});
}

std::string ShopData::alert(const std::string& message) {
  return "\n<SCRIPT LANGUAGE=\"JavaScript\">\nalert(\"Quarn Runtime Error\\n" + message + "\")\n</SCRIPT>\n";
}

}  // namespace shoptest
