/*
** Variables and expressions through whole requests: %%var over request
** parameters, values stored earlier in the request and the session store;
** %%setvar across two requests of one session and %%tmpvar for one request
** only; the kinds of defaults; %%env and %%getconfig with the database
** credentials kept out of reach; %%random's range and its error-log line;
** %%eval.
*/
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/request/shop_fixture.h"

namespace shoptest {
namespace {

/* The alert a template's runtime error writes into the page. */
std::string alert(const std::string& message, std::string_view before = "", std::string_view after = "") {
  std::string out(before);
  out += "\n<SCRIPT LANGUAGE=\"JavaScript\">\nalert(\"Quarn Runtime Error\\n";
  out += message;
  out += "\")\n</SCRIPT>\n";
  out += after;
  return out;
}

class RequestVariables : public ShopTest {
 protected:
  /* Runs template text as t.htm with the extra query; returns the page without the header. */
  std::string page(const std::string& text, const std::string& query = "") {
    put_template("t.htm", text);
    const CgiResult res = run(CgiRequest::get("HTML=t.htm" + (query.empty() ? "" : "&" + query)));
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out.substr(0, kHeader.size()), kHeader) << res.out;
    return res.out.substr(std::min(res.out.size(), kHeader.size()));
  }

  /* The one session made so far. */
  std::string only_session() {
    const std::vector<std::string> keys = session_keys();
    EXPECT_EQ(keys.size(), 1u);
    return keys.empty() ? std::string() : keys[0];
  }

  std::string stored(const std::string& session, const std::string& name) {
    return value("select VALUE from SESSIONVAR where INDEX=? and NAME=?", {session, name});
  }
};

TEST_P(RequestVariables, RequestParameterWinsOverSession) {
  EXPECT_EQ(page(R"(%%setvar["CATEGORY", "9"])"), "");
  const std::string id = only_session();
  EXPECT_EQ(page(R"(%%var["CATEGORY"])", "ID=" + id + "&CATEGORY=7"), "7");
  EXPECT_EQ(page(R"(%%var["CATEGORY"])", "ID=" + id), "9");
}

TEST_P(RequestVariables, SetvarLastsForTheSession) {
  EXPECT_EQ(page(R"(%%setvar["COLOR", "red"]%%var["color"])"), "red");
  const std::string id = only_session();
  EXPECT_EQ(stored(id, "COLOR"), "red");
  EXPECT_EQ(page(R"(%%var["COLOR"])", "ID=" + id), "red");

  /* Setting it again changes the one row. */
  EXPECT_EQ(page(R"(%%setvar["COLOR", "blue"]%%var["COLOR"])", "ID=" + id), "blue");
  EXPECT_EQ(value("select count(*) from SESSIONVAR where INDEX=? and NAME=?", {id, "COLOR"}), "1");
  EXPECT_EQ(stored(id, "COLOR"), "blue");
  EXPECT_EQ(page(R"(%%var["COLOR"])", "ID=" + id), "blue");
}

/* A session keeps values of up to 149 characters; a longer one is not kept, new or replacing an old one. */
TEST_P(RequestVariables, SetvarKeepsNoValueLongerThanTheSessionHolds) {
  const std::string longest(149, 'x'), longer(150, 'y');
  EXPECT_EQ(page(R"(%%setvar["OLD", ")" + longest + R"("]%%setvar["NEW", ")" + longer + R"("])"), "");
  const std::string id = only_session();
  EXPECT_EQ(stored(id, "OLD"), longest);
  EXPECT_EQ(value("select count(*) from SESSIONVAR where INDEX=? and NAME=?", {id, "NEW"}), "0");
  /* The longer value still serves the rest of its own request. */
  EXPECT_EQ(page(R"(%%setvar["OLD", ")" + longer + R"("]%%length[%%var["OLD"]])", "ID=" + id), "150");
  EXPECT_EQ(stored(id, "OLD"), longest);
  EXPECT_EQ(page(R"(%%length[%%var["OLD"]])", "ID=" + id), "149");
}

TEST_P(RequestVariables, SetvarStoresTheTextOfEachKind) {
  EXPECT_EQ(page(R"(%%setvar["F", 1.5]%%setvar["I", 0-12]%%setvar["B", %%dirchange["."]]%%setvar["S", "x y"])"
                 R"(%%var["F"]|%%var["I"]|%%var["B"]|%%var["S"]|)"),
            "1.500000|-12|1|x y|");
  const std::string id = only_session();
  const struct {
    const char* name;
    const char* text;
  } cases[] = {{"F", "1.500000"}, {"I", "-12"}, {"B", "1"}, {"S", "x y"}};
  for (const auto& c : cases) EXPECT_EQ(stored(id, c.name), c.text) << c.name;
  /* Read back in the next request: texts, so STRING + INTEGER gives a FLOAT. */
  EXPECT_EQ(page(R"(%%var["F"]|%%eval[%%var["I"] + 1])", "ID=" + id), "1.500000|-11,00");
}

TEST_P(RequestVariables, TmpvarLastsForTheRequestOnly) {
  EXPECT_EQ(page(R"(%%tmpvar["X", 5]%%var["X"]|%%eval[%%var["x"] + 1])"), "5|6,00");
  const std::string id = only_session();
  EXPECT_EQ(value("select count(*) from SESSIONVAR where INDEX=?", {id}), "0");
  EXPECT_EQ(page(R"(%%eval[%%var["X", 0] + 1])", "ID=" + id), "1");
}

TEST_P(RequestVariables, StoredValueHidesTheRequestParameter) {
  EXPECT_EQ(page(R"(%%var["Q"]|%%tmpvar["Q", "new"]%%var["Q"])", "Q=old"), "old|new");
}

TEST_P(RequestVariables, DefaultsByKind) {
  const struct {
    const char* tmpl;
    const char* page;
  } cases[] = {
      {R"(%%var["NONE"]|)", "|"},
      {R"(%%merge[%%var["NONE"], "z"])", "z"},
      {R"(%%eval[%%var["NONE", 3] + 1])", "4"},
      {R"(%%var["NONE", 1.5])", "1,50"},
      {R"(%%var["NONE", "dflt"])", "dflt"},
      {R"(%%var["NONE", %%dirchange["."]]|%%eval[%%var["NONE", %%dirchange["."]]])", "|1"},
      {R"(%%merge[%%var["NONE", %%dirgettime], "z"])", "z"},
  };
  for (const auto& c : cases) EXPECT_EQ(page(c.tmpl), c.page) << c.tmpl;
}

TEST_P(RequestVariables, WrongKindsAreReportedAndStoreNothing) {
  const struct {
    const char* tmpl;
    std::string page;
  } cases[] = {
      {R"(%%var[1]|)", alert("%%var[PARAMETER1(,PARAMETER2)] - PARAMETER1 must be STRING", "", "|")},
      {R"(%%setvar[1, "a"]|)", alert("%%setvar[PARAMETER1,PARAMETER2] - PARAMETER1 must be STRING", "", "|")},
      {R"(%%setvar["A", %%dirgettime]%%var["A"]|)",
       alert("%%setvar[PARAMETER1,PARAMETER2] - PARAMETER2 must be STRING/INTEGER/FLOAT", "", "|")},
      {R"(%%setvar["A"]%%var["A"]|)",
       alert("%%setvar[PARAMETER1,PARAMETER2] - PARAMETER2 must be STRING/INTEGER/FLOAT", "", "|")},
      {R"(%%tmpvar[2.5, "a"]|)", alert("%%tmpvar[PARAMETER1,PARAMETER2] - PARAMETER1 must be STRING", "", "|")},
      {R"(%%tmpvar["A", %%dirgetdate]%%var["A"]|)",
       alert("%%tmpvar[PARAMETER1,PARAMETER2] - PARAMETER2 must be STRING/INTEGER/FLOAT", "", "|")},
      {R"(%%env[1]|)", alert("%%env[PARAMETER] - PARAMETER must be STRING", "", "|")},
      {R"(%%getconfig[1]|)", alert("%%getconfig[PARAMETER] - PARAMETER must be STRING", "", "|")},
  };
  for (const auto& c : cases) EXPECT_EQ(page(c.tmpl), c.page) << c.tmpl;
  for (const std::string& id : session_keys()) {
    EXPECT_EQ(value("select count(*) from SESSIONVAR where INDEX=?", {id}), "0");
  }
}

TEST_P(RequestVariables, EnvReadsTheEnvironmentButNotTheCredentials) {
  put_template("t.htm",
               R"(%%env["SHOP_COLOR"]|%%env["shop_color"]|%%env["NO_SUCH_VARIABLE"]|%%env["QUARN_CGIBIN"]|)"
               R"(%%env["quarn_baseref"]|%%env["QUARN_DBPASSWORD"]|%%env["quarn_dbuser"]|)"
               R"(%%env["Quarn_DbPassword"]|%%env["QUARN_DATABASE"]|%%env["SHOP_DBPASSWORD_COPY"]|)");
  CgiRequest r = CgiRequest::get("HTML=t.htm");
  r.set("SHOP_COLOR", "green").set("SHOP_DBPASSWORD_COPY", "leaked");
  const CgiResult res = run(r);
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, kHeader + "green|||" + kCgiBin + "|" + kBaseRef + "||||||");
}

TEST_P(RequestVariables, EnvFollowsTheProgramName) {
  /* Run as "myshop": its settings carry the prefix MYSHOP_. */
  CgiRequest r = CgiRequest::get("HTML=t.htm");
  for (const auto& [name, val] : settings()) {
    r.set(name.rfind("QUARN_", 0) == 0 && name != "QUARN_CONF_FILE" ? "MYSHOP_" + name.substr(6) : name, val);
  }
  r.set("MYSHOP_CGIBIN", "/cgi-bin/myshop").set("MYSHOP_BASEREF", "http://my.example/");
  r.set("QUARN_CGIBIN", "/cgi-bin/other");
  r.argv0 = "/usr/lib/cgi-bin/myshop";
  put_template("t.htm", R"(%%env["QUARN_CGIBIN"]|%%env["QUARN_BASEREF"]|%%env["MYSHOP_DBPASSWORD"]|)");
  const CgiResult res = run_bare(r);
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, kHeader + "/cgi-bin/myshop|http://my.example/||");
}

TEST_P(RequestVariables, GetconfigReadsTheFileButNotTheCredentials) {
  const std::string conf = dbroot() + "/quarn.conf";
  {
    std::ofstream f(conf, std::ios::binary);
    f << "QUARN_DBPASSWORD s3cret-pw\n"
         "# a comment\n"
         "QUARN_COLOR   blue sky \n"
         "quarn_shape round\n"
         "QUARN_DBUSER s3cret-user\n"
         "QUARN_DATABASE postgresql://u:s3cret-uri@db.example/quarn\n"
         "QUARN_EQUALS=/x\n";
  }
  const struct {
    const char* key;
    const char* value;
  } cases[] = {
      {"QUARN_COLOR", "blue sky "},
      {"quarn_color", "blue sky "},
      {"QUARN_SHAPE", "round"},
      {"QUARN_EQUALS", "=/x"},
      {"# a", "comment"},
      {"NO_SUCH_KEY", ""},
      {"QUARN_CGIBIN", ""}, /* in the environment only */
      {"QUARN_DBPASSWORD", ""},
      {"quarn_dbpassword", ""},
      {"QUARN_DBUSER", ""},
      {"QUARN_DATABASE", ""},
      /* shorter keys that match the credential lines */
      {"QUARN_DBPASS", ""},
      {"QUARN_DB", ""},
      {"QUARN_D", ""},
      {"Q", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    put_template("t.htm", std::string("<%%getconfig[\"") + c.key + "\"]>");
    CgiRequest r = CgiRequest::get("HTML=t.htm");
    r.set("QUARN_CONF_FILE", conf);
    if (!postgres()) r.set("QUARN_DATABASE", ""); /* the shop stays in SQLite despite the file's line */
    const CgiResult res = run(r);
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out, kHeader + "<" + c.value + ">") << "key " << c.key;
    EXPECT_EQ(res.out.find("s3cret"), std::string::npos) << "key " << c.key;
  }
}

TEST_P(RequestVariables, GetconfigWithoutTheFile) {
  EXPECT_EQ(page(R"(<%%getconfig["QUARN_COLOR"]>)"), alert("%%getconfig[PARAMETER] - Can't open quarn.conf", "<", ">"));
}

/* The numbers a page of "n," items holds. */
std::vector<long> numbers(const std::string& text) {
  std::vector<long> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(to_long(item));
  return out;
}

TEST_P(RequestVariables, RandomStaysWithinItsBounds) {
  const struct {
    int n;
    long high;
  } cases[] = {{6, 5}, {-3, 2}, {1, 0}};
  for (const auto& c : cases) {
    std::string tmpl;
    for (int i = 0; i < 200; ++i) tmpl += "%%random[" + std::to_string(c.n) + "],";
    const std::vector<long> drawn = numbers(page(tmpl));
    ASSERT_EQ(drawn.size(), 200u) << c.n;
    std::set<long> seen(drawn.begin(), drawn.end());
    EXPECT_GE(*seen.begin(), 0) << c.n;
    EXPECT_LE(*seen.rbegin(), c.high) << c.n;
    EXPECT_EQ(long(seen.size()), c.high + 1) << "200 draws should reach every value, n " << c.n;
  }
}

TEST_P(RequestVariables, RandomIsSeededPerProcess) {
  std::string tmpl;
  for (int i = 0; i < 30; ++i) tmpl += "%%random[1000],";
  EXPECT_NE(page(tmpl), page(tmpl));
}

TEST_P(RequestVariables, RandomWithoutANumberWritesToTheErrorLog) {
  const std::string line = "random requieres one argument (integer != 0)\n";
  for (const char* tmpl : {"<%%random[0]>", "<%%random>", "<%%random[\"4\"]>"}) {
    put_template("t.htm", tmpl);
    const CgiResult res = run(CgiRequest::get("HTML=t.htm"));
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out, kHeader + "<>") << tmpl;
    EXPECT_NE(res.err.find(line), std::string::npos) << tmpl << ": " << res.err;
  }
}

TEST_P(RequestVariables, EvalPrintsExpressions) {
  const struct {
    const char* tmpl;
    const char* page;
  } cases[] = {
      {"%%eval[2*3+1]", "7"},
      {R"(<%%dirchange["."]>%%eval[%%dirchange["."]])", "<>1"},
      {R"(%%eval["text"])", "text"},
      {"%%eval[2.5]", "2,50"},
      {"<%%eval>", "<>"},
  };
  for (const auto& c : cases) EXPECT_EQ(page(c.tmpl), c.page) << c.tmpl;
}

QUARN_SHOP_BACKENDS(RequestVariables);

}  // namespace
}  // namespace shoptest
