/*
** The shop's builtins, by family, each reached from templates through the
** table in registry.cpp under its own name (%%price calls base_price,
** %%PRODUCT.[NAME] calls product_lookup).  The list operations that the
** loop instruction drives are in lists.cpp.
**
** Cursor slots: the running lists use slot 5, single-row lookups slot 4,
** the basket list's product row slot 3 (see db/adabas.h).  A builtin that
** uses slot 5 inside a list replaces that list's rows.
*/
#ifndef QUARN_SHOP_SHOP_H
#define QUARN_SHOP_SHOP_H

#include <cstdint>
#include <string>

#include "vm/value.h"

/* prices.cpp: customer prices, taxes, discounts, the currency */
t_Value base_price(const t_Value* args);
t_Value base_vat(const t_Value* args);
t_Value base_discount(const t_Value* args);
t_Value base_currency(const t_Value* args);

/* catalog.cpp: product and category lists, their lookups, paging and detail links */
int DBListSelect(const std::string& table, int32_t limit);
int DBListNext();
int DBCatalogSelect(const t_Value& first, const t_Value& second);
int DBCatalogNext();
t_Value product_lookup(const t_Value* args);
t_Value catalog_lookup(const t_Value* args);
t_Value base_productnext(const t_Value* args);
t_Value base_productprev(const t_Value* args);
t_Value base_catalognext(const t_Value* args);
t_Value base_catalogprev(const t_Value* args);
t_Value base_productlink(const t_Value* args);
t_Value base_cataloglink(const t_Value* args);

/* basket.cpp: the basket list, put-in links, changes, stock, amounts */
int DBBasketSelect(const t_Value& limit);
int DBBasketNext();
t_Value basket_lookup(const t_Value* args);
t_Value base_basketnext(const t_Value* args);
t_Value base_basketprev(const t_Value* args);
t_Value base_tobasket(const t_Value* args);
t_Value base_tobasketwindow(const t_Value* args);
t_Value base_basketinsert(const t_Value* args);
t_Value base_basketupdate(const t_Value* args);
t_Value base_basketdelete(const t_Value* args);
t_Value base_evailable(const t_Value* args);
t_Value base_basketsum(const t_Value* args);
t_Value base_basketrowsum(const t_Value* args);
t_Value base_basketrowvat(const t_Value* args);
t_Value base_basketvat(const t_Value* args);

/* orders.cpp: placing an order, order amounts */
t_Value base_basketorder(const t_Value* args);
t_Value base_ordersum(const t_Value* args);
t_Value base_ordervat(const t_Value* args);
t_Value base_orderrowsum(const t_Value* args);
t_Value base_orderrowvat(const t_Value* args);

/* payment.cpp: payment methods and the payment applet */
t_Value base_paymentlist(const t_Value* args);
t_Value base_paymentend(const t_Value* args);
t_Value payment_lookup(const t_Value* args);
t_Value base_payorder(const t_Value* args);

/* login.cpp: the customer login */
t_Value base_login(const t_Value* args);

#endif
