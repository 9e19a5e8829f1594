/*
** The customer login %%login[login, password]: makes a customer of
** CUSTOMERS the session's customer, so that prices, payment methods and
** orders refer to his profiles, group and row from then on.
**
** Passwords are stored as crypt(3) hashes and verified here, never in a
** statement; an old plain-text password is accepted once more and then
** replaced by its hash.  An empty stored password opens nothing.
**
** A successful login gives the session a new key, as the administration
** login does: the key the visitor came with travels in links and may have
** been handed to him by someone else, who must not share the logged-in
** session.  The session row, its variables and its basket move to the new
** key, the old key opens nothing any more, and the form entry ID carries
** the new key for the rest of the request, so every link the page writes
** from then on carries it.
**
** Slots: the customer rows and the basket walk use slot 5, the
** percentages slot 4.
*/
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "builtins/format.h"
#include "cgi/cgi.h"
#include "cgi/errors.h"
#include "db/adabas.h"
#include "db/logins.h"
#include "shop/amounts.h"
#include "shop/customer.h"
#include "shop/shop.h"

namespace {

constexpr const char* kLoginArgument1 = "%%login[PARAMETER1,PARAMETER2] - PARAMETER1 must be STRING";
constexpr const char* kLoginArgument2 = "%%login[PARAMETER1,PARAMETER2] - PARAMETER2 must be STRING";

/* The CUSTOMERS row a login name and password open. */
struct Customer {
  std::string index;
  Profiles profiles;
};

/*
** The first CUSTOMERS row with this LOGIN whose stored password the
** password verifies (several rows may share a LOGIN); nothing when none
** does.  Walks slot 5.
*/
std::optional<Customer> check_password(const std::string& login, const std::string& password) {
  if (!AdabasDB->SQLSelect(5, "select INDEX, PASSWORD, TAXPROFILE, DISCOUNTPROFILE from CUSTOMERS where LOGIN=?",
                           {login}) ||
      !FindVerifiedCustomer(5, password))
    return std::nullopt;
  Customer c;
  c.index = column_text(AdabasDB->GetField(5, "INDEX"));
  c.profiles.tax = column_text(AdabasDB->GetField(5, "TAXPROFILE"));
  c.profiles.discount = column_text(AdabasDB->GetField(5, "DISCOUNTPROFILE"));
  return c;
}

/*
** Sets CUSTOMDISC and CUSTOMVAT of every row of the session's basket to
** the customer's percentages for the row's category (0 where his profile
** has no row).  The rows are read first (slot 5), then changed one by one.
*/
void reprice_basket(const std::string& session, const Profiles& profiles) {
  std::vector<std::pair<std::string, std::string>> rows; /* INDEX, CATEGORYID */
  if (AdabasDB->SQLSelect(5, "select INDEX, CATEGORYID from BASKETITEMS where BASKETID=?", {session})) {
    do {
      rows.emplace_back(column_text(AdabasDB->GetField(5, "INDEX")), column_text(AdabasDB->GetField(5, "CATEGORYID")));
    } while (AdabasDB->GetNext(5));
  }
  CAdabasDB::SessionWork work(*AdabasDB);
  for (const auto& [index, category] : rows) {
    const double discount = discount_percentage(profiles.discount, category, 4);
    const double tax = tax_percentage(profiles.tax, category, 4);
    AdabasDB->SQLUpdate("update BASKETITEMS set CUSTOMDISC=?, CUSTOMVAT=? where INDEX=? and BASKETID=?",
                        {format("%f", discount), format("%f", tax), index, session});
  }
}

}  // namespace

/*
** %%login[login, password]: BOOL 1 when a customer with this LOGIN has
** this password; the session then has a new key (form entry ID), its
** variable LOGIN and the form entry LOGIN name him, and its basket rows
** carry his percentages.  A wrong name or password gives BOOL 0 and
** changes nothing.  A session that cannot be renewed, or cannot keep the
** LOGIN variable, gives BOOL 0 too and keeps its previous customer.
** Arguments that are not STRINGs: message, BOOL 0.
*/
t_Value base_login(const t_Value* args) {
  const std::string session = request_session();
  if (args[0].type != Kind::String) {
    RuntimeError1(kLoginArgument1);
    return t_Value::Bool(false);
  }
  if (args[1].type != Kind::String) {
    RuntimeError1(kLoginArgument2);
    return t_Value::Bool(false);
  }
  if (!AdabasDB || session.empty()) return t_Value::Bool(false);
  const std::string& login = args[0].str;
  const std::optional<Customer> customer = check_password(login, args[1].str);
  if (!customer) return t_Value::Bool(false);

  /* The new key first: the current customer is read from the LOGIN variable of the session ID names. */
  if (!RememberLogin(login)) return t_Value::Bool(false);
  InsertEntry("LOGIN", login);
  reprice_basket(request_session(), customer->profiles);
  return t_Value::Bool(true);
}
