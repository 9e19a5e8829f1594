/*
** quarn as a FastCGI application: one real process started on a listening
** socket, as the web server starts it, serving requests of different
** sessions one after another.  Nothing of one request may reach the next
** (form entries, logins, rolled-back work, table and file objects, a page
** the client stopped reading), every request gets the bytes the same
** request gets from quarn as CGI, a changed template is compiled anew,
** and a runaway template is stopped, ending the process, after which a new
** process serves on.
*/
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "tests/request/shop_data.h"
#include "tests/support/fcgi_client.h"
#include "tests/support/files.h"

namespace shoptest {
namespace {

/* What FcgiProcess::wait_exit says of a process that is still running. */
constexpr int kStillRunning = -1000;

class FastcgiShop : public ShopData {
 protected:
  void SetUp() override {
    ShopData::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    server_ = start_server({});
  }

  /* A FastCGI process with the shop's settings (and extra ones) in a sandbox of its own. */
  std::unique_ptr<FcgiProcess> start_server(const std::vector<std::pair<std::string, std::string>>& extra) {
    sandboxes_.push_back(std::make_unique<CgiSandbox>());
    auto env = settings();
    env.emplace_back("TZ", "UTC");
    env.insert(env.end(), extra.begin(), extra.end());
    return std::make_unique<FcgiProcess>(sandboxes_.back()->dir(), env);
  }

  /* A POST of template name with the session (when not empty) and fields, as a browser sends it. */
  static CgiRequest request_for(const std::string& name, const Fields& fields = {}, const std::string& session = "") {
    Fields all = {{"HTML", name}};
    if (!session.empty()) all.emplace_back("ID", session);
    all.insert(all.end(), fields.begin(), fields.end());
    CgiRequest r = CgiRequest::post("application/x-www-form-urlencoded", form_encode(all));
    r.set("TZ", "UTC");
    r.set("SCRIPT_NAME", kCgiBin);
    return r;
  }

  /* The whole reply (header and page) of a request through the FastCGI process. */
  std::string fcgi(const FcgiProcess& server, const CgiRequest& r) {
    const FcgiReply reply = server.request(r);
    EXPECT_TRUE(reply.complete) << reply.problem << "\n" << server.error_output();
    EXPECT_EQ(reply.app_status, 0);
    return reply.out;
  }
  std::string fcgi(const CgiRequest& r) { return fcgi(*server_, r); }

  /* The page (after the header) of template name through the FastCGI process. */
  std::string fcgi_page(const std::string& name, const Fields& fields = {}, const std::string& session = "") {
    const std::string out = fcgi(request_for(name, fields, session));
    EXPECT_EQ(out.substr(0, kHeader.size()), kHeader) << out;
    return out.size() >= kHeader.size() ? out.substr(kHeader.size()) : out;
  }

  /* The whole output of the same request through quarn as CGI. */
  std::string cgi(const CgiRequest& r) {
    const CgiResult res = run(r);
    EXPECT_EQ(res.status, 0) << res.err;
    return res.out;
  }

  long pages_of(const std::string& session) const {
    return to_long(value("select TOTALPAGES from SESSIONS where INDEX=?", {session}));
  }

  /* The process is still serving (it has not ended since it was started). */
  void expect_running(FcgiProcess& server) { EXPECT_EQ(server.wait_exit(0), kStillRunning) << server.error_output(); }

  std::vector<std::unique_ptr<CgiSandbox>> sandboxes_;
  std::unique_ptr<FcgiProcess> server_;
};

/* Sets a file's modification time to t (seconds) exactly. */
void set_mtime(const std::string& path, time_t t) {
  const timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

time_t mtime_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mtime;
}

TEST_P(FastcgiShop, GivesTheBytesOfCgi) {
  put_template("admin/login.htm", "Anmeldung fuer %%var[\"HTML\"]");
  const std::string session = new_session();
  struct Case {
    std::string name, text;
    Fields fields;
  };
  const Case cases[] = {
      {"list.htm",
       "%%IF[%%[B].select[\"select INDEX, NAME, PRICE from BOOKS where ACTIVE=TRUE order by priority\"]]"
       "%%WHILE[NOT %%[B].eof]%%[B].row %%[B].[NAME] %%toprice[%%[B].[PRICE]]\n%%[B].next%%WEND%%ENDIF"
       "%%PRODUCTLIST[\"BOOKS\", 2]%%PRODUCT.[NAME];%%PRODUCTEND",
       {}},
      {"echo.htm", "q=%%var[\"q\"] ID=%%var[\"ID\"] pages=%%var[\"none\", \"leer\"]", {{"q", "a&b \xFC\r\nz"}}},
      {"broken.htm", "vorher %%IF[1 = 1] ohne Ende", {}},
      {"fault.htm", "%%eval[7 / 0] %%[X].next %%dbsql[\"insert into NOSUCHTABLE values (1)\"]", {}},
      {"big.htm", "%%FOR[1, 3000]zeile %%VAL_FOR\n%%NEXT", {}}, /* larger than the page buffer */
      {"command.htm", "vor %%exec[\"printf 'aus dem Befehl\\\\n'\"] nach", {}},
      {"admin/index.htm", "geheim", {}},
      {"missing.htm", "", {}},
  };
  for (const Case& c : cases) {
    if (!c.text.empty()) put_template(c.name, c.text);
    const CgiRequest r = request_for(c.name, c.fields, session);
    const std::string expected = cgi(r);
    EXPECT_EQ(fcgi(r), expected) << c.name;
    EXPECT_EQ(fcgi(r), expected) << c.name << ", asked again";
  }
  expect_running(*server_);
}

TEST_P(FastcgiShop, NothingOfOneRequestReachesTheNext) {
  exec("insert into CUSTOMERS (INDEX, LOGIN, PASSWORD, GROUP, TAXPROFILE, DISCOUNTPROFILE, TOTAL_REVENUE) values "
       "('c9', 'chef', 'unset', '1', 't0', 'd0', 0)");
  ASSERT_NO_FATAL_FAILURE(set_password("chef", "chef-pw"));
  /* Leaves all it can: entries, an open table object moved on, an open file half written. */
  put_template("leave.htm",
               "%%tmpvar[\"SECRET\", \"von A\"]%%IF[%%[B].select[\"select NAME from BOOKS order by priority\"]]"
               "%%IF[%%[B].next]%%ENDIF%%ENDIF%%IF[%%[F].fileopen[\"offen.txt\", \"w\"]]%%[F].filewrite[\"halb\"]%%ENDIF"
               "%%[B].[NAME]");
  put_template("probe.htm",
               "%%tmpvar[\"CATEGORY\", \"BOOKS\"]FOO=%%var[\"FOO\"]|SECRET=%%var[\"SECRET\"]|LOGIN=%%var[\"LOGIN\"]|row=%%[B].row|"
               "eof=%%eval[%%[B].eof]|read=%%[F].filereadline|preis=%%price[19.99]|ID=%%var[\"ID\"]");
  put_template("login.htm", "%%IF[%%login[%%var[\"kunde\"], %%var[\"passwort\"]]]%%var[\"ID\"]%%ENDIF");
  put_template("admin/index.htm", "Verwaltung");
  put_template("admin/login.htm", "Anmeldung");
  put_template("broken.htm", "%%IF[");
  const std::string a = new_session(), b = new_session(), c = new_session();
  /* What a process that has served nothing else shows session b: the probe as CGI. */
  const std::string fresh_probe = cgi(request_for("probe.htm", {}, b)).substr(kHeader.size());
  for (const char* part : {"FOO=|SECRET=|LOGIN=|row=", "No Select for TABLE B", "No open file for FILE F"})
    ASSERT_NE(fresh_probe.find(part), std::string::npos) << part << " in\n" << fresh_probe;

  /* The probe of session b after each kind of request of another session. */
  EXPECT_EQ(fcgi_page("probe.htm", {}, b), fresh_probe);
  EXPECT_EQ(fcgi_page("leave.htm", {{"FOO", "a-form"}}, a), "R\xE4uber");
  EXPECT_EQ(fcgi_page("probe.htm", {}, b), fresh_probe);
  EXPECT_EQ(fcgi_page("probe.htm", {{"FOO", "b-form"}}, b), "FOO=b-form" + fresh_probe.substr(4));

  /* A customer's login: the session of a is anna's from now on, b stays anonymous. */
  const std::string anna = fcgi_page("login.htm", {{"kunde", "anna"}, {"passwort", "anna-pw"}}, a);
  ASSERT_EQ(anna.size(), a.size()) << anna;
  EXPECT_EQ(fcgi_page("probe.htm", {}, b), fresh_probe);
  const std::string anna_probe = fcgi_page("probe.htm", {}, anna);
  EXPECT_EQ(anna_probe.substr(0, 29), "FOO=|SECRET=|LOGIN=anna|row=\n") << anna_probe;
  EXPECT_EQ(kHeader + anna_probe, cgi(request_for("probe.htm", {}, anna)));

  /* An administrator's login opens the area for c's session only. */
  const std::string admin = fcgi_page("admin/index.htm", {{"USERNAME", "chef"}, {"PASSWORD", "chef-pw"}}, c);
  EXPECT_EQ(admin, "Verwaltung");
  EXPECT_EQ(fcgi_page("admin/index.htm", {}, b), "Anmeldung");
  EXPECT_EQ(fcgi_page("probe.htm", {}, b), fresh_probe);

  /* Work rolled back (a template that does not compile) stays undone when the next request commits. */
  const long pages_a = pages_of(anna);
  const std::vector<std::string> keys = session_keys();
  EXPECT_NE(fcgi_page("broken.htm", {}, anna).find("Error compiling file"), std::string::npos);
  EXPECT_NE(fcgi_page("broken.htm").find("Error compiling file"), std::string::npos); /* a first visit */
  EXPECT_EQ(fcgi_page("probe.htm", {}, b), fresh_probe);
  EXPECT_EQ(pages_of(anna), pages_a);
  EXPECT_EQ(session_keys(), keys);

  /* A page the client stopped reading: the next reply is whole and its own. */
  put_template("huge.htm", "%%FOR[1, 20000]halb geschrieben %%VAL_FOR\n%%NEXT");
  EXPECT_TRUE(fcgi_abandon(server_->socket_path(), request_for("huge.htm", {}, anna)));
  EXPECT_EQ(fcgi_page("probe.htm", {}, b), fresh_probe);
  expect_running(*server_);
}

TEST_P(FastcgiShop, ChangedTemplatesAreCompiledAnew) {
  const std::string session = new_session();
  const std::string path = template_root() + "/page.htm";
  put_template("page.htm", "eins");
  EXPECT_EQ(fcgi_page("page.htm", {}, session), "eins");
  const time_t compiled = mtime_of(path + ".p");

  /* The template's time against its p-code's decides, as in CGI: newer compiles, older does not. */
  struct Step {
    const char* text;
    long offset; /* the template's time relative to the p-code's */
    const char* page;
  };
  const Step steps[] = {
      {"zwei", 10, "zwei"},
      {"drei", -1000, "zwei"},
      {"vier", 1000, "vier"},
  };
  for (const Step& s : steps) {
    testfiles::write_file(path, s.text);
    const time_t program = mtime_of(path + ".p");
    ASSERT_NO_FATAL_FAILURE(set_mtime(path, program + s.offset));
    EXPECT_EQ(fcgi_page("page.htm", {}, session), s.page) << s.text;
    EXPECT_EQ(cgi(request_for("page.htm", {}, session)), kHeader + s.page) << s.text;
  }
  EXPECT_GE(mtime_of(path + ".p"), compiled);
  expect_running(*server_);
}

TEST_P(FastcgiShop, RunawayTemplatesEndTheProcessAndANewOneServes) {
  const std::unique_ptr<FcgiProcess> limited = start_server({{"QUARN_TIMELIMIT", "2"}});
  const std::string session = new_session();
  const std::string write = "%%IF[%%dbsql[\"update BOOKS set SHORTDESCR='weggelaufen' where INDEX='b1'\"]]%%ENDIF";
  const std::string message =
      "<P><B>Die Seite wurde nach 2 Sekunden abgebrochen, weil sie zu lange lief. Es wurde nichts gespeichert.</B></P>\n";
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      /* Stops at its next instruction. */
      {"loop.htm", "vorher " + write + "%%WHILE[1 = 1]%%WEND"},
      /* Waits for a command's output that a process outside its group keeps open: ended by the hard stop. */
      {"stuck.htm", "vorher " + write + "%%exec[\"setsid sleep 5 &\"]nachher"},
  };
  put_template("ok.htm", "%%[B].select[\"select SHORTDESCR from BOOKS where INDEX='b1'\"]%%[B].[SHORTDESCR]");
  for (const Case& c : cases) {
    put_template(c.name, c.text);
    /* Compiled beforehand (in the process's directory, as quarn would): the limit is for running the page, however slow the compiler is. */
    const ProcessResult compiled = run_process(
        {"/bin/sh", "-c", "cd \"$0\" && exec ./qnl-compile \"$1\"", sandboxes_.back()->dir(), template_root() + "/" + c.name},
        {}, "");
    ASSERT_EQ(compiled.status, 1) << compiled.output;
    const long pages = pages_of(session);
    EXPECT_EQ(fcgi(*limited, request_for("ok.htm", {}, session)), kHeader + "Teil 1");
    const FcgiReply stopped = limited->request(request_for(c.name, {}, session));
    EXPECT_TRUE(stopped.complete) << c.name << ": " << stopped.problem;
    EXPECT_EQ(stopped.out, kHeader + "vorher " + message) << c.name;
    EXPECT_EQ(limited->wait_exit(30), 0) << c.name << "\n" << limited->error_output();
    EXPECT_EQ(value("select SHORTDESCR from BOOKS where INDEX='b1'"), "Teil 1") << c.name;
    EXPECT_EQ(pages_of(session), pages + 1) << c.name;

    /* As the web server does: a new process on the same socket. */
    limited->restart();
    EXPECT_EQ(fcgi(*limited, request_for("ok.htm", {}, session)), kHeader + "Teil 1") << c.name;
    expect_running(*limited);
  }
}

QUARN_SHOP_BACKENDS(FastcgiShop);

}  // namespace
}  // namespace shoptest
