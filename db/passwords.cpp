/*
** Password hashes and session keys: the secrets of the shop.
*/
#include "db/passwords.h"

#include <crypt.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

/* Equality that takes as long wherever the texts differ. */
bool same_text(std::string_view a, std::string_view b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

/* Stored hashes look like "$id$..."; anything else is an old plain password. */
bool is_hash(std::string_view stored) { return stored.size() > 3 && stored[0] == '$'; }

/* Fills buf from the system's random source. */
bool random_bytes(void* buf, size_t n) {
  auto* p = static_cast<unsigned char*>(buf);
  while (n) {
    const ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += got;
    n -= size_t(got);
  }
  return true;
}

}  // namespace

std::string hash_password(std::string_view password) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, salt, sizeof salt)) return std::string();
  auto data = std::make_unique<crypt_data>();
  const std::string pw(password);
  const char* hash = crypt_rn(pw.c_str(), salt, data.get(), sizeof *data);
  return hash && hash[0] == '$' ? std::string(hash) : std::string();
}

bool verify_password(std::string_view password, std::string_view stored, bool* plain) {
  /* No stored password is no password at all: it opens nothing, not even with an empty one. */
  *plain = false;
  if (stored.empty()) return false;
  *plain = !is_hash(stored);
  if (*plain) return same_text(password, stored);
  auto data = std::make_unique<crypt_data>();
  const std::string pw(password), setting(stored);
  const char* hash = crypt_rn(pw.c_str(), setting.c_str(), data.get(), sizeof *data);
  return hash && same_text(hash, stored);
}

std::string new_session_key() {
  std::string key;
  while (key.size() < 19) {
    unsigned char bytes[32];
    if (!random_bytes(bytes, sizeof bytes)) return std::string();
    for (const unsigned char b : bytes) {
      /* 250 = 25 * 10: taking b % 10 only below it keeps every digit equally likely. */
      if (b >= 250) continue;
      const char digit = char('0' + b % 10);
      if (key.empty() && digit == '0') continue;
      if (key.size() < 19) key += digit;
    }
  }
  return key;
}
