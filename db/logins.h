/*
** Logging a customer in: the password check and the session's new key,
** shared by the administration gate and the shop's %%login.
*/
#ifndef QUARN_DB_LOGINS_H
#define QUARN_DB_LOGINS_H

#include <string>
#include <string_view>

/*
** Walks the rows of the query current in slot (it must select INDEX and
** PASSWORD of CUSTOMERS) to the first whose stored password the password
** verifies; true with the slot on that row, false when none does.  A
** stored plain-text password that verified is replaced by its hash.
*/
bool FindVerifiedCustomer(int slot, std::string_view password);

/*
** Makes login the customer of the request's session under a new session
** key (CAdabasDB::RenewSession): the key the visitor came with travels in
** links and may have been planted by someone else.  The form entry ID is
** replaced by the new key, so every later link of the page carries it,
** and the session variable LOGIN names the customer.  False when the
** session could not be renewed or cannot keep LOGIN.
*/
bool RememberLogin(std::string_view login);

#endif
