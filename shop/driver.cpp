/*
** The request driver: the body of every request.
**
** In one pass: the content type, the settings, the template the request
** names, the database connection, session upkeep (committed on its own,
** see db/sessions.cpp), the visitor's session (made on a first visit,
** refreshed after), the administration gate, the template run, and the
** commit.  A commit that fails takes the page back (what it says was not
** saved) and shows the shop unavailable instead.  A template that does
** not compile, or one stopped at its time limit, ends the request with
** its page and nothing of the request committed.
**
** A FastCGI process runs this body once per request it accepts.  It keeps
** its settings and its database connection between requests; everything
** else a request leaves behind is reset when the next one begins
** (begin_request).
*/
#include "shop/driver.h"

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "cgi/cgi.h"
#include "cgi/errors.h"
#include "cgi/fastcgi.h"
#include "cgi/page.h"
#include "cgi/settings.h"
#include "cgi/timelimit.h"
#include "db/adabas.h"
#include "db/logins.h"
#include "db/passwords.h"
#include "db/sessions.h"
#include "shop/lists.h"
#include "vm/ascii.h"
#include "vm/interpreter.h"
#include "vm/loader.h"

namespace {

/* Limits of the form fields the driver reads (the NUL of the old buffers included). */
constexpr size_t kTemplateField = 201;
constexpr size_t kIdField = 20;
constexpr size_t kLoginField = 41;

/* The template the request names; door.htm when none, or when it tries to leave the root. */
std::string template_name() {
  std::string name;
  if (cgiFormString("HTML", &name, kTemplateField) == FORM_NOT_FOUND || name.empty() ||
      name.find("../") != std::string::npos)
    return "door.htm";
  return name;
}

/* root and name with one "/" between them. */
std::string join(const std::string& root, const std::string& name) {
  if (!root.empty() && root.back() == '/') return root + name;
  return root + "/" + name;
}

/* The path without "." segments and repeated "/", so that every spelling of a path compares alike. */
std::string canonical(const std::string& path) {
  std::string out;
  size_t i = 0;
  if (!path.empty() && path[0] == '/') out = "/";
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    const std::string segment = path.substr(i, j - i);
    if (!segment.empty() && segment != ".") {
      if (!out.empty() && out.back() != '/') out += '/';
      out += segment;
    }
    if (j < path.size() && j + 1 == path.size() && !out.empty() && out.back() != '/') out += '/';
    i = j + 1;
  }
  return out;
}


/* A login attempt: an administrator (group 1) with this name and password, then remembered in the session. */
bool admin_login(CAdabasDB& db, const std::string& user) {
  std::string password;
  if (cgiFormString("PASSWORD", &password, kLoginField) == FORM_NOT_FOUND) return false;
  return db.SQLSelect(5, "select INDEX, PASSWORD from CUSTOMERS where LOGIN=? and GROUP='1'", {user}) &&
         FindVerifiedCustomer(5, password) && RememberLogin(user);
}

void session_expired() {
  HTMLError("Diese Sitzung ist abgelaufen !<A HREF=\"" + BASEREF + "/\" TARGET=_parent>Zur\xFC" "ck zur Startseite</A>");
}

void shop_unavailable() {
  HTMLError("Der Shop ist zur Zeit nicht erreichbar ! Bitte versuchen Sie es sp\xE4ter noch einmal.");
}

/* Makes the session of a first visit; false when the database cannot take one. */
bool new_session(CAdabasDB& db) {
  for (;;) {
    const std::string key = new_session_key();
    if (key.empty()) return false;
    const int rc = db.CreateSession(key);
    if (rc == db::kOk) {
      InsertEntry("ID", key);
      return true;
    }
    if (rc != db::kDuplicateKey) return false;
    sleep(1);
  }
}

/*
** Told by the loader whether the page may change the database.  A page that
** only reads keeps the session work done so far (committed now) and runs in
** a transaction that only reads: it does not hold the write lock while it
** runs, and the pages of other visitors are served meanwhile.
*/
void reads_from_here(bool may_write) {
  if (!may_write) AdabasDB->ReadsFromHere();
}

/* Runs the request with the connection made; Abandoned when nothing of it may be committed. */
Run serve(CAdabasDB& db, const Settings& settings, std::string path) {
  Maintenance(settings.timeout);

  std::string id;
  if (cgiFormString("ID", &id, kIdField) == FORM_NOT_FOUND || id.empty()) {
    if (!new_session(db)) {
      shop_unavailable();
      return Run::Done;
    }
  } else if (!db.UpdateSession(id)) {
    session_expired();
    return Run::Done;
  } else {
    /* The session was found by the key's first characters: from here on the
       request carries exactly that key, never what a link appended to it. */
    InsertEntry("ID", id);
  }

  /* The administration area: every spelling of a path below admin/ is gated. */
  const std::string admin = canonical(join(settings.templateroot, "admin/"));
  if (starts_with_ignoring_case(canonical(path), admin) && !GetAdmin())
    path = join(settings.templateroot, "admin/login.htm");

  install_shop_lists();
  arm_time_limit(settings.timelimit);
  const Run run = QNLMain(path, reads_from_here);
  if (time_limit_reached()) {
    /* Stopped at its limit: the message, and nothing of the request is committed. */
    cgiOut.write(time_limit_message());
    cgiOut.flush();
    return Run::Abandoned;
  }
  return run;
}

/*
** Everything a request may leave behind in the process, made as new for
** the next one: the value stack, the table objects (their cursor slots),
** the file objects (closing open files) and the directory listing.  The
** form entries and the page are the request layer's own (cgi_serve, the
** FastCGI loop); the database connection's slots and transaction are
** begun anew by BeginRequest.
*/
void begin_request() {
  vm::reset_machine();
  reset_tables();
  reset_files();
  reset_listing();
}

/* The settings of this request: read for each request, or once for a FastCGI process. */
const Settings* request_settings() {
  static Settings settings;
  static bool kept = false;
  if (kept) return &settings;
  if (!ReadSettings(&settings)) return nullptr;
  kept = fastcgi_process();
  return &settings;
}

/*
** Runs the request on db (connecting it first when it is not) and ends
** its work: committed, or rolled back when it was abandoned.  False when
** the connection must not serve another request (its work could not be
** ended cleanly).
*/
bool run_request(CAdabasDB& db, const Settings& settings, const std::string& path) {
  AdabasDB = &db;
  const size_t page_start = cgiOut.position();
  if (!db.connected()) {
    db.Connect("quarn", settings.dbuser, settings.dbpassword, settings.database, settings.busytimeout);
    if (fastcgi_process()) db.ServesManyRequests();
  }
  bool reusable = db.connected();
  if (db.connected()) {
    if (serve(db, settings, path) == Run::Abandoned) {
      reusable = db.Abandon();
    } else if (!db.Finish()) {
      cgiOut.rewind(page_start); /* when some of the page has been sent, the report follows it */
      db.SQLError();
      shop_unavailable();
      reusable = db.Abandon();
    }
  } else {
    shop_unavailable();
  }
  AdabasDB = nullptr;
  return reusable;
}

}  // namespace

bool GetAdmin() {
  CAdabasDB& db = *AdabasDB;
  std::string user;
  if (cgiFormString("USERNAME", &user, kLoginField) != FORM_NOT_FOUND) return admin_login(db, user);

  /* No login attempt: the session may belong to an administrator already. */
  std::string id;
  if (cgiFormString("ID", &id, kIdField) == FORM_NOT_FOUND) return false;
  const std::optional<std::string> login = db.GetVar(id, "LOGIN");
  if (!login) return false;
  return db.SQLSelect(5, "select INDEX from CUSTOMERS where LOGIN=? and GROUP='1'", {*login}) == 1;
}

int cgiMain() {
  begin_request();
  cgiHeaderContentType("text/html");
  const Settings* settings = request_settings();
  if (!settings) return 0;
  const std::string path = join(settings->templateroot, template_name());

  if (!fastcgi_process()) {
    CAdabasDB db;
    run_request(db, *settings, path);
    return 0;
  }
  /* A FastCGI process keeps its connection while it serves requests cleanly. */
  static std::unique_ptr<CAdabasDB> kept;
  if (kept && !kept->BeginRequest()) kept.reset(); /* closed by the server since the last request */
  if (!kept) kept = std::make_unique<CAdabasDB>();
  if (!run_request(*kept, *settings, path)) kept.reset();
  return 0;
}
