/*
** Customer prices: %%price, %%vat, %%discount and %%currency.
**
** The price a visitor sees depends on who is looking: the list price less
** the current customer's discount for the product's category, plus his
** tax on what remains.  The category is the form entry CATEGORY (the
** running product list sets it), the customer the session's LOGIN or
** ANONYM (customer.h).  A missing row anywhere means 0 %.
*/
#include "shop/shop.h"

#include "builtins/format.h"
#include "cgi/cgi.h"
#include "cgi/errors.h"
#include "shop/amounts.h"
#include "shop/customer.h"

namespace {

/* CATEGORY as read into a buffer of 200 bytes: 199 characters. */
constexpr size_t kCategoryBuffer = 200;

/* The slot of every lookup here: these are single rows, read inside running lists. */
constexpr int kSlot = 4;

/*
** One of the current customer's percentages for the category named name:
** 0 when the category, the customer or the percentage row is missing.
*/
double percentage_for(const std::string& name, bool tax) {
  const std::string customer = current_customer();
  const std::optional<std::string> category = category_index(name, kSlot);
  if (!category) return 0;
  const std::optional<Profiles> p = customer_profiles(customer, kSlot);
  if (!p) return 0;
  return tax ? tax_percentage(p->tax, *category, kSlot) : discount_percentage(p->discount, *category, kSlot);
}

/* %%vat and %%discount share everything but the percentage and the message. */
t_Value percentage_builtin(const t_Value* args, bool tax, std::string_view message) {
  if (args[0].type != Kind::String) {
    RuntimeError1(message);
    return t_Value::NotSet();
  }
  return t_Value::Float(float(percentage_for(args[0].str, tax)));
}

}  // namespace

/*
** %%price[list price]: the current customer's price for the category of
** the form entry CATEGORY, as price text (1.288,82).  Discount first, tax
** on the discounted price, each only when greater than 0.  Not a FLOAT:
** message, NOTSET.  No CATEGORY: message, the list price unchanged.
*/
t_Value base_price(const t_Value* args) {
  if (args[0].type != Kind::Float) {
    RuntimeError1("%%price[PARAMETER] - PARAMETER must be FLOAT");
    return t_Value::NotSet();
  }
  std::string name;
  if (cgiFormString("CATEGORY", &name, kCategoryBuffer) == FORM_NOT_FOUND)
    RuntimeError1("%%price[PARAMETER] - CATEGORY not set");

  const std::string customer = current_customer();
  double discount = 0, tax = 0;
  if (const std::optional<std::string> category = category_index(name, kSlot)) {
    if (const std::optional<Profiles> p = customer_profiles(customer, kSlot)) {
      discount = discount_percentage(p->discount, *category, kSlot);
      tax = tax_percentage(p->tax, *category, kSlot);
    }
  }
  return t_Value::String(price_text(customer_price(args[0].fval, discount, tax)));
}

/* %%vat[category name]: the current customer's tax percentage for it (FLOAT, 0 when none). */
t_Value base_vat(const t_Value* args) {
  return percentage_builtin(args, true, "%%vat[PARAMETER] - PARAMETER must be STRING");
}

/* %%discount[category name]: the current customer's discount percentage for it (FLOAT, 0 when none). */
t_Value base_discount(const t_Value* args) {
  return percentage_builtin(args, false, "%%discount[PARAMETER] - PARAMETER must be STRING");
}

/* %%currency: "DM"; with any argument the long name "Deutsche Mark". */
t_Value base_currency(const t_Value* args) {
  return t_Value::String(args[0].type == Kind::NotSet ? "DM" : "Deutsche Mark");
}
