/*
** Customer prices through templates: the current customer's discount and
** tax for a category, the price text, the currency.
*/
#include "tests/request/shop_data.h"

namespace shoptest {
namespace {

class ShopPrices : public ShopData {};

TEST_P(ShopPrices, FixtureLoads) {
  EXPECT_EQ(count("BOOKS"), 4);
  EXPECT_EQ(page("%%[B].select[\"select NAME from BOOKS where INDEX='b2'\"]%%[B].[NAME]"), std::string("R\xE4uber"));
}

QUARN_SHOP_BACKENDS(ShopPrices);

}  // namespace
}  // namespace shoptest
