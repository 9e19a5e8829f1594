/*
** Customer prices through templates: the current customer's discount and
** tax for the category of the running list, the price text, the
** percentages, the currency, and who the current customer is.
*/
#include "tests/request/shop_data.h"

namespace shoptest {
namespace {

class ShopPrices : public ShopData {};

TEST_P(ShopPrices, PricesOfTheCurrentCustomer) {
  const std::string anna = new_session();
  log_in(anna, "anna");
  const struct {
    std::string session, category, price, expected;
  } cases[] = {
      /* anna: 10 % discount and 16 % tax on BOOKS, 7 % tax on MUSIC. */
      {anna, "BOOKS", "1234.5", "1.288,82"},
      {anna, "MUSIC", "5.0", "5,35"},
      /* ANONYM: 16 % tax on BOOKS, nothing on MUSIC. */
      {"", "BOOKS", "19.99", "23,19"},
      {"", "MUSIC", "1000000.0", "1.000.000,00"},
      {"", "MUSIC", "100.0", "100,00"},
      {"", "MUSIC", "0.0-1234.5", "-1.234,50"},
      {"", "MUSIC", "0.5", "0,50"},
      /* A category without a PRODUCTCATEGORIES row: unchanged. */
      {anna, "NOSUCH", "1234.5", "1.234,50"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(page("%%price[" + c.price + "]", {{"CATEGORY", c.category}}, c.session), c.expected)
        << c.category << " " << c.price;
  }
  EXPECT_EQ(page("%%vat[\"BOOKS\"]|%%discount[\"BOOKS\"]|%%vat[\"MUSIC\"]|%%discount[\"MUSIC\"]", {}, anna),
            "16,00|10,00|7,00|0,00");
  EXPECT_EQ(page("%%vat[\"BOOKS\"]|%%discount[\"BOOKS\"]|%%vat[\"NOSUCH\"]"), "16,00|0,00|0,00");
}

TEST_P(ShopPrices, MissingAnonymousCustomerAndNegativePercentagesLeavePricesUnchanged) {
  exec("insert into DISCOUNTS (PROFILEID, CATEGORYID, DISCOUNT) values ('d1', '12', -20)");
  exec("update TAXES set TAX=-5 where PROFILEID='t1' and CATEGORYID='12'");
  const std::string anna = new_session();
  log_in(anna, "anna");
  EXPECT_EQ(page("%%price[5.0]|%%vat[\"MUSIC\"]|%%discount[\"MUSIC\"]", {{"CATEGORY", "MUSIC"}}, anna),
            "5,00|-5,00|-20,00");

  exec("delete from CUSTOMERS where LOGIN='ANONYM'");
  EXPECT_EQ(page("%%price[19.99]|%%vat[\"BOOKS\"]|%%discount[\"BOOKS\"]", {{"CATEGORY", "BOOKS"}}), "19,99|0,00|0,00");
}

TEST_P(ShopPrices, LoginSentWithTheRequestIsNotTheCustomer) {
  /* Neither a bare visitor nor a session of ANONYM becomes anna by sending LOGIN=anna. */
  const std::string session = new_session();
  for (const std::string& s : {std::string(), session}) {
    EXPECT_EQ(page("%%price[1234.5]", {{"CATEGORY", "BOOKS"}, {"LOGIN", "anna"}}, s), "1.432,02");
  }
}

TEST_P(ShopPrices, MessagesAndTheCurrency) {
  EXPECT_EQ(page("%%price[10]|%%price[\"10\"]|%%vat[11]|%%discount[1.5]|", {{"CATEGORY", "BOOKS"}}),
            alert("%%price[PARAMETER] - PARAMETER must be FLOAT") + "|" +
                alert("%%price[PARAMETER] - PARAMETER must be FLOAT") + "|" +
                alert("%%vat[PARAMETER] - PARAMETER must be STRING") + "|" +
                alert("%%discount[PARAMETER] - PARAMETER must be STRING") + "|");
  /* Without CATEGORY: said, and the list price unchanged. */
  EXPECT_EQ(page("%%price[19.99]"), alert("%%price[PARAMETER] - CATEGORY not set") + "19,99");
  EXPECT_EQ(page("%%currency|%%currency[1]|%%currency[\"x\"]"), "DM|Deutsche Mark|Deutsche Mark");
}

QUARN_SHOP_BACKENDS(ShopPrices);

}  // namespace
}  // namespace shoptest
