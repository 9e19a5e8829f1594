/*
** Row amounts and the basket walk.
*/
#include "shop/amounts.h"

#include <cstdio>
#include <cstdlib>

#include "builtins/format.h"
#include "db/adabas.h"

float customer_price(float price, double discount, double tax) {
  float p = price;
  if (discount > 0) p = float(p - double(p) / 100 * discount);
  if (tax > 0) p = float(p + double(p) / 100 * tax);
  return p;
}

// Rounding goes through the printed text, so the result matches what "%.2f" shows: 10.714 prints
// as "10.71" and is read back as 10.71f.
float round_cents(double amount) {
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "%.2f", amount);
  if (n <= 0 || size_t(n) >= sizeof buf) return float(amount); /* not finite or absurdly large: as it is */
  return std::strtof(buf, nullptr);
}

RowAmounts row_amounts(float price, double discount, double tax, int32_t quantity) {
  RowAmounts a;
  a.unit = round_cents(customer_price(price, discount, tax));
  a.gross = float(double(a.unit) * quantity);
  // This takes the tax out of a gross that already holds it: for gross 21.42 and tax 19, 19 *
  // 21.42 / 119 = 3.42.
  a.tax = tax > 0 ? round_cents(tax * a.gross / (100 + tax)) : 0.0f;
  return a;
}

std::string column_text(const CDBField* field) {
  if (!field) return std::string();
  switch (field->Type) {
    case FIELD_INTEGER:
    case FIELD_BOOLEAN: return std::to_string(field->IntValue);
    // "%f" gives six decimals, such as "10.710000".
    case FIELD_FLOAT: return format("%f", field->FloatValue);
    case FIELD_DATE: return field->DateText;
    case FIELD_TIME: return field->TimeText;
    case FIELD_TIMESTAMP: return field->TimestampText;
    default: return field->StrValue;
  }
}

double column_number(const CDBField* field) {
  if (!field) return 0;
  switch (field->Type) {
    case FIELD_FLOAT: return field->FloatValue;
    case FIELD_INTEGER:
    case FIELD_BOOLEAN: return field->IntValue;
    case FIELD_STRING:
    // Text that is not a number reads as 0.
    case FIELD_TEXT: return std::atof(field->StrValue.c_str());
    default: return 0;
  }
}

RowTerms row_terms(int slot) {
  RowTerms t;
  if (!AdabasDB) return t;
  t.discount = column_number(AdabasDB->GetField(slot, "CUSTOMDISC"));
  t.tax = column_number(AdabasDB->GetField(slot, "CUSTOMVAT"));
  t.quantity = int32_t(column_number(AdabasDB->GetField(slot, "QUANTITY")));
  return t;
}

std::optional<float> list_price(std::string_view table, std::string_view product, int slot) {
  // The table name is pasted into the SQL text, so only plain identifiers pass; the product key is
  // bound as a parameter.
  if (!AdabasDB || !is_plain_identifier(table)) return std::nullopt;
  if (!AdabasDB->SQLSelect(slot, "SELECT PRICE FROM " + std::string(table) + " where INDEX=?",
                           {std::string(product)}))
    return std::nullopt;
  const CDBField* price = AdabasDB->GetField(slot, "PRICE");
  if (!price) return std::nullopt;
  return float(column_number(price));
}

bool select_basket(const std::string& session) {
  // This is true only when SQLSelect returns exactly 1.
  return AdabasDB &&
         AdabasDB->SQLSelect(5,
                             "select PRODUCTCATEGORIES.NAMEOFCATEGORY, BASKETITEMS.* from BASKETITEMS, "
                             "PRODUCTCATEGORIES where PRODUCTCATEGORIES.INDEX=BASKETITEMS.CATEGORYID and "
                             "BASKETITEMS.BASKETID=? order by BASKETITEMS.INDEX",
                             {session}) == 1;
}

std::optional<RowAmounts> basket_row_amounts(int row_slot, int price_slot, std::string_view category_name) {
  if (!AdabasDB) return std::nullopt;
  /* Everything the price query in price_slot would overwrite is taken first (the slots may be the same). */
  const std::string product = column_text(AdabasDB->GetField(row_slot, "PRODUCTID"));
  const RowTerms terms = row_terms(row_slot);
  const std::optional<float> price = list_price(category_name, product, price_slot);
  if (!price) return std::nullopt;
  // A quantity of 0 gives a gross of 0 and a tax of 0.
  return row_amounts(*price, terms.discount, terms.tax, terms.quantity);
}
