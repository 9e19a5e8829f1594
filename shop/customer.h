/*
** Who is looking, and on what terms: the request's session, the current
** customer, the category index of a category name, and the customer's tax
** and discount percentages for a category.  Prices, the basket, orders,
** the payment list and the login all start here.
**
** Every value enters its statement as a bound parameter.  A failing query
** counts as a missing row (the connection object reports the error).
*/
#ifndef QUARN_SHOP_CUSTOMER_H
#define QUARN_SHOP_CUSTOMER_H

#include <optional>
#include <string>
#include <string_view>

/* The customer a visitor without a login is priced as. */
inline constexpr const char* kAnonymous = "ANONYM";

/* The request's session key (form entry ID, at most 19 characters); "" when there is none. */
std::string request_session();

/*
** The current customer: the LOGIN variable of the request's session, or
** ANONYM when the request has no session or the session no LOGIN.  A
** LOGIN that arrives with the request is never taken.  Reads slot 4.
*/
std::string current_customer();

/* The INDEX of the PRODUCTCATEGORIES row named name, read in slot; nothing when there is none. */
std::optional<std::string> category_index(std::string_view name, int slot);

/* A customer's two profile identifiers (a missing column reads as ""). */
struct Profiles {
  std::string tax;
  std::string discount;
};

/* The profiles of the customer whose LOGIN is login, read in slot; nothing when there is no such row. */
std::optional<Profiles> customer_profiles(std::string_view login, int slot);

/* The TAX / DISCOUNT percentage of a profile for a category INDEX, read in slot; 0 when there is no row. */
double tax_percentage(std::string_view profile, std::string_view category, int slot);
double discount_percentage(std::string_view profile, std::string_view category, int slot);

/*
** The current customer's discount and tax percentages for a category
** INDEX (slot 5), as the basket freezes them into its rows; 0 when the
** customer or the percentage row is missing.
*/
float GetCustomDisc(std::string_view category);
float GetCustomVat(std::string_view category);

#endif
