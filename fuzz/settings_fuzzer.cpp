/*
** Fuzz target: the settings-file reader (cgi/settings.cpp).
**
** Any bytes are the configuration file (QUARN_CONF_FILE names it; none of
** the settings is in the environment).  The request driver's ReadSettings
** reads it, then every known key is looked up with GetSetting and walked
** through with GetFirstParam and GetNextParam.  Checked, as settings.h
** and settings.cpp promise: no value holds a line feed; the values
** ReadSettings accepts keep their limits and are the ones GetSetting
** finds; GetNextParam comes to an end.
*/
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "cgi/cgi.h"
#include "cgi/page.h"
#include "cgi/settings.h"
#include "fuzz/support/scratch.h"

namespace {

/* Every key the program reads, and two that no line is likely to start with. */
constexpr const char* kKeys[] = {
    "DBROOT",           "QUARN_TIMEOUT",  "QUARN_TEMPLATEROOT", "QUARN_CGIBIN",    "QUARN_SECURECGIBIN",
    "QUARN_BASEREF",    "QUARN_SECUREBASEREF", "QUARN_DATABASE", "QUARN_DBUSER",   "QUARN_DBPASSWORD",
    "QUARN_PAYMENTURL", "QUARN_",         "",                   "#",               "Q",
};

std::string conf_path;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "settings fuzzer: %s\n", what.c_str());
  std::abort();
}

void check_value(const std::optional<std::string>& v, std::string_view key) {
  if (v && v->find('\n') != std::string::npos) fail("the value of " + std::string(key) + " holds a line feed");
}

void check_limit(const std::string& value, size_t limit, const char* name) {
  if (value.size() > limit) fail(std::string(name) + " longer than its limit");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  conf_path = fuzz::scratch_path("quarn.conf");
  setenv("QUARN_CONF_FILE", conf_path.c_str(), 1);
  for (const char* key : kKeys)
    if (*key) unsetenv(key);
  PROGRAMNAME = "QUARN";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  fuzz::write_file(conf_path, file);

  std::string page;
  cgiOut.capture(&page);
  Settings settings;
  const bool complete = ReadSettings(&settings);
  /* A DBROOT from the file goes into the environment for the database library. */
  const std::optional<std::string> dbroot_in_environment =
      std::getenv("DBROOT") ? std::optional<std::string>(std::getenv("DBROOT")) : std::nullopt;
  unsetenv("DBROOT");
  cgiOut.capture(nullptr);

  if (complete) {
    /* The environment holds a text up to its first NUL byte. */
    if (dbroot_in_environment != settings.dbroot.substr(0, settings.dbroot.find('\0')))
      fail("DBROOT not handed to the environment");
    check_limit(settings.templateroot, 199, "TEMPLATEROOT");
    check_limit(CGIBIN, 149, "CGIBIN");
    check_limit(SECURECGIBIN, 149, "SECURECGIBIN");
    check_limit(BASEREF, 149, "BASEREF");
    check_limit(SECUREBASEREF, 199, "SECUREBASEREF");
    check_limit(settings.dbuser, 40, "DBUSER");
    check_limit(settings.dbpassword, 40, "DBPASSWORD");
    if (GetSetting("DBROOT") != settings.dbroot || GetSetting("QUARN_TEMPLATEROOT") != settings.templateroot ||
        GetSetting("QUARN_CGIBIN") != CGIBIN || GetSetting("QUARN_BASEREF") != BASEREF ||
        GetSetting("QUARN_DBUSER") != settings.dbuser || GetSetting("QUARN_DBPASSWORD") != settings.dbpassword)
      fail("ReadSettings and GetSetting disagree");
  }

  if (!OpenIniFile(conf_path)) fail("cannot open the configuration file");
  for (const char* key : kKeys) {
    check_value(GetSetting(key), key);
    std::optional<std::string> v = GetFirstParam(key);
    /* Each value ends a line or a piece of one, so there are at most size + 1 of them. */
    for (size_t n = 0; v; ++n) {
      check_value(v, key);
      if (n > size) fail("GetNextParam does not come to an end");
      v = GetNextParam(key);
    }
  }
  if (!CloseIniFile()) fail("CloseIniFile");
  return 0;
}
