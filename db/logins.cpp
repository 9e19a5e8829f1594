/*
** The steps every login shares.
*/
#include "db/logins.h"

#include "cgi/cgi.h"
#include "db/adabas.h"
#include "db/passwords.h"

namespace {

/* ID as read into a buffer of 20 bytes: 19 characters. */
constexpr size_t kIdField = 20;

}  // namespace

bool FindVerifiedCustomer(int slot, std::string_view password) {
  if (!AdabasDB || AdabasDB->GetCurrentRow(slot) == 0) return false;
  do {
    const CDBField* index = AdabasDB->GetField(slot, "INDEX");
    const CDBField* stored = AdabasDB->GetField(slot, "PASSWORD");
    bool plain = false;
    if (!index || !stored || !verify_password(password, stored->StrValue, &plain)) continue;
    if (plain) {
      /* Shown to be right: from now on only its hash is kept. */
      const std::string hash = hash_password(password);
      if (!hash.empty()) AdabasDB->SQLUpdate("update CUSTOMERS set PASSWORD=? where INDEX=?", {hash, index->StrValue});
    }
    return true;
  } while (AdabasDB->GetNext(slot));
  return false;
}

bool RememberLogin(std::string_view login) {
  if (!AdabasDB) return false;
  std::string id;
  cgiFormString("ID", &id, kIdField);
  const std::string renewed = AdabasDB->RenewSession(id);
  if (renewed.empty()) return false;
  InsertEntry("ID", renewed);
  return AdabasDB->UpdateVar(renewed, "LOGIN", login) || AdabasDB->InsertVar(renewed, "LOGIN", login);
}
