/*
** Installation settings: the configuration file reader and the settings
** the request driver reads at the start of every request.
**
** The file is read line by line in pieces of at most 499 characters (the
** rest of a longer line is the next "line"); the last character of every
** piece is dropped, which for an ordinary line is its line end.  A line
** matches a key when it begins with the key, ASCII letter case ignored;
** the value follows the spaces after the key and runs to the end of the
** line.
*/
#include "cgi/settings.h"
#include "cgi/timelimit.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cgi/cgi.h"
#include "cgi/errors.h"

std::string TEMPLATEROOT;
std::string CGIBIN;
std::string SECURECGIBIN;
std::string BASEREF;
std::string SECUREBASEREF;

namespace {

/* The file every message names, whichever file is actually read. */
constexpr const char* kConfNamed = "/etc/quarn.conf";

/* Longest piece of a line read at once. */
constexpr size_t kLinePiece = 499;

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

/* One configuration file being read. */
class IniReader {
 public:
  bool open(const std::string& path) {
    close();
    file_.reset(std::fopen(path.c_str(), "r"));
    return file_ != nullptr;
  }

  bool is_open() const { return file_ != nullptr; }

  /* fclose's outcome; false when no file was open. */
  bool close() {
    if (!file_) return false;
    return std::fclose(file_.release()) == 0;
  }

  std::optional<std::string> first(std::string_view key) {
    if (!file_) return std::nullopt;
    std::clearerr(file_.get());
    if (std::fseek(file_.get(), 0, SEEK_SET) != 0) return std::nullopt;
    return next(key);
  }

  std::optional<std::string> next(std::string_view key) {
    if (!file_) return std::nullopt;
    std::string line;
    while (read_piece(&line)) {
      if (auto value = match(line, key)) return value;
    }
    return std::nullopt;
  }

 private:
  /*
  ** The next piece of at most kLinePiece characters, ending after a line
  ** feed when one comes first, without its last character.  False at the
  ** end of the file.
  */
  bool read_piece(std::string* line) {
    line->clear();
    while (line->size() < kLinePiece) {
      const int c = std::getc(file_.get());
      if (c == EOF) break;
      line->push_back(char(c));
      if (c == '\n') break;
    }
    if (line->empty()) return false;
    line->pop_back();
    return true;
  }

  static std::optional<std::string> match(std::string_view line, std::string_view key) {
    if (line.size() < key.size()) return std::nullopt;
    for (size_t i = 0; i < key.size(); ++i) {
      if (ascii_upper(line[i]) != ascii_upper(key[i])) return std::nullopt;
    }
    size_t at = key.size();
    while (at < line.size() && line[at] == ' ') ++at;
    return std::string(line.substr(at));
  }

  FilePtr file_;
};

/* The reader behind OpenIniFile and its companions. */
IniReader& current_reader() {
  static IniReader reader;
  return reader;
}

/* The environment's value of exactly that variable, also when empty. */
std::optional<std::string> from_environment(const std::string& key) {
  if (key.find('=') != std::string::npos) return std::nullopt;
  const char* v = std::getenv(key.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

/* atoi's reading of a number: blanks, a sign, digits; anything else ends it. */
int leading_integer(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    n = n * 10 + (text[i] - '0');
    if (n > static_cast<long long>(INT_MAX) + 1) n = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) n = -n;
  if (n > INT_MAX) n = INT_MAX;
  return int(n);
}

/*
** The settings of one ReadSettings call: environment first, then the file,
** which is opened at most once and only when a setting is not in the
** environment.
*/
class SettingSource {
 public:
  /* The setting, or no value when neither the environment nor the file has it. */
  std::optional<std::string> get(const std::string& key, bool* from_file) {
    *from_file = false;
    if (auto v = from_environment(key)) return v;
    if (!tried_) {
      tried_ = true;
      reader_.open(ConfigFilePath());
    }
    if (!reader_.is_open()) return std::nullopt;
    auto v = reader_.first(key);
    if (v) *from_file = true;
    return v;
  }

 private:
  IniReader reader_;  // closed when the source goes out of scope
  bool tried_ = false;
};

void missing(std::string_view name) {
  HTMLError("Die Variable " + std::string(name) + " ist nicht gesetzt ! Bitte editieren Sie '" +
            kConfNamed + "'");
}

void too_long(std::string_view name, size_t limit) {
  HTMLError("Die Variable " + std::string(name) + " ist zu lang (h\xF6" "chstens " +
            std::to_string(limit) + " Zeichen) ! Bitte editieren Sie '" + kConfNamed + "'");
}

}  // namespace

std::string ConfigFilePath() {
  const char* path = std::getenv("QUARN_CONF_FILE");
  if (path && *path) return path;
  return kConfNamed;
}

bool OpenIniFile(const std::string& path) { return current_reader().open(path); }

std::optional<std::string> GetFirstParam(std::string_view key) { return current_reader().first(key); }

std::optional<std::string> GetNextParam(std::string_view key) { return current_reader().next(key); }

bool CloseIniFile() { return current_reader().close(); }

bool ReadSettings(Settings* settings) {
  SettingSource source;
  const std::string prefix = PROGRAMNAME + "_";
  bool from_file = false;

  /*
  ** A required setting: its value, or the message and no value.  limit 0
  ** means no limit; a longer value is refused rather than cut.
  */
  auto required = [&](const std::string& key, std::string_view name,
                      size_t limit) -> std::optional<std::string> {
    auto v = source.get(key, &from_file);
    if (!v) {
      missing(name);
      return std::nullopt;
    }
    if (limit && v->size() > limit) {
      too_long(name, limit);
      return std::nullopt;
    }
    return v;
  };
  /* An optional setting: its value or the default; false when over the limit. */
  auto with_default = [&](const std::string& key, std::string_view name, size_t limit,
                      const std::string& fallback, std::string* out) {
    auto v = source.get(key, &from_file);
    *out = v ? *v : fallback;
    if (limit && out->size() > limit) {
      too_long(name, limit);
      return false;
    }
    return true;
  };

  /* The database library finds its root through the environment. */
  auto dbroot = required("DBROOT", "DBROOT", 0);
  if (!dbroot) return false;
  if (from_file) setenv("DBROOT", dbroot->c_str(), 1);
  settings->dbroot = *dbroot;

  auto timeout = source.get(prefix + "TIMEOUT", &from_file);
  settings->timeout = timeout ? leading_integer(*timeout) : 20;

  /* Not a positive number of seconds: the default, never "no limit". */
  auto timelimit = source.get(prefix + "TIMELIMIT", &from_file);
  settings->timelimit = timelimit ? leading_integer(*timelimit) : kDefaultTimeLimit;
  if (settings->timelimit <= 0) settings->timelimit = kDefaultTimeLimit;

  auto templateroot = required(prefix + "TEMPLATEROOT", "TEMPLATEROOT", 199);
  if (!templateroot) return false;
  settings->templateroot = *templateroot;
  TEMPLATEROOT = *templateroot;

  auto cgibin = required(prefix + "CGIBIN", "CGIBIN", 149);
  if (!cgibin) return false;
  CGIBIN = *cgibin;

  if (!with_default(prefix + "SECURECGIBIN", "SECURECGIBIN", 149, CGIBIN, &SECURECGIBIN)) return false;

  auto baseref = required(prefix + "BASEREF", "BASEREF", 149);
  if (!baseref) return false;
  BASEREF = *baseref;

  if (!with_default(prefix + "SECUREBASEREF", "SECUREBASEREF", 199, BASEREF, &SECUREBASEREF)) {
    return false;
  }

  if (!with_default(prefix + "DATABASE", "DATABASE", 0, std::string(), &settings->database)) {
    return false;
  }

  auto dbuser = required(prefix + "DBUSER", "DBUSER", 40);
  if (!dbuser) return false;
  settings->dbuser = *dbuser;

  auto dbpassword = required(prefix + "DBPASSWORD", "DBPASSWORD", 40);
  if (!dbpassword) return false;
  settings->dbpassword = *dbpassword;

  auto busytimeout = source.get(prefix + "BUSYTIMEOUT", &from_file);
  /* By default a waiting request outlasts a template that holds the lock until its time limit. */
  settings->busytimeout = busytimeout ? std::max(0, leading_integer(*busytimeout))
                                      : int(std::min<long>(INT_MAX, (long(settings->timelimit) + 5) * 1000));
  return true;
}

std::optional<std::string> GetSetting(std::string_view key) {
  const std::string name(key);
  if (auto v = from_environment(name)) return v;
  IniReader reader;
  if (!reader.open(ConfigFilePath())) return std::nullopt;
  return reader.first(name);
}
