/*
** Which template a request runs, and the requests that run none: the door
** page for a missing or escaping HTML field, the template root with and
** without a trailing "/", a template that does not compile (its error
** page, and nothing of the request committed), a database that cannot
** be reached, and an alert in a page as a browser reads it.
*/
#include <string>
#include <vector>

#include "tests/request/browser.h"
#include "tests/request/shop_fixture.h"
#include "tests/support/files.h"
#include "tests/support/pg_run.h"

namespace shoptest {
namespace {

class RequestTemplates : public ShopTest {
 protected:
  void SetUp() override {
    ShopTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    put_template("door.htm", "DOOR");
    put_template("b.htm", "B PAGE");
    put_template("a/x.htm", "A X PAGE");
    put_template("page.htm", "PAGE");
  }
};

TEST_P(RequestTemplates, HtmlFieldChoosesTheTemplateOrTheDoor) {
  const struct {
    const char* query;
    const char* page;
  } cases[] = {
      {"", "DOOR"},
      {"HTML=", "DOOR"},
      {"HTML=../etc/passwd", "DOOR"},
      {"HTML=..%2Fetc%2Fpasswd", "DOOR"},
      {"HTML=a/../b.htm", "DOOR"},
      {"HTML=a/x.htm/../../b.htm", "DOOR"},
      {"HTML=page.htm", "PAGE"},
      {"HTML=a/x.htm", "A X PAGE"},
  };
  for (const auto& c : cases) {
    const CgiResult res = run(CgiRequest::get(c.query));
    EXPECT_EQ(res.status, 0) << c.query << "\n" << res.err;
    EXPECT_EQ(res.out, kHeader + c.page) << c.query;
  }
}

TEST_P(RequestTemplates, TemplateRootWithOrWithoutTrailingSlash) {
  for (const std::string& root : {template_root(), template_root() + "/"}) {
    for (const auto& [query, page] : std::vector<std::pair<std::string, std::string>>{
             {"HTML=a/x.htm", "A X PAGE"}, {"HTML=page.htm", "PAGE"}, {"", "DOOR"}}) {
      CgiRequest r = CgiRequest::get(query);
      r.set("QUARN_TEMPLATEROOT", root);
      EXPECT_EQ(run(r).out, kHeader + page) << "root " << root << ", " << query;
    }
  }
}

TEST_P(RequestTemplates, TemplateThatDoesNotCompileCommitsNothing) {
  put_template("bad.htm", "%%a,b\n");
  /*
  ** An idle session that the request's upkeep expires: upkeep is work of
  ** its own, committed before the request's (see db/sessions.cpp), so it
  ** stays done.
  */
  const std::string idle = "8000000000000000001";
  add_session(idle, time(nullptr) - 3600);
  const CgiResult res = run(CgiRequest::get("HTML=bad.htm"));
  EXPECT_EQ(res.status, 0) << res.err;
  const std::optional<std::string> messages = res.file("error.qnl");
  ASSERT_TRUE(messages.has_value()) << "no error.qnl in the working directory";
  EXPECT_EQ(messages->rfind("Error in Line 1", 0), 0u) << *messages;
  EXPECT_EQ(res.out, kHeader + "<HTML><BODY>\n<H2>Quarn V1.0.3.1 : Error compiling file " + template_root() +
                         "/bad.htm</H2>\n<HR>\n" + *messages + "<HR>\n<PRE>\n<PLAINTEXT>\n  1 :%%a,b\n");
  EXPECT_EQ(session_keys(), std::vector<std::string>{idle}) << "the first visit's session was committed";
  EXPECT_EQ(value("select OLD from SESSIONS where INDEX=?", {idle}), "1") << "the upkeep was not committed";
}

TEST_P(RequestTemplates, UnreachableDatabaseShowsTheShopUnavailable) {
  TempDir empty_root;
  CgiRequest r = CgiRequest::get("HTML=page.htm");
  r.set("DBROOT", empty_root.path());
  if (postgres()) r.set("QUARN_DATABASE", testpg::pg_uri_for("quarn_no_such_database"));
  const CgiResult res = run(r);
  EXPECT_EQ(res.status, 0) << res.err;

  const std::string alert_head = kHeader + "\n<SCRIPT LANGUAGE=\"JavaScript\">\nalert(\"Quarn Runtime Error - ADABAS\\n";
  const std::string alert_tail = "\\n\")\n</SCRIPT>\n";
  const std::string page = error_page(
      "Der Shop ist zur Zeit nicht erreichbar ! Bitte versuchen Sie es sp\xE4ter noch einmal.").substr(kHeader.size());
  ASSERT_GE(res.out.size(), alert_head.size() + alert_tail.size() + page.size()) << res.out;
  EXPECT_EQ(res.out.substr(0, alert_head.size()), alert_head) << res.out;
  EXPECT_EQ(res.out.substr(res.out.size() - page.size()), page) << res.out;
  const std::string rest = res.out.substr(alert_head.size(), res.out.size() - alert_head.size() - page.size());
  ASSERT_GE(rest.size(), alert_tail.size()) << res.out;
  EXPECT_EQ(rest.substr(rest.size() - alert_tail.size()), alert_tail) << res.out;
  /*
  ** Visitors learn that the database cannot be reached, not where it is:
  ** the reason, which names the file or the server, goes to standard error
  ** (the web server's error log).
  */
  const std::string message = rest.substr(0, rest.size() - alert_tail.size());
  EXPECT_EQ(message, "cannot connect to the database; see the web server's error log");
  EXPECT_EQ(res.out.find(empty_root.path()), std::string::npos) << res.out;
  EXPECT_NE(res.err.find("quarn: cannot connect to the shop database: "), std::string::npos) << res.err;
  if (!postgres()) {
    EXPECT_NE(res.err.find(empty_root.path() + "/quarn.db"), std::string::npos) << res.err;
  }
  EXPECT_EQ(res.out.find("PAGE"), std::string::npos);

  std::string ignored;
  EXPECT_FALSE(testfiles::read_file(empty_root.path() + "/quarn.db", ignored)) << "a database file was made";
  EXPECT_EQ(count("SESSIONS"), 0);
}

/*
** A visitor's text in an alert must not hide the rest of the page: "<!--"
** followed by "<script" inside the alert's string would keep the browser
** from ending the script at the alert's own closing tag.
*/
TEST_P(RequestTemplates, AlertLeavesTheRestOfThePageToTheBrowser) {
  put_template("page.htm", "<html><body><p>before</p>%%include[%%var[\"F\"]]<p>after</p></body></html>");
  const std::string hostile = "x <!--<script> y";
  const CgiResult res = run(CgiRequest::get(form_encode({{"HTML", "page.htm"}, {"F", hostile}})));
  ASSERT_EQ(res.out.substr(0, kHeader.size()), kHeader) << res.out;
  const BrowserView view = open_in_browser(res.out.substr(kHeader.size()));
  ASSERT_TRUE(view.loaded) << view.failure;
  EXPECT_EQ(view.dialogs, std::vector<std::string>{"Quarn Runtime Error\n%%include[PARAMETER] - File not found " + hostile});
  EXPECT_EQ(view.body, "before\n\nafter");
  EXPECT_TRUE(view.errors.empty()) << view.errors.front();
}

QUARN_SHOP_BACKENDS(RequestTemplates);

}  // namespace
}  // namespace shoptest
