/*
** Money arithmetic of basket and order rows, and the walks over a
** session's basket that the amounts, the payment applet and the order
** share.
**
** Prices and amounts are 32-bit floats: every intermediate price is
** stored in that precision, products and quotients are computed in double
** first.  For one row with list price p, discount d, tax t and quantity q:
**   unit  = p - p/100 * d, then unit + unit/100 * t   (each percentage
**           only when it is greater than 0, as prices are shown)
**   unit  rounded to two decimals as "%.2f" rounds
**   gross = unit * q
**   tax   = t * gross / (100 + t), rounded to two decimals (0 when t <= 0)
*/
#ifndef QUARN_SHOP_AMOUNTS_H
#define QUARN_SHOP_AMOUNTS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/field.h"

struct RowAmounts {
  float unit = 0;   /* price of one unit, rounded to cents */
  float gross = 0;  /* unit * quantity */
  float tax = 0;    /* tax contained in gross, rounded to cents */
};

/* price reduced by discount %, then increased by tax %, each only when > 0; stored as 32-bit floats. */
float customer_price(float price, double discount, double tax);

/* An amount rounded to two decimals as "%.2f" rounds, as a 32-bit float. */
float round_cents(double amount);

/* The amounts of one row. */
RowAmounts row_amounts(float price, double discount, double tax, int32_t quantity);

/* A column as text whatever its kind ("" for none): keys may be numbers in an operator's tables. */
std::string column_text(const CDBField* field);
/* A column as a number: FLOAT, INTEGER, BOOLEAN, or a text read like atof; 0 for none. */
double column_number(const CDBField* field);

/* What a basket or order row froze: CUSTOMDISC, CUSTOMVAT and QUANTITY of the row current in slot. */
struct RowTerms {
  double discount = 0;
  double tax = 0;
  int32_t quantity = 0;
};
RowTerms row_terms(int slot);

/*
** The PRICE of product `product` in product table `table`, read in slot
** ("SELECT PRICE FROM table where INDEX=?"); nothing when the table name is
** not a plain identifier or there is no such row.
*/
std::optional<float> list_price(std::string_view table, std::string_view product, int slot);

/*
** Runs in slot 5 the query of the session's basket rows joined with their
** category names: NAMEOFCATEGORY and every column of BASKETITEMS, in
** the order of the rows' keys.  True when a first row is current.
*/
bool select_basket(const std::string& session);

/*
** The amounts of the basket row current in row_slot (a row of
** select_basket, or of BASKETITEMS with the category name given), its list
** price read in price_slot; nothing when the price cannot be read.
*/
std::optional<RowAmounts> basket_row_amounts(int row_slot, int price_slot, std::string_view category_name);

#endif
