/*
** Customer passwords.  They are stored as crypt(3) hashes (yescrypt); a
** stored value that is not a hash is an old plain-text password, accepted
** once more and then replaced by its hash.
*/
#ifndef QUARN_DB_PASSWORDS_H
#define QUARN_DB_PASSWORDS_H

#include <string>
#include <string_view>

/* A new hash of the password; empty when the system cannot make one. */
std::string hash_password(std::string_view password);

/*
** True when password is the one stored; never when nothing is stored (an
** empty stored value).  *plain is set when the stored
** value was plain text (the caller replaces it by a hash).  Compares in
** time independent of where the texts differ.
*/
bool verify_password(std::string_view password, std::string_view stored, bool* plain);

/*
** A new session key: 19 decimal digits from the system's random source,
** the first not 0; empty if the system has no random bytes to give.
*/
std::string new_session_key();

#endif
