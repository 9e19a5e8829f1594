/*
** The current customer and the percentage lookups.
*/
#include "shop/customer.h"

#include "cgi/cgi.h"
#include "db/adabas.h"
#include "shop/amounts.h"

namespace {

/* ID as read into a buffer of 20 bytes: 19 characters. */
constexpr size_t kSessionBuffer = 20;

/* The first column of the only row a query gives in slot, or nothing. */
std::optional<std::string> first_value(int slot, std::string_view sql, const Params& params) {
  if (!AdabasDB || !AdabasDB->SQLSelect(slot, sql, params)) return std::nullopt;
  const CDBField* f = AdabasDB->GetField(slot, 1);
  if (!f) return std::nullopt;
  return f->StrValue;
}

/* The first column of the only row a query gives in slot as a number; 0 when there is none. */
double number_of(int slot, std::string_view sql, const Params& params) {
  if (!AdabasDB || !AdabasDB->SQLSelect(slot, sql, params)) return 0;
  return column_number(AdabasDB->GetField(slot, 1));
}

/* One of the customer's percentages for a category, looked up in slot 5. */
float custom_percentage(std::string_view category, bool tax) {
  const std::optional<Profiles> p = customer_profiles(current_customer(), 5);
  if (!p) return 0;
  return float(tax ? tax_percentage(p->tax, category, 5) : discount_percentage(p->discount, category, 5));
}

}  // namespace

std::string request_session() {
  std::string id;
  cgiFormString("ID", &id, kSessionBuffer);
  return id;
}

std::string current_customer() {
  const std::string id = request_session();
  if (id.empty() || !AdabasDB) return kAnonymous;
  std::optional<std::string> login = AdabasDB->GetVar(id, "LOGIN");
  return login ? *login : kAnonymous;
}

std::optional<std::string> category_index(std::string_view name, int slot) {
  return first_value(slot, "select INDEX from PRODUCTCATEGORIES where NAMEOFCATEGORY=?", {std::string(name)});
}

std::optional<Profiles> customer_profiles(std::string_view login, int slot) {
  if (!AdabasDB ||
      !AdabasDB->SQLSelect(slot, "select TAXPROFILE, DISCOUNTPROFILE from CUSTOMERS where LOGIN=?",
                           {std::string(login)}))
    return std::nullopt;
  Profiles p;
  if (const CDBField* f = AdabasDB->GetField(slot, "TAXPROFILE")) p.tax = f->StrValue;
  if (const CDBField* f = AdabasDB->GetField(slot, "DISCOUNTPROFILE")) p.discount = f->StrValue;
  return p;
}

double tax_percentage(std::string_view profile, std::string_view category, int slot) {
  return number_of(slot, "select TAX from TAXES where PROFILEID=? and CATEGORYID=?",
                   {std::string(profile), std::string(category)});
}

double discount_percentage(std::string_view profile, std::string_view category, int slot) {
  return number_of(slot, "select DISCOUNT from DISCOUNTS where PROFILEID=? and CATEGORYID=?",
                   {std::string(profile), std::string(category)});
}

float GetCustomDisc(std::string_view category) { return custom_percentage(category, false); }
float GetCustomVat(std::string_view category) { return custom_percentage(category, true); }
