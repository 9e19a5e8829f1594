/*
** A small shop for the tests of prices, catalog, basket, orders, payment
** and login, on top of the empty shop of ShopTest.  After SetUp:
**
**   PRODUCTCATEGORIES  INDEX NAMEOFCATEGORY PARENT ACTIVE priority TEMPLATE
**                      11    BOOKS          0      TRUE   1        2
**                      12    MUSIC          0      TRUE   2        ""
**                      13    OLD            0      FALSE  3        ""
**                      7     HIDDEN         0      TRUE   0        ""
**                      21    NOVELS         11     TRUE   1        ""
**   product tables BOOKS and MUSIC: INDEX, NAME, SHORTDESCR, PRICE (DOUBLE),
**                  ACTIVE, priority, TEMPLATE; indexed on (ACTIVE, priority)
**     BOOKS  b1 Faust        "Teil 1"  19.99  TRUE  1  "1"
**            b2 R\xE4uber    "Drama"   10.00  TRUE  2  ""
**            b3 Woyzeck      "Fragment" 1234.5 TRUE 3  ""
**            b4 Verboten     ""        5.00   FALSE 4  ""
**     MUSIC  m1 Requiem      "Mozart"  5.00   TRUE  1  ""
**   HTML_TEMPLATES  1 product.htm, 2 category.htm, 3 pay/invoice.htm, 4 pay/card.htm
**   CUSTOMERS  c0 ANONYM  (no password) GROUP g0 TAXPROFILE t0 DISCOUNTPROFILE d0
**              c1 anna    password "anna-pw" (hashed) GROUP g1 t1 d1  TOTAL_REVENUE 0
**   TAXES      t0/11 16, t0/12 0 (no row: MUSIC untaxed for ANONYM), t1/11 16, t1/12 7
**   DISCOUNTS  d1/11 10
**   CUSTOMERGROUPS  g0 -> pg0, g1 -> pg1
**   PAYMENTS   p1 Rechnung template 3 group pg0; p2 Rechnung 3 pg1; p3 Kreditkarte 4 pg1
**   IVPROPERTIES  MID123 / HID456
**   INVENTORYCONTROL (INDEX, CATEGORY, PRODUCTINDEX, ONSTOCK, MINIMUM, BLOCKONMINIMUM)
**              s1 11 b1 10 2 TRUE;  s2 11 b2 6 5 TRUE;  (b3 and m1 have no stock row)
**   PAYMENTDATA gains the columns NAME VARCHAR(64), PAYBYINVOICE BOOLEAN.
**
** Tests add or change rows with exec() as they need.
*/
#ifndef QUARN_TESTS_REQUEST_SHOP_DATA_H
#define QUARN_TESTS_REQUEST_SHOP_DATA_H

#include <string>
#include <utility>
#include <vector>

#include "tests/request/shop_fixture.h"

namespace shoptest {

using Fields = std::vector<std::pair<std::string, std::string>>;

class ShopData : public ShopTest {
 protected:
  void SetUp() override;

  /* A product table with the columns above and its list index. */
  void add_product_table(const std::string& name) const;

  /*
  ** Runs template text as a page of its own (a new template file each
  ** call), posting HTML, ID when session is not empty, and the fields; TZ
  ** is UTC.  Returns the page after the header.
  */
  std::string page(const std::string& text, const Fields& fields = {}, const std::string& session = "");
  /* The same under a template name of the caller's (links name their page). */
  std::string named_page(const std::string& name, const std::string& text, const Fields& fields = {},
                         const std::string& session = "");

  /* A new session, made by a first visit; its key. */
  std::string new_session();

  /* Logs the session in as customer login (the session variable LOGIN, as a successful login leaves it). */
  void log_in(const std::string& session, const std::string& login) const;

  /* The alert a builtin writes for a message. */
  static std::string alert(const std::string& message);
};

}  // namespace shoptest

#endif
