/*
** Installation settings in-process: the configuration file reader (line
** pieces of 499 characters, the dropped last character, key matching,
** first match, continuing lookups), the file's location, and ReadSettings
** with environment precedence, defaults, the database root put into the
** environment, messages for missing settings and values over their limits.
*/
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cgi/cgi.h"
#include "cgi/page.h"
#include "cgi/settings.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;

/* A directory made by mkdtemp, removed with its contents on destruction. */
class TempDir {
 public:
  // TMPDIR is used when it is set and non-empty, otherwise /tmp.
  TempDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/settingstest.XXXXXX";
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable, NUL-terminated buffer
    // rather than the string's own storage.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    // The exception carries the errno text, so a test that cannot make its directory fails with
    // the cause.
    if (!mkdtemp(buf.data())) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    path_ = buf.data();
  }
  ~TempDir() {
    // This overload of remove_all reports failure through ec instead of throwing, so the
    // destructor never throws.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // Copying is deleted so that only one object ever removes the directory.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

/* The error page HTMLError writes for message. */
std::string error_page(const std::string& message) {
  // Repeats the page HTMLError writes, so expected error pages can be built from just the message.
  return "<HTML><BODY>\n<H2>Quarn V1.0.3.1</H2>\n<B>" + message + "</B>\n</BODY></HTML>\n";
}

std::string missing_message(const std::string& name) {
  // The message always names /etc/quarn.conf, even while QUARN_CONF_FILE points the reader at a
  // temporary file.
  return "Die Variable " + name + " ist nicht gesetzt ! Bitte editieren Sie '/etc/quarn.conf'";
}

std::string too_long_message(const std::string& name, size_t limit) {
  // The literal is split after \xF6 because a hex escape would otherwise take the following 'c' as
  // another hex digit.
  return "Die Variable " + name + " ist zu lang (h\xF6" "chstens " + std::to_string(limit) +
         " Zeichen) ! Bitte editieren Sie '/etc/quarn.conf'";
}

// These suffixes are joined with both QUARN_ and SHOP_, because one test switches PROGRAMNAME to
// SHOP.
const char* const kSuffixes[] = {"TIMEOUT", "TEMPLATEROOT", "CGIBIN", "SECURECGIBIN", "BASEREF",
                                 "SECUREBASEREF", "DATABASE", "DBUSER", "DBPASSWORD", "PAYMENTURL",
                                 "BUSYTIMEOUT", "TIMELIMIT"};

/* Every variable the tests touch: saved, cleared, and restored afterwards. */
std::vector<std::string> touched_variables() {
  // DBROOT carries no program prefix, and QUARN_CONF_FILE selects which file the reader opens.
  std::vector<std::string> names = {"DBROOT", "QUARN_CONF_FILE"};
  for (const char* prefix : {"QUARN_", "SHOP_"}) {
    for (const char* suffix : kSuffixes) names.push_back(std::string(prefix) + suffix);
  }
  return names;
}

class SettingsTest : public ::testing::Test {
 protected:
  // Each variable is saved and then unset, so the environment the tests run in cannot feed values
  // into ReadSettings.
  void SetUp() override {
    for (const std::string& name : touched_variables()) {
      if (const char* v = std::getenv(name.c_str())) saved_env_[name] = v;
      unsetenv(name.c_str());
    }
    // ReadSettings writes PROGRAMNAME and the four link globals, so they are saved here and
    // restored in TearDown.
    saved_program_ = PROGRAMNAME;
    PROGRAMNAME = "QUARN";
    saved_links_ = {CGIBIN, SECURECGIBIN, BASEREF, SECUREBASEREF};
    // The file is only named here and does not exist yet, so a test that never calls write_conf
    // runs without a file.
    conf_ = dir_.path() / "quarn.conf";
    setenv("QUARN_CONF_FILE", conf_.c_str(), 1);
  }

  void TearDown() override {
    // A reader a test left open is closed first, so it does not carry over into the next test.
    CloseIniFile();
    // Variables that had a value before the test get it back, and all others are unset again,
    // whatever the test set.
    for (const std::string& name : touched_variables()) {
      auto it = saved_env_.find(name);
      if (it != saved_env_.end()) {
        setenv(name.c_str(), it->second.c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    PROGRAMNAME = saved_program_;
    CGIBIN = saved_links_[0];
    SECURECGIBIN = saved_links_[1];
    BASEREF = saved_links_[2];
    SECUREBASEREF = saved_links_[3];
  }

  void write_conf(const std::string& text) { testfiles::write_file(conf_, text); }

  /* ReadSettings with the page it wrote. */
  bool read(Settings* s, std::string* page) {
    // The page is cleared first, so a read with no output yields an empty string even when the
    // same page object is reused.
    page->clear();
    cgiOut.capture(page);
    // ReadSettings writes its error page, if any, through cgiOut, which the capture collects into
    // page.
    const bool ok = ReadSettings(s);
    cgiOut.flush();
    cgiOut.capture(nullptr);
    return ok;
  }

  /* The reader's first value for key in a file holding text. */
  std::optional<std::string> first_in(const std::string& text, const std::string& key) {
    write_conf(text);
    // Open must succeed and the reader is closed after one lookup, so each case starts from the
    // top of a fresh file.
    EXPECT_TRUE(OpenIniFile(conf_.string()));
    auto v = GetFirstParam(key);
    CloseIniFile();
    return v;
  }

  TempDir dir_;
  fs::path conf_;

 private:
  std::map<std::string, std::string> saved_env_;
  std::string saved_program_;
  std::vector<std::string> saved_links_;
};

/* ---- the reader ---- */

struct ReaderCase {
  std::string name;
  std::string file;
  std::string key;
  std::optional<std::string> expected;
};

TEST_F(SettingsTest, ReaderLines) {
  const std::string a485(485, 'a');
  // A line matches when it begins with the key, compared without regard to case, even if the key
  // runs on in the file. Blanks after the key are skipped, but a tab is not. The rest of the line,
  // with trailing blanks and a CR, is the value, and the first matching line wins. The file is
  // read in pieces of at most 499 characters, and each piece loses its last character. For
  // example, "QUARN_CGIBIN " (13) + 485 a's + newline is exactly 499, so only the newline goes.
  // With 486 value characters, the last one is dropped instead.
  const std::vector<ReaderCase> cases = {
      {"three blanks", "QUARN_CGIBIN   /cgi-bin/quarn\n", "QUARN_CGIBIN", "/cgi-bin/quarn"},
      {"lower-case line", "quarn_cgibin /cgi-bin/quarn\n", "QUARN_CGIBIN", "/cgi-bin/quarn"},
      {"lower-case key", "QUARN_CGIBIN /x\n", "quarn_cgibin", "/x"},
      {"equals sign is part of the value", "QUARN_CGIBIN=/x\n", "QUARN_CGIBIN", "=/x"},
      {"longer key in the file still matches", "QUARN_CGIBINX /y\n", "QUARN_CGIBIN", "X /y"},
      {"tab is not a separator", "QUARN_CGIBIN\t/x\n", "QUARN_CGIBIN", "\t/x"},
      {"tab after a blank stays", "QUARN_CGIBIN \t/x\n", "QUARN_CGIBIN", "\t/x"},
      {"trailing blanks kept", "QUARN_CGIBIN /x  \n", "QUARN_CGIBIN", "/x  "},
      {"CRLF keeps the CR", "QUARN_CGIBIN /x\r\n", "QUARN_CGIBIN", "/x\r"},
      {"last line without line end loses its last character", "QUARN_CGIBIN /abc", "QUARN_CGIBIN", "/ab"},
      {"key alone on its line", "QUARN_CGIBIN\n", "QUARN_CGIBIN", ""},
      {"key and blanks only", "QUARN_CGIBIN   \n", "QUARN_CGIBIN", ""},
      {"first match wins", "QUARN_CGIBIN /a\nquarn_cgibin /b\n", "QUARN_CGIBIN", "/a"},
      {"comment and empty lines skipped", "# QUARN_CGIBIN /c\n\n  QUARN_CGIBIN /i\nQUARN_CGIBIN /d\n",
       "QUARN_CGIBIN", "/d"},
      {"shorter line does not match", "QUARN_CGI\n", "QUARN_CGIBIN", std::nullopt},
      {"other keys only", "QUARN_BASEREF /b\nDBROOT /r\n", "QUARN_CGIBIN", std::nullopt},
      {"empty file", "", "QUARN_CGIBIN", std::nullopt},
      /* Line pieces: 499 characters at most, the last one dropped. */
      {"499 characters with line end: whole value", "QUARN_CGIBIN " + a485 + "\n", "QUARN_CGIBIN", a485},
      {"500 characters with line end: last value character lost",
       "QUARN_CGIBIN " + a485 + "b\n", "QUARN_CGIBIN", a485},
      {"long value cut at the piece", "QUARN_CGIBIN " + a485 + std::string(200, 'c') + "\n",
       "QUARN_CGIBIN", a485},
      {"rest of a long line read as a line", std::string(499, 'x') + "QUARN_CGIBIN /tail\n",
       "QUARN_CGIBIN", "/tail"},
      {"rest one character into the key does not match",
       std::string(498, 'x') + "QUARN_CGIBIN /tail\n", "QUARN_CGIBIN", std::nullopt},
      {"line end alone after a 499-character piece is an empty line",
       std::string(499, 'x') + "\nQUARN_CGIBIN /z\n", "QUARN_CGIBIN", "/z"},
  };
  // Every case is checked against a freshly written file holding only that case's text.
  for (const ReaderCase& c : cases) {
    EXPECT_EQ(first_in(c.file, c.key), c.expected) << c.name;
  }
}

TEST_F(SettingsTest, NextParamContinuesAfterLastLine) {
  write_conf("K a\nX 1\nk b\nK c\nX 2\n");
  ASSERT_TRUE(OpenIniFile(conf_.string()));
  EXPECT_EQ(GetFirstParam("K"), "a");
  EXPECT_EQ(GetNextParam("K"), "b");
  EXPECT_EQ(GetNextParam("K"), "c");
  EXPECT_EQ(GetNextParam("K"), std::nullopt);
  /* First starts over at the top. */
  EXPECT_EQ(GetFirstParam("K"), "a");
  /* Next looks only below the line last read, for any key. */
  EXPECT_EQ(GetNextParam("X"), "1");
  EXPECT_EQ(GetNextParam("X"), "2");
  EXPECT_EQ(GetFirstParam("k c"), "");
  EXPECT_EQ(GetNextParam("K a"), std::nullopt);
  EXPECT_TRUE(CloseIniFile());
}

TEST_F(SettingsTest, ReaderWithoutFile) {
  // After a failed open, lookups return nullopt and there is nothing to close.
  EXPECT_FALSE(OpenIniFile((dir_.path() / "absent.conf").string()));
  EXPECT_EQ(GetFirstParam("K"), std::nullopt);
  EXPECT_EQ(GetNextParam("K"), std::nullopt);
  EXPECT_FALSE(CloseIniFile());
  write_conf("K v\n");
  ASSERT_TRUE(OpenIniFile(conf_.string()));
  EXPECT_TRUE(CloseIniFile());
  // Close succeeds once per open; a second close, and any lookup after it, finds no open file.
  EXPECT_FALSE(CloseIniFile());
  EXPECT_EQ(GetFirstParam("K"), std::nullopt);
}

TEST_F(SettingsTest, ConfigFilePath) {
  EXPECT_EQ(ConfigFilePath(), conf_.string());
  // An empty value counts as unset, and the reader falls back to /etc/quarn.conf.
  setenv("QUARN_CONF_FILE", "", 1);
  EXPECT_EQ(ConfigFilePath(), "/etc/quarn.conf");
  unsetenv("QUARN_CONF_FILE");
  EXPECT_EQ(ConfigFilePath(), "/etc/quarn.conf");
}

/* ---- ReadSettings ---- */

/* Every required setting, as file lines. */
const std::string kFullFile =
    "# shop settings\n"
    "dbroot /var/lib/quarn\n"
    "QUARN_TEMPLATEROOT /srv/shop\n"
    "QUARN_CGIBIN /cgi-bin/quarn\n"
    "QUARN_BASEREF http://shop.example\n"
    "QUARN_DBUSER shop\n"
    "QUARN_DBPASSWORD geheim\n";

TEST_F(SettingsTest, AllFromFile) {
  write_conf(kFullFile +
             "QUARN_TIMEOUT 45\n"
             "QUARN_SECURECGIBIN https://shop.example/cgi-bin/quarn\n"
             "QUARN_SECUREBASEREF https://shop.example\n"
             "QUARN_DATABASE postgresql://127.0.0.1:5432/quarn\n"
             "QUARN_BUSYTIMEOUT 2500\n");
  Settings s;
  std::string page;
  // With every setting present, ReadSettings succeeds and writes nothing to the page.
  ASSERT_TRUE(read(&s, &page));
  EXPECT_EQ(page, "");
  EXPECT_EQ(s.dbroot, "/var/lib/quarn");
  EXPECT_EQ(s.timeout, 45);
  EXPECT_EQ(s.busytimeout, 2500);
  EXPECT_EQ(s.templateroot, "/srv/shop");
  // The four links are written to globals, not to the Settings fields.
  EXPECT_EQ(CGIBIN, "/cgi-bin/quarn");
  EXPECT_EQ(SECURECGIBIN, "https://shop.example/cgi-bin/quarn");
  EXPECT_EQ(BASEREF, "http://shop.example");
  EXPECT_EQ(SECUREBASEREF, "https://shop.example");
  EXPECT_EQ(s.database, "postgresql://127.0.0.1:5432/quarn");
  EXPECT_EQ(s.dbuser, "shop");
  EXPECT_EQ(s.dbpassword, "geheim");
  /* The database root from the file goes into the environment. */
  const char* env = std::getenv("DBROOT");
  // DBROOT was found only in the file as lower-case "dbroot", and ReadSettings exported it to the
  // environment.
  ASSERT_NE(env, nullptr);
  EXPECT_STREQ(env, "/var/lib/quarn");
}

TEST_F(SettingsTest, FileDefaults) {
  write_conf(kFullFile);
  Settings s;
  // These fields are filled with values first, to show that ReadSettings replaces them even when
  // the file has no value for them.
  s.timeout = 7;
  s.busytimeout = 7;
  s.database = "stale";
  std::string page;
  ASSERT_TRUE(read(&s, &page));
  EXPECT_EQ(s.timeout, 20);
  // 15000 = (10 + 5) * 1000: busytimeout is in milliseconds, while the time limit is in seconds.
  EXPECT_EQ(s.busytimeout, 15000); /* the time limit (10 s) plus 5 s */
  // The secure links fall back to the plain CGIBIN and BASEREF values.
  EXPECT_EQ(SECURECGIBIN, "/cgi-bin/quarn");
  EXPECT_EQ(SECUREBASEREF, "http://shop.example");
  // An absent database setting yields an empty string, not the value s held before.
  EXPECT_EQ(s.database, "");
}

TEST_F(SettingsTest, EnvironmentOnlyWithoutFile) {
  /* conf_ was never written: there is no file. */
  setenv("DBROOT", "/opt/db", 1);
  setenv("QUARN_TEMPLATEROOT", "/srv/t", 1);
  setenv("QUARN_CGIBIN", "/cgi-bin/q", 1);
  setenv("QUARN_BASEREF", "http://b", 1);
  setenv("QUARN_DBUSER", "u", 1);
  setenv("QUARN_DBPASSWORD", "p", 1);
  Settings s;
  std::string page;
  ASSERT_TRUE(read(&s, &page));
  EXPECT_EQ(page, "");
  EXPECT_EQ(s.dbroot, "/opt/db");
  EXPECT_EQ(s.timeout, 20);
  EXPECT_EQ(s.templateroot, "/srv/t");
  EXPECT_EQ(CGIBIN, "/cgi-bin/q");
  EXPECT_EQ(SECURECGIBIN, "/cgi-bin/q");
  EXPECT_EQ(BASEREF, "http://b");
  EXPECT_EQ(SECUREBASEREF, "http://b");
  EXPECT_EQ(s.database, "");
  EXPECT_EQ(s.dbuser, "u");
  EXPECT_EQ(s.dbpassword, "p");
}

TEST_F(SettingsTest, EnvironmentBeatsFile) {
  write_conf(kFullFile + "QUARN_SECURECGIBIN /file-secure\nQUARN_TIMEOUT 5\n");
  setenv("DBROOT", "/env/root", 1);
  setenv("QUARN_CGIBIN", "/env-cgi", 1);
  // A variable that is set but empty still wins over the file's value.
  setenv("QUARN_SECURECGIBIN", "", 1); /* set but empty: still wins */
  Settings s;
  std::string page;
  ASSERT_TRUE(read(&s, &page));
  EXPECT_EQ(CGIBIN, "/env-cgi");
  EXPECT_EQ(SECURECGIBIN, "");
  // Settings the environment does not hold still come from the file, as timeout 5 and templateroot
  // do.
  EXPECT_EQ(s.timeout, 5);
  EXPECT_EQ(s.templateroot, "/srv/shop");
  /* DBROOT from the environment is left as it is. */
  EXPECT_EQ(s.dbroot, "/env/root");
  EXPECT_STREQ(std::getenv("DBROOT"), "/env/root");
}

TEST_F(SettingsTest, KeysCarryTheProgramName) {
  // Keys become PROGRAMNAME plus "_" plus the suffix, matched without regard to case. DBROOT stays
  // unprefixed and still comes from kFullFile's dbroot line.
  PROGRAMNAME = "SHOP";
  write_conf(kFullFile + "shop_templateroot /srv/other\nSHOP_CGIBIN /cgi-bin/shop\nSHOP_BASEREF http://o\n"
                         "SHOP_DBUSER ou\nSHOP_DBPASSWORD op\n");
  Settings s;
  std::string page;
  ASSERT_TRUE(read(&s, &page));
  EXPECT_EQ(s.templateroot, "/srv/other");
  EXPECT_EQ(CGIBIN, "/cgi-bin/shop");
  EXPECT_EQ(BASEREF, "http://o");
  EXPECT_EQ(s.dbuser, "ou");
  EXPECT_EQ(s.dbpassword, "op");

  /* A file with only QUARN_ keys has nothing for SHOP. */
  write_conf(kFullFile);
  // TEMPLATEROOT is the first prefixed required setting, so it is the one the error names, without
  // any prefix.
  EXPECT_FALSE(read(&s, &page));
  EXPECT_EQ(page, error_page(missing_message("TEMPLATEROOT")));
}

TEST_F(SettingsTest, TimeoutLeadingInteger) {
  // Leading blanks and a sign are taken, reading stops at the first non-digit, and no digits gives
  // 0. Values out of range are clamped to INT_MAX or INT_MIN.
  const std::vector<std::pair<std::string, int>> cases = {
      {"45", 45}, {" 7x", 7}, {"+8", 8}, {"-3", -3}, {"abc", 0}, {"", 0}, {"x12", 0},
      {"12 34", 12}, {"99999999999999999999", INT_MAX}, {"-99999999999999999999", INT_MIN},
  };
  for (const auto& [text, expected] : cases) {
    setenv("QUARN_TIMEOUT", text.c_str(), 1);
    write_conf(kFullFile);
    Settings s;
    std::string page;
    ASSERT_TRUE(read(&s, &page)) << text;
    EXPECT_EQ(s.timeout, expected) << "'" << text << "'";
  }
}

/* Milliseconds, read as the timeout is; a negative wait is no wait. */
TEST_F(SettingsTest, BusyTimeoutLeadingInteger) {
  // The same leading-integer reading as timeout, except that -3 becomes 0.
  const std::vector<std::pair<std::string, int>> cases = {
      {"200", 200}, {" 50ms", 50}, {"-3", 0}, {"abc", 0}, {"", 0}, {"99999999999999999999", INT_MAX},
  };
  for (const auto& [text, expected] : cases) {
    setenv("QUARN_BUSYTIMEOUT", text.c_str(), 1);
    write_conf(kFullFile);
    Settings s;
    std::string page;
    ASSERT_TRUE(read(&s, &page)) << text;
    EXPECT_EQ(s.busytimeout, expected) << "'" << text << "'";
  }
}

/* Without a busy timeout of its own, a request waits five seconds longer than the time limit. */
TEST_F(SettingsTest, BusyTimeoutFollowsTheTimeLimit) {
  setenv("QUARN_TIMELIMIT", "30", 1);
  write_conf(kFullFile);
  Settings s;
  std::string page;
  ASSERT_TRUE(read(&s, &page));
  EXPECT_EQ(s.timelimit, 30);
  // 35000 = (30 + 5) * 1000.
  EXPECT_EQ(s.busytimeout, 35000);
}

/* Dropping one required line from the file: its message and nothing after it. */
TEST_F(SettingsTest, MissingRequiredSetting) {
  // Each pair drops the kFullFile lines that begin with the given text and names the setting the
  // error page must report.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"dbroot ", "DBROOT"},           {"QUARN_TEMPLATEROOT ", "TEMPLATEROOT"},
      {"QUARN_CGIBIN ", "CGIBIN"},     {"QUARN_BASEREF ", "BASEREF"},
      {"QUARN_DBUSER ", "DBUSER"},     {"QUARN_DBPASSWORD ", "DBPASSWORD"},
  };
  /* The order in which the settings are read. */
  auto rank = [&](const std::string& name) {
    // Required settings are read in this order, and reading stops at the first one that is
    // missing.
    const std::vector<std::string> order = {"DBROOT", "TEMPLATEROOT", "CGIBIN", "BASEREF", "DBUSER",
                                            "DBPASSWORD"};
    return std::find(order.begin(), order.end(), name) - order.begin();
  };
  for (const auto& [line_start, name] : cases) {
    std::string file;
    size_t at = 0;
    while (at < kFullFile.size()) {
      // Every line of kFullFile ends in a newline, so find always finds one and end moves past it.
      const size_t end = kFullFile.find('\n', at) + 1;
      const std::string line = kFullFile.substr(at, end - at);
      if (line.rfind(line_start, 0) != 0) file += line;
      at = end;
    }
    write_conf(file);
    // These sentinel values show which globals ReadSettings assigned before it stopped.
    CGIBIN = "unchanged";
    BASEREF = "unchanged";
    Settings s;
    s.dbpassword = "unchanged";
    std::string page;
    EXPECT_FALSE(read(&s, &page)) << name;
    EXPECT_EQ(page, error_page(missing_message(name))) << name;
    /* Settings from the missing one on are not set; those before it are. */
    EXPECT_EQ(CGIBIN == "unchanged", rank(name) <= rank("CGIBIN")) << name;
    EXPECT_EQ(BASEREF == "unchanged", rank(name) <= rank("BASEREF")) << name;
    // DBPASSWORD is read last, so it is never set in any of these cases.
    EXPECT_EQ(s.dbpassword, "unchanged") << name;
  }
}

TEST_F(SettingsTest, MissingPasswordWithEverythingElseInEnvironment) {
  setenv("DBROOT", "/opt/db", 1);
  setenv("QUARN_TEMPLATEROOT", "/srv/t", 1);
  setenv("QUARN_CGIBIN", "/cgi-bin/q", 1);
  setenv("QUARN_BASEREF", "http://b", 1);
  setenv("QUARN_DBUSER", "u", 1);
  write_conf("QUARN_DBPASSWORDS notit\n# QUARN_DBPASSWORD x\n");
  Settings s;
  std::string page;
  /* "QUARN_DBPASSWORDS notit" begins with the key, so it matches: value "S notit". */
  ASSERT_TRUE(read(&s, &page));
  // The longer key begins with QUARN_DBPASSWORD, so the line counts as a match, and the value
  // starts at the extra S.
  EXPECT_EQ(s.dbpassword, "S notit");

  write_conf("# QUARN_DBPASSWORD x\n");
  // A commented-out line does not match, so only the password is reported missing; the other
  // settings come from the environment.
  EXPECT_FALSE(read(&s, &page));
  EXPECT_EQ(page,
            "<HTML><BODY>\n<H2>Quarn V1.0.3.1</H2>\n<B>Die Variable DBPASSWORD ist nicht gesetzt ! "
            "Bitte editieren Sie '/etc/quarn.conf'</B>\n</BODY></HTML>\n");

  /* Without any file the message is the same. */
  std::filesystem::remove(conf_);
  // Removing the file changes nothing in the message: the missing setting is named, not the
  // missing file.
  EXPECT_FALSE(read(&s, &page));
  EXPECT_EQ(page, error_page(missing_message("DBPASSWORD")));
}

TEST_F(SettingsTest, MissingFileNamesDbroot) {
  Settings s;
  std::string page;
  // With no file and an empty environment, DBROOT is the first setting read, so it is the one
  // reported.
  EXPECT_FALSE(read(&s, &page));
  EXPECT_EQ(page, error_page(missing_message("DBROOT")));
}

struct LimitCase {
  std::string key;
  std::string name;
  size_t limit;
};

TEST_F(SettingsTest, ValuesOverTheirLimitAreRefused) {
  // Each limit is the longest value accepted; one more character makes ReadSettings fail with the
  // limit in the message.
  const std::vector<LimitCase> cases = {
      {"QUARN_TEMPLATEROOT", "TEMPLATEROOT", 199}, {"QUARN_CGIBIN", "CGIBIN", 149},
      {"QUARN_SECURECGIBIN", "SECURECGIBIN", 149}, {"QUARN_BASEREF", "BASEREF", 149},
      {"QUARN_SECUREBASEREF", "SECUREBASEREF", 199}, {"QUARN_DBUSER", "DBUSER", 40},
      {"QUARN_DBPASSWORD", "DBPASSWORD", 40},
  };
  for (const LimitCase& c : cases) {
    write_conf(kFullFile);
    Settings s;
    std::string page;

    const std::string at_limit(c.limit, 'v');
    setenv(c.key.c_str(), at_limit.c_str(), 1);
    EXPECT_TRUE(read(&s, &page)) << c.name;
    EXPECT_EQ(page, "") << c.name;

    const std::string over = at_limit + "w";
    setenv(c.key.c_str(), over.c_str(), 1);
    EXPECT_FALSE(read(&s, &page)) << c.name;
    EXPECT_EQ(page, error_page(too_long_message(c.name, c.limit))) << c.name;

    /* From the file as well. */
    unsetenv(c.key.c_str());
    // The oversized line is placed before kFullFile so that it is the first match, ahead of
    // kFullFile's own line for the same key.
    write_conf(c.key + " " + over + "\n" + kFullFile);
    EXPECT_FALSE(read(&s, &page)) << c.name;
    EXPECT_EQ(page, error_page(too_long_message(c.name, c.limit))) << c.name;
  }
}

TEST_F(SettingsTest, UnlimitedSettings) {
  // DBROOT and DATABASE have no limit of their own, so 401-character and longer values are
  // accepted.
  const std::string long_root = "/" + std::string(400, 'r');
  const std::string long_uri = "postgresql://h/" + std::string(400, 'd');
  write_conf(kFullFile);
  setenv("DBROOT", long_root.c_str(), 1);
  setenv("QUARN_DATABASE", long_uri.c_str(), 1);
  Settings s;
  std::string page;
  ASSERT_TRUE(read(&s, &page));
  EXPECT_EQ(s.dbroot, long_root);
  EXPECT_EQ(s.database, long_uri);
}

TEST_F(SettingsTest, GetSetting) {
  // The mixed-case key still matches. Of "  x y ", the leading blanks are skipped and the trailing
  // blank is kept.
  write_conf("QUARN_PAYMENTURL https://pay.example/\nqUaRn_other  x y \n");
  EXPECT_EQ(GetSetting("QUARN_PAYMENTURL"), "https://pay.example/");
  EXPECT_EQ(GetSetting("QUARN_OTHER"), "x y ");
  EXPECT_EQ(GetSetting("QUARN_NOTHERE"), std::nullopt);
  setenv("QUARN_PAYMENTURL", "https://env.example/", 1);
  EXPECT_EQ(GetSetting("QUARN_PAYMENTURL"), "https://env.example/");
  // The environment is consulted before the file, and an empty variable is returned as an empty
  // string.
  setenv("QUARN_PAYMENTURL", "", 1);
  EXPECT_EQ(GetSetting("QUARN_PAYMENTURL"), "");
  unsetenv("QUARN_PAYMENTURL");
  std::filesystem::remove(conf_);
  // With neither the variable nor the file present, the result is nullopt.
  EXPECT_EQ(GetSetting("QUARN_PAYMENTURL"), std::nullopt);
}

/* The reader the builtins use and ReadSettings do not disturb each other. */
TEST_F(SettingsTest, OpenReaderSurvivesReadSettings) {
  const fs::path other = dir_.path() / "other.conf";
  testfiles::write_file(other, "K 1\nK 2\n");
  // The reader is left open on a different file while ReadSettings and GetSetting read conf_.
  ASSERT_TRUE(OpenIniFile(other.string()));
  EXPECT_EQ(GetFirstParam("K"), "1");
  write_conf(kFullFile);
  Settings s;
  std::string page;
  ASSERT_TRUE(read(&s, &page));
  EXPECT_EQ(GetSetting("QUARN_CGIBIN"), "/cgi-bin/quarn");
  // The open reader's position survives both calls: Next still continues with the line after "K
  // 1".
  EXPECT_EQ(GetNextParam("K"), "2");
}

}  // namespace
