/*
** The shop lists the loop instruction drives: the interpreter reaches the
** catalog and basket lists through vm/lists.h, and the driver hands them
** over before a template runs.  (%%PAYMENTLIST is two ordinary builtin
** calls, see payment.cpp.)
*/
#include "shop/lists.h"

#include "shop/shop.h"
#include "vm/lists.h"

void install_shop_lists() {
  list_operations.DBListSelect = DBListSelect;
  list_operations.DBListNext = DBListNext;
  list_operations.DBCatalogSelect = DBCatalogSelect;
  list_operations.DBCatalogNext = DBCatalogNext;
  list_operations.DBBasketSelect = DBBasketSelect;
  list_operations.DBBasketNext = DBBasketNext;
}
