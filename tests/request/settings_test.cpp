/*
** Settings of whole requests: each required setting missing in turn ends
** the request with its message before the database is touched, and a shop
** configured only through a configuration file (QUARN_CONF_FILE) serves
** its pages, with the environment taking precedence over the file.
*/
#include <string>
#include <vector>

#include "tests/request/shop_fixture.h"
#include "tests/support/files.h"

namespace shoptest {
namespace {

class RequestSettings : public ShopTest {
 protected:
  void SetUp() override {
    ShopTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    put_template("door.htm", "door page");
  }

  /* The settings as lines of a configuration file. */
  std::string config_lines(const std::string& omit = "") const {
    std::string text = "# shop settings\n\n";
    for (const auto& [name, value] : settings()) {
      if (name == omit || name == "QUARN_CONF_FILE" || name == "TZ") continue;
      text += name + "   " + value + "\n";
    }
    return text;
  }

  /* A first visit whose environment holds only the CGI variables, the file name and TZ. */
  CgiRequest from_file_only(const std::string& conf) const {
    CgiRequest r = CgiRequest::get("");
    r.set("QUARN_CONF_FILE", conf);
    for (const auto& [name, value] : settings())
      if (name == "TZ") r.set(name, value);
    return r;
  }
};

TEST_P(RequestSettings, EachMissingRequiredSettingEndsTheRequestUntouched) {
  const struct {
    const char* variable;
    const char* shown;
  } cases[] = {
      {"DBROOT", "DBROOT"},           {"QUARN_TEMPLATEROOT", "TEMPLATEROOT"}, {"QUARN_CGIBIN", "CGIBIN"},
      {"QUARN_BASEREF", "BASEREF"},   {"QUARN_DBUSER", "DBUSER"},             {"QUARN_DBPASSWORD", "DBPASSWORD"},
  };
  for (const auto& c : cases) {
    CgiRequest r = CgiRequest::get("");
    for (const auto& [name, value] : settings())
      if (name != c.variable) r.set(name, value);
    const CgiResult res = run_bare(r);
    EXPECT_EQ(res.status, 0) << c.variable << "\n" << res.err;
    EXPECT_EQ(res.out, missing_setting_page(c.shown)) << c.variable;
    EXPECT_EQ(count("SESSIONS"), 0) << "a session was made without " << c.variable;
  }
}

TEST_P(RequestSettings, ConfigurationFileSuppliesEverySetting) {
  const std::string conf = dbroot() + "/quarn.conf";
  testfiles::write_file(conf, config_lines());
  const CgiResult res = run_bare(from_file_only(conf));
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, kHeader + "door page");
  EXPECT_EQ(count("SESSIONS"), 1);
}

TEST_P(RequestSettings, KeyMissingFromTheFileNamesIt) {
  const std::string conf = dbroot() + "/quarn.conf";
  testfiles::write_file(conf, config_lines("QUARN_DBPASSWORD"));
  const CgiResult res = run_bare(from_file_only(conf));
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, missing_setting_page("DBPASSWORD"));
  EXPECT_EQ(count("SESSIONS"), 0);
}

TEST_P(RequestSettings, EnvironmentWinsOverTheFile) {
  /* The file names another template root, whose door must not be shown. */
  TempDir other_root;
  testfiles::write_file(other_root.path() + "/door.htm", "the wrong door");
  std::string text = "QUARN_TEMPLATEROOT " + other_root.path() + "\n" + config_lines();
  const std::string conf = dbroot() + "/quarn.conf";
  testfiles::write_file(conf, text);
  CgiRequest r = from_file_only(conf);
  r.set("QUARN_TEMPLATEROOT", template_root());
  const CgiResult res = run_bare(r);
  EXPECT_EQ(res.out, kHeader + "door page");
}

QUARN_SHOP_BACKENDS(RequestSettings);

}  // namespace
}  // namespace shoptest
