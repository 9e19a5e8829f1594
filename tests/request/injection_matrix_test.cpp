/*
** The injection matrix: every hostile value of hostile_values() sent
** through every request parameter that reaches SQL, a path, a shell
** command, a link or a page, each on its own in a request of its own, on
** SQLite and on PostgreSQL.  The pages are the ones an operator writes
** (product and category lists, a product page, the put-in page, basket
** changes, the order, the generated save and search forms, logins, an echo
** page, an included text, a file object, a command) and use each parameter
** the way the shop does.
**
** After every request:
**   - the database: a dump of every table (all rows, all columns; the table
**     list read from the database's own catalog) equals the dump before,
**     except the rows the request may write.  Each test names those rows
**     (Delta: the session's refresh, a new session, the basket row a put-in
**     makes, ...), checks the values stored there (a hostile value is
**     stored as the program reads it, not run), and then nothing else may
**     have changed;
**   - the files: everything the test's requests can reach lives below one
**     directory of the test's own (TMPDIR points there, so the database root,
**     the template root and each request's working directory are made in
**     it).  Below it only the database's files (SQLite's quarn.db with its
**     journal, WAL and shared-memory files) and the p-code files beside the
**     templates may change; in the request's working directory only the
**     compiler's error.qnl and the files the case names may appear; the file
**     the shell value would touch in /tmp must not exist;
**   - the page: exit status 0; the response starts with exactly the
**     content-type header and its blank line, so no value can add a header
**     line; the page ends with the marker its template writes last; no line
**     of /etc/passwd and no output of `id` is in it; every alert is a
**     well-formed script whose text cannot end the string or the script;
**     outside the alerts only the elements and attributes that the templates
**     and the program write (a value that ended an attribute or added an
**     element would show there); and the exact page each case expects, which
**     shows how the program escapes what it echoes.  Links encode a value
**     with %XY for bytes below "0" and above 0x7F only: "<" and ">" stay,
**     inside the quoted HREF, where they cannot end it.
**
** How the program reads a value, as the expectations use it: the form
** decoder stops at a decoded NUL byte (the rest of that value is dropped; an
** environment value ends at its NUL anyway); form fields read into the old
** fixed buffers fold each run of CR/LF into line feeds and are cut to the
** buffer (field()); %%var gives the decoded value whole.
*/
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/schema.h"
#include "tests/request/shop_data.h"

namespace shoptest {
namespace {

namespace fs = std::filesystem;

/* ---- The values ------------------------------------------------------------ */

struct Hostile {
  std::string label; /* for failure messages */
  std::string value; /* the bytes sent */
};

/* The value whose text would create this file if a shell ran it. */
std::string pwned_path() { return "/tmp/pwned-quarn-" + std::to_string(getpid()); }

std::vector<Hostile> hostile_values() {
  /* Long and still hostile at its end; every cut the program makes leaves only letters. */
  const std::string overlong = std::string(4992, 'x') + "'\"<b>;--";
  return {
      {"quote", "'"},
      {"two quotes", "''"},
      {"or-true", "' OR '1'='1"},
      {"drop table", "'; DROP TABLE CUSTOMERS; --"},
      {"comment", "--"},
      {"block comment", "/*"},
      {"semicolon", ";"},
      {"NUL", std::string("b1\0' OR '1'='1", 14)},
      {"overlong", overlong},
      {"relative path", "../../../../etc/passwd"},
      {"absolute path", "/etc/passwd"},
      {"command substitution", "$(touch " + pwned_path() + ")"},
      {"backquotes", "`id`"},
      {"pipe", "|id"},
      {"and-and", "&& id"},
      {"Latin-1", "\xE4\xF6\xFC"},
      {"invalid UTF-8 C3 28", "\xC3\x28"},
      {"invalid UTF-8 FF FE", "\xFF\xFE"},
      {"CRLF", "a\r\nSet-Cookie: x=1"},
      {"script", "<script>alert(1)</script>"},
      {"attribute end", "\"><b>"},
      {"backslash quote", "\\' OR 1=1 --"},
  };
}

/* ---- How the program reads and writes values (see the comment at the top) ---- */

/* The value as the program sees it: up to its first NUL. */
std::string seen(const std::string& v) { return v.substr(0, v.find('\0')); }

/* A form field read into a buffer of that size: line ends folded, cut to size - 1. */
std::string field(const std::string& v, size_t buffer) {
  const std::string s = seen(v);
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] != '\r' && s[i] != '\n') {
      out.push_back(s[i++]);
      continue;
    }
    size_t crs = 0, lfs = 0;
    for (; i < s.size() && (s[i] == '\r' || s[i] == '\n'); ++i) (s[i] == '\r' ? crs : lfs)++;
    out.append(std::max(crs, lfs), '\n');
  }
  if (out.size() > buffer - 1) out.resize(buffer - 1);
  return out;
}

std::string cut(const std::string& s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

/* Link encoding: bytes 0x30 to 0x7F stay, all others become %XX. */
std::string href(const std::string& text) {
  static const char* const hex = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if (c >= 0x30 && c <= 0x7F) {
      out.push_back(char(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

/* The program's escaping of texts in its own elements: & < > ". */
std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

/* %%tohtml: & < > " and '. */
std::string tohtml(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\'')
      out += "&#39;";
    else
      out += escaped(std::string(1, c));
  }
  return out;
}

/* A text inside an alert's string: \ " LF CR escaped, "</" and "<!" broken. */
std::string js_text(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '<':
        out.push_back('<');
        if (i + 1 < text.size() && (text[i + 1] == '/' || text[i + 1] == '!')) {
          out.push_back('\\');
          out.push_back(text[++i]);
        }
        break;
      default: out.push_back(c);
    }
  }
  return out;
}

const std::string kAlertOpen = "\n<SCRIPT LANGUAGE=\"JavaScript\">\nalert(\"";
const std::string kAlertClose = "\")\n</SCRIPT>\n";

std::string alert_of(const std::string& message) {
  return kAlertOpen + "Quarn Runtime Error\\n" + js_text(message) + kAlertClose;
}

/* The report of a statement the database refused, or the program would not run. */
std::string database_alert(const std::string& message, const std::string& statement) {
  return kAlertOpen + "Quarn Runtime Error - ADABAS\\n" + js_text(cut(message, 70)) + "\\n" + js_text(statement) +
         kAlertClose;
}

/*
** The page after a leading report of the database refusing the statement,
** whatever the database's own message (the databases word it differently);
** the whole page, and a failure, when it does not start with one.
*/
std::string after_database_alert(const std::string& page, const std::string& statement) {
  const std::string head = kAlertOpen + "Quarn Runtime Error - ADABAS\\n";
  const std::string tail = "\\n" + js_text(statement) + kAlertClose;
  const size_t end = page.find(tail);
  if (page.rfind(head, 0) != 0 || end == std::string::npos ||
      page.find(kAlertClose) != end + tail.size() - kAlertClose.size()) {
    ADD_FAILURE() << "no report of the database refusing " << statement << " at the start of:\n" << cut(page, 400);
    return page;
  }
  return page.substr(end + tail.size());
}

/* A ' doubled, as a value is filled into a template's statement. */
std::string doubled(const std::string& text) {
  std::string out;
  for (const char c : text) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out;
}

bool plain_identifier(const std::string& s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

bool upper_equal(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

/* Longest statement the template builtins run once their values are filled in. */
constexpr size_t kStatementMax = 2047;

/* ---- The test's own directory ---------------------------------------------------- */

/*
** A directory for everything the test's requests may touch.  It is made
** before the shop's directories (a base class is built before the fixture's
** members), and TMPDIR names it while the test runs, so the database root,
** the template root and the working directory of every request are made
** inside it.
*/
class OwnTmpdir {
 protected:
  OwnTmpdir() {
    const char* tmp = std::getenv("TMPDIR");
    had_tmpdir_ = tmp != nullptr;
    if (tmp) saved_tmpdir_ = tmp;
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quarnmatrix.XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) own_ = buf.data();
    if (!own_.empty()) setenv("TMPDIR", own_.c_str(), 1);
  }
  ~OwnTmpdir() {
    if (had_tmpdir_)
      setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
    else
      unsetenv("TMPDIR");
    std::error_code ec;
    if (!own_.empty()) fs::remove_all(own_, ec);
  }
  std::string own_;

 private:
  bool had_tmpdir_ = false;
  std::string saved_tmpdir_;
};

/* Every file below a directory: relative path -> kind, size and modification time. */
using FileSnapshot = std::map<std::string, std::string>;

FileSnapshot snapshot(const std::string& root) {
  FileSnapshot out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st;
    if (lstat(it->path().c_str(), &st) != 0) continue;
    /* A directory counts by its entries, which are listed themselves. */
    out[it->path().lexically_relative(root).string()] =
        S_ISDIR(st.st_mode) ? std::string("directory")
                            : std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                                  std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  }
  return out;
}

/* ---- Database dumps and what a request changed ------------------------------------ */

struct TableDump {
  std::vector<std::string> columns;
  std::vector<db::Row> rows; /* sorted */
};
using Dump = std::map<std::string, TableDump>; /* by upper-case table name */

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

std::string show_row(const db::Row& row) {
  std::string out = "(";
  for (size_t i = 0; i < row.size(); ++i) out += (i ? ", " : "") + cut(row[i], 60) + (row[i].size() > 60 ? "..." : "");
  return out + ")";
}

/*
** The rows a request removed and added, table by table.  The tests take
** away each change the request was allowed to make, checking it; whatever
** remains was not allowed.
*/
class Delta {
 public:
  Delta() = default;
  Delta(const Dump& before, const Dump& after) {
    for (const auto& [name, table] : after) {
      Change& c = tables_[name];
      c.columns = table.columns;
      const auto old = before.find(name);
      const std::vector<db::Row> none;
      const std::vector<db::Row>& was = old == before.end() ? none : old->second.rows;
      std::set_difference(was.begin(), was.end(), table.rows.begin(), table.rows.end(), std::back_inserter(c.gone));
      std::set_difference(table.rows.begin(), table.rows.end(), was.begin(), was.end(), std::back_inserter(c.added));
    }
  }

  /* The position of a column; fails the test when the table has none of that name. */
  size_t column(const std::string& table, const std::string& name) const {
    const auto t = tables_.find(table);
    if (t != tables_.end()) {
      for (size_t i = 0; i < t->second.columns.size(); ++i)
        if (upper_equal(t->second.columns[i], name)) return i;
    }
    ADD_FAILURE() << "no column " << table << "." << name;
    return 0;
  }

  /* The added row of the table whose INDEX is key (taken away), or nothing (a failure) when there is none. */
  std::optional<db::Row> take_added(const std::string& table, const std::string& key) {
    return take(table, key, &Change::added, "added");
  }
  std::optional<db::Row> take_gone(const std::string& table, const std::string& key) {
    return take(table, key, &Change::gone, "removed");
  }

  /* The only row added to the table (taken away); nothing (a failure) unless there is exactly one. */
  std::optional<db::Row> take_only_added(const std::string& table) {
    std::vector<db::Row>& added = tables_[table].added;
    EXPECT_EQ(added.size(), 1u) << "rows added to " << table;
    if (added.size() != 1) return std::nullopt;
    db::Row row = added.front();
    added.clear();
    return row;
  }

  /* Every row added to the table (taken away). */
  std::vector<db::Row> take_all_added(const std::string& table) {
    std::vector<db::Row> rows;
    rows.swap(tables_[table].added);
    return rows;
  }

  /* The row of the table with INDEX key changed exactly in these columns, to these values. */
  void changed(const std::string& table, const std::string& key,
               const std::vector<std::pair<std::string, std::string>>& values) {
    const std::optional<db::Row> was = take_gone(table, key);
    const std::optional<db::Row> now = take_added(table, key);
    if (!was || !now) return;
    db::Row expected = *was;
    for (const auto& [name, value] : values) expected[column(table, name)] = value;
    EXPECT_EQ(show_row(*now), show_row(expected)) << table << " row " << key;
  }

  /* The session's row was refreshed by the request: LASTUSAGE not earlier, TOTALPAGES one more. */
  void session_used(const std::string& key) {
    const std::optional<db::Row> was = take_gone("SESSIONS", key);
    const std::optional<db::Row> now = take_added("SESSIONS", key);
    if (!was || !now) return;
    const size_t last = column("SESSIONS", "LASTUSAGE"), pages = column("SESSIONS", "TOTALPAGES");
    EXPECT_GE((*now)[last], (*was)[last]);
    EXPECT_EQ((*now)[last].size(), 14u);
    EXPECT_EQ(to_long((*now)[pages]), to_long((*was)[pages]) + 1);
    db::Row expected = *was;
    expected[last] = (*now)[last];
    expected[pages] = (*now)[pages];
    EXPECT_EQ(show_row(*now), show_row(expected)) << "session " << key;
  }

  /* A first visit made one new session (19 digits) with these request texts; its key. */
  std::string new_session(const std::string& referer, const std::string& address, const std::string& host) {
    const std::optional<db::Row> row = take_only_added("SESSIONS");
    if (!row) return std::string();
    const db::Row& r = *row;
    const std::string key = r[column("SESSIONS", "INDEX")];
    EXPECT_EQ(key.size(), 19u) << key;
    EXPECT_EQ(key.find_first_not_of("0123456789"), std::string::npos) << key;
    EXPECT_EQ(r[column("SESSIONS", "ENTRYTIME")], r[column("SESSIONS", "LASTUSAGE")]);
    EXPECT_EQ(r[column("SESSIONS", "REFERER")], referer);
    EXPECT_EQ(r[column("SESSIONS", "USERIP")], address);
    EXPECT_EQ(r[column("SESSIONS", "GATEWAY")], host);
    EXPECT_EQ(r[column("SESSIONS", "TOTALPAGES")], "1");
    EXPECT_EQ(r[column("SESSIONS", "OLD")], "0");
    return key;
  }

  /* Nothing else changed. */
  void expect_nothing_else() const {
    for (const auto& [name, c] : tables_) {
      for (const db::Row& r : c.gone) ADD_FAILURE() << "row removed from " << name << ": " << show_row(r);
      for (const db::Row& r : c.added) ADD_FAILURE() << "row added to " << name << ": " << show_row(r);
    }
  }

 private:
  struct Change {
    std::vector<std::string> columns;
    std::vector<db::Row> gone, added;
  };

  std::optional<db::Row> take(const std::string& table, const std::string& key, std::vector<db::Row> Change::*which,
                              const char* what) {
    const size_t index = column(table, "INDEX");
    std::vector<db::Row>& rows = tables_[table].*which;
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const db::Row& r) { return r[index] == key; });
    if (it == rows.end()) {
      ADD_FAILURE() << "no row " << key << " " << what << " in " << table;
      return std::nullopt;
    }
    db::Row row = *it;
    rows.erase(it);
    return row;
  }

  std::map<std::string, Change> tables_;
};

/* ---- The fixture --------------------------------------------------------------------- */

/* A request and everything it left behind. */
struct Sent {
  CgiResult res;
  std::string page; /* after the header */
  Delta delta;
};

class InjectionMatrix : public OwnTmpdir, public ShopData {
 protected:
  /* The visitor's session (customer ANONYM) with a basket of two rows, and an administrator's session. */
  static constexpr const char* kLive = "9000000000000000001";
  static constexpr const char* kAdmin = "9000000000000000002";

  void SetUp() override {
    ASSERT_FALSE(own_.empty()) << "no directory of the test's own";
    ShopData::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(dbroot().rfind(own_ + "/", 0), 0u) << dbroot();
    ASSERT_EQ(template_root().rfind(own_ + "/", 0), 0u) << template_root();

    sql("insert into CUSTOMERS (INDEX, LOGIN, PASSWORD, GROUP, TAXPROFILE, DISCOUNTPROFILE, TOTAL_REVENUE) "
        "values ('c9', 'boss', 'unset', '1', 't0', 'd0', 0)");
    ASSERT_NO_FATAL_FAILURE(set_password("boss", "boss-pw"));
    add_live_session(kLive, 5);
    add_live_session(kAdmin, 3);
    sql("insert into SESSIONVAR (INDEX, NAME, VALUE) values (?, 'LOGIN', 'boss')", {kAdmin});
    sql("insert into SESSIONVAR (INDEX, NAME, VALUE) values (?, 'COLOR', 'red')", {kLive});
    sql("insert into LISTS (INDEX, CATEGORY, COLUMNNAME) values ('L1', 'BOOKS', 'NAME')");
    sql("insert into LISTITEMS (LISTINDEX, NAME, VALUE) values ('L1', 'Faust', 'Faust')");
    reset_basket();

    for (const auto& [name, text] : templates()) put_template(name, text);

    std::ifstream passwd("/etc/passwd");
    std::getline(passwd, passwd_line_);
    ASSERT_FALSE(passwd_line_.empty()) << "/etc/passwd has no first line to look for";
    tables_ = {"BOOKS", "MUSIC"};
    for (const TableDefinition& t : shop_tables()) tables_.insert(t.name);
  }

  void TearDown() override {
    own_db_.reset();
    std::error_code ec;
    fs::remove(pwned_path(), ec);
  }

  /*
  ** The test's own connection for dumps and resets (a new connection costs
  ** more than a request on PostgreSQL).  Every use ends with a commit, after
  ** which it holds no lock and no snapshot while a request runs.
  */
  db::Backend* own_db() const {
    if (!own_db_) own_db_ = connect();
    return own_db_.get();
  }

  /* A session last used a minute ago, with that many pages, as add_session makes it (on the test's connection). */
  void add_live_session(const std::string& key, int pages) const {
    const std::string t = stamp14(time(nullptr) - 60);
    sql("insert into SESSIONS (INDEX, ENTRYTIME, LASTUSAGE, REFERER, TOTALPAGES, USERIP, GATEWAY, OLD) "
        "values (?, ?, ?, '', ?, '127.0.0.1', 'localhost', FALSE)",
        {key, t, t, std::to_string(pages)});
  }

  /* Runs one statement on the test's connection and commits; it must succeed. */
  void sql(std::string_view statement, const std::vector<std::string>& params = {}) const {
    db::Backend* b = own_db();
    ASSERT_NE(b, nullptr);
    const int rc = b->execute(statement, params);
    EXPECT_GE(rc, 0) << statement << ": " << b->error_message();
    ASSERT_EQ(b->commit(), db::kOk) << b->error_message();
  }

  static std::vector<std::pair<std::string, std::string>> templates() {
    return {
        {"door.htm", "door|END"},
        {"id.htm", "%%var[\"ID\"]|END"},
        {"admin/login.htm", "please log in|END"},
        {"admin/orders.htm", "the orders|END"},
        {"login.htm", "%%IF[%%login[%%var[\"U\"], %%var[\"P\"]]]welcome%%ELSE-%%ENDIF|END"},
        {"list.htm",
         "%%PRODUCTLIST[%%var[\"CATEGORY\"], 2]%%PRODUCT.[INDEX];%%PRODUCTEND|%%productnext[\"n\"]|"
         "%%productprev[\"p\"]|END"},
        {"catalog.htm",
         "%%CATALOGLIST[2]%%CATALOG.[INDEX];%%CATALOGEND|%%catalognext[\"n\"]|%%catalogprev[\"p\"]|END"},
        {"basket.htm", "%%BASKETLIST[1]%%BASKET.[PRODUCTID];%%BASKETEND|%%basketnext[\"n\"]|%%basketprev[\"p\"]|END"},
        {"product.htm",
         "%%IF[%%[P].select[\"select NAME from BOOKS where INDEX='?'\", %%var[\"INDEX\"]]]%%tohtml[%%[P].[NAME]]"
         "%%ELSE-%%ENDIF|%%tobasket[\"kaufen\"]|END"},
        {"basket/2basket.htm", "%%eval[%%basketinsert[%%var[\"INDEX\"]]]|END"},
        {"update.htm", "%%eval[%%basketupdate[%%var[\"ROW\"], %%var[\"QTY\"]]]|END"},
        {"delete.htm", "%%eval[%%basketdelete[%%var[\"ROW\"]]]|END"},
        {"order.htm", "%%eval[%%basketorder]|END"},
        {"admin/edit.htm",
         "%%eval[%%dbsaveform[\"BOOKS\"]]|%%IF[%%[T].select[\"select * from BOOKS where INDEX='?'\", "
         "%%var[\"INDEX\"]]]%%[T].inputfield[1]%%[T].inputfield[2]%%[T].inputfield[4]%%[T].inputfield[5]"
         "%%[T].inputfield[6]%%ENDIF|END"},
        {"admin/search.htm",
         "%%eval[%%[S].searchform[\"BOOKS\"]]:%%WHILE[NOT %%[S].eof]%%[S].[INDEX];%%eval[%%[S].next];%%WEND|END"},
        {"admin/field.htm",
         "%%IF[%%[T].select[\"select INDEX, NAME from BOOKS where INDEX='b1'\"]]%%[T].inputfield[2]%%ENDIF|END"},
        {"echo.htm",
         "<input name=\"q\" value=\"%%tohtml[%%var[\"Q\"]]\"><span title='%%tohtml[%%var[\"Q\"]]'>"
         "%%tohtml[%%var[\"Q\"]]</span><a href=\"%%cgibin?HTML=echo.htm&amp;Q=%%tohref[%%var[\"Q\"]]\">again</a>|END"},
        {"text.htm",
         "%%IF[%%in[%%var[\"TEXT\"], \"/.\"] = 1]refused%%ELSE"
         "%%include[%%merge[\"texts/\", %%var[\"TEXT\"], \".txt\"]]%%ENDIF|END"},
        {"note.htm",
         "%%IF[%%in[%%var[\"NOTE\"], \"/.\"] = 1]refused%%ELSE"
         "%%IF[%%[F].fileopen[%%merge[\"notes/\", %%var[\"NOTE\"], \".txt\"], \"w\"]]"
         "%%eval[%%[F].filewriteline[\"note\"]]%%eval[%%[F].fileclose]%%ELSE-%%ENDIF%%ENDIF|END"},
        {"exec.htm", "[%%exec[\"sh notify.sh\", %%var[\"ARG\"]]]|END"},
        {"ref.htm", "<a href=\"%%tohtml[%%lastref]\">back</a>|END"},
    };
  }

  /* The live session's basket: b2 of BOOKS once (stock row s2), m1 of MUSIC twice; the sample shop's stock. */
  void reset_basket() const {
    sql("delete from BASKETITEMS");
    sql("insert into BASKETITEMS (INDEX, BASKETID, CATEGORYID, PRODUCTID, QUANTITY, CUSTOMDISC, CUSTOMVAT) values "
        "('bk1', ?, '11', 'b2', 1, 0, 16), ('bk2', ?, '12', 'm1', 2, 0, 0)",
        {kLive, kLive});
    sql("update INVENTORYCONTROL set ONSTOCK=10 where INDEX='s1'");
    sql("update INVENTORYCONTROL set ONSTOCK=6 where INDEX='s2'");
  }

  /* Every table of the database with all rows; the table list comes from the database's catalog. */
  Dump dump() const {
    Dump out;
    db::Backend* b = own_db();
    if (!b) return out;
    std::vector<std::string> names;
    {
      std::unique_ptr<db::Cursor> cursor;
      const char* catalog = postgres()
                                ? "select CAST(table_name AS VARCHAR(64)) from information_schema.tables where "
                                  "table_schema=current_schema() and table_type='BASE TABLE'"
                                : "select name from sqlite_master where type='table' and name not like 'sqlite%'";
      EXPECT_EQ(b->query(catalog, {}, &cursor), db::kOk) << b->error_message();
      db::Row row;
      while (cursor && cursor->fetch_next(&row) == db::kOk) names.push_back(upper(row.at(0)));
    }
    for (const std::string& name : names) {
      std::unique_ptr<db::Cursor> cursor;
      if (b->query("select * from " + name, {}, &cursor) != db::kOk) {
        ADD_FAILURE() << "cannot read " << name << ": " << b->error_message();
        continue;
      }
      TableDump& t = out[name];
      for (const db::Column& c : cursor->columns()) t.columns.push_back(c.name);
      db::Row row;
      while (cursor->fetch_next(&row) == db::kOk) t.rows.push_back(row);
      std::sort(t.rows.begin(), t.rows.end());
    }
    EXPECT_EQ(b->commit(), db::kOk) << b->error_message();
    return out;
  }

  /* A form as a browser posts it. */
  static CgiRequest post(const Fields& fields) {
    return CgiRequest::post("application/x-www-form-urlencoded", form_encode(fields));
  }
  /* A link as a browser follows it. */
  static CgiRequest get(const Fields& fields) { return CgiRequest::get(form_encode(fields)); }

  /*
  ** Runs the request and checks what every request must leave as it was:
  ** the files, the header, the page's well-formed alerts and unescaped
  ** markup, /etc/passwd and `id`.  placed: files the request brings into its
  ** working directory; made: files the case allows it to make there.
  */
  Sent send(CgiRequest request, const std::set<std::string>& made = {}) {
    std::set<std::string> allowed = {"qnl-compile", "error.qnl"};
    for (const auto& [path, bytes] : request.files) {
      allowed.insert(path);
      for (fs::path p = fs::path(path).parent_path(); !p.empty(); p = p.parent_path()) allowed.insert(p.string() + "/");
    }
    allowed.insert(made.begin(), made.end());

    const Dump before = dump();
    const FileSnapshot files_before = snapshot(own_);
    Sent s;
    s.res = run(request);
    const FileSnapshot files_after = snapshot(own_);
    const Dump after = dump();

    std::set<std::string> names;
    for (const auto& [name, table] : after) names.insert(name);
    EXPECT_EQ(names, tables_) << "the database's tables changed";
    s.delta = Delta(before, after);

    EXPECT_EQ(s.res.status, 0) << s.res.err;
    EXPECT_FALSE(s.res.timed_out);
    EXPECT_EQ(s.res.out.compare(0, kHeader.size(), kHeader), 0) << "the response does not start with the header:\n"
                                                                << cut(s.res.out, 300);
    s.page = s.res.out.size() >= kHeader.size() ? s.res.out.substr(kHeader.size()) : std::string();

    expect_files(files_before, files_after);
    for (const std::string& f : s.res.files) {
      /* The runner lists the compiler's link by the path it points to. */
      const bool compiler_link = f == fs::relative(QNL_COMPILE_PATH, fs::path(own_) / "x").string();
      EXPECT_TRUE(allowed.count(f) || compiler_link) << "file left in the program's directory: " << f;
    }
    EXPECT_FALSE(fs::exists(pwned_path())) << "a shell ran a value";
    expect_safe_page(s.page);
    return s;
  }

  /* Below the test's directory only the database's files and p-code files beside templates may change. */
  void expect_files(const FileSnapshot& before, const FileSnapshot& after) const {
    const std::string db_file = fs::path(dbroot()).lexically_relative(own_).string() + "/quarn.db";
    const std::string templates = fs::path(template_root()).lexically_relative(own_).string() + "/";
    auto may_change = [&](const std::string& path) {
      for (const char* suffix : {"", "-journal", "-wal", "-shm", "-turns"})
        if (path == db_file + suffix) return true;
      if (path.rfind(templates, 0) != 0 || path.size() < 2 || path.compare(path.size() - 2, 2, ".p") != 0) return false;
      return fs::exists(fs::path(own_) / path.substr(0, path.size() - 2));
    };
    for (const auto& [path, state] : after) {
      const auto old = before.find(path);
      if (old == before.end()) {
        EXPECT_TRUE(may_change(path)) << "file made outside the shop's files: " << path;
      } else if (old->second != state) {
        EXPECT_TRUE(may_change(path)) << "file changed: " << path;
      }
    }
    for (const auto& [path, state] : before)
      EXPECT_TRUE(after.count(path) || may_change(path)) << "file removed: " << path;
  }

  /*
  ** Every alert a well-formed script whose text cannot end its string or
  ** its element; outside the alerts none of the hostile markup; no line of
  ** /etc/passwd and no output of `id`.
  */
  void expect_safe_page(const std::string& page) const {
    EXPECT_EQ(page.find(passwd_line_), std::string::npos) << "/etc/passwd in the page";
    EXPECT_EQ(page.find("uid="), std::string::npos) << "the output of id in the page";
    std::string rest;
    size_t from = 0;
    for (size_t open; (open = page.find(kAlertOpen, from)) != std::string::npos;) {
      rest.append(page, from, open - from);
      const size_t text = open + kAlertOpen.size();
      const size_t close = page.find(kAlertClose, text);
      if (close == std::string::npos) {
        ADD_FAILURE() << "an alert without its end: " << cut(page.substr(open), 300);
        return;
      }
      for (size_t i = text; i < close; ++i) {
        const char c = page[i];
        if (c == '\\') {
          ++i;
        } else {
          EXPECT_TRUE(c != '"' && c != '\n' && c != '\r') << "unescaped character in an alert at " << i - text;
          if (c == '<' && i + 1 < close) {
            EXPECT_TRUE(page[i + 1] != '/' && page[i + 1] != '!') << "'<" << page[i + 1] << "' in an alert";
          }
        }
      }
      from = close + kAlertClose.size();
    }
    rest.append(page, from, std::string::npos);
    expect_known_markup(rest);
  }

  /*
  ** The page outside its alerts has only the elements and attributes that
  ** the templates and the program write (names compared with their letter
  ** case: the program writes upper case, the templates lower case, the
  ** hostile values lower case).  A value that ended an attribute or added
  ** an element shows here; one inside a quoted attribute value does not.
  */
  static void expect_known_markup(const std::string& html) {
    static const std::set<std::string> elements = {
        "A", "/A", "B", "/B", "HTML", "/HTML", "BODY", "/BODY", "H2", "/H2", "INPUT", "SELECT", "/SELECT",
        "OPTION", "/OPTION", "input", "span", "/span", "a", "/a"};
    static const std::set<std::string> attributes = {"HREF", "TARGET", "TYPE",  "NAME", "VALUE", "MAXLENGTH",
                                                      "SIZE", "SELECTED", "name", "value", "title", "href"};
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    size_t i = 0;
    const size_t n = html.size();
    while ((i = html.find('<', i)) != std::string::npos) {
      if (i + 1 >= n || !(std::isalpha(static_cast<unsigned char>(html[i + 1])) || html[i + 1] == '/' ||
                          html[i + 1] == '!' || html[i + 1] == '?')) {
        ++i;
        continue;
      }
      size_t j = i + 1;
      while (j < n && !blank(html[j]) && html[j] != '>') ++j;
      const std::string element = html.substr(i + 1, j - i - 1);
      EXPECT_TRUE(elements.count(element)) << "element <" << element << "> in the page:\n" << cut(html.substr(i), 200);
      for (;;) {
        while (j < n && blank(html[j])) ++j;
        if (j >= n) {
          ADD_FAILURE() << "an element without its end:\n" << cut(html.substr(i), 200);
          return;
        }
        if (html[j] == '>') break;
        const size_t name_from = j;
        while (j < n && !blank(html[j]) && html[j] != '=' && html[j] != '>') ++j;
        const std::string attribute = html.substr(name_from, j - name_from);
        EXPECT_TRUE(attributes.count(attribute))
            << "attribute " << attribute << " in the page:\n" << cut(html.substr(i), 200);
        while (j < n && blank(html[j])) ++j;
        if (j < n && html[j] == '=') {
          ++j;
          while (j < n && blank(html[j])) ++j;
          if (j < n && (html[j] == '"' || html[j] == '\'')) {
            const size_t close = html.find(html[j], j + 1);
            j = close == std::string::npos ? n : close + 1;
          } else {
            while (j < n && !blank(html[j]) && html[j] != '>') ++j;
          }
        }
      }
      i = j + 1;
    }
  }

  /* The page ends with the template's last text, so the template ran to its end. */
  static void expect_complete(const Sent& s) {
    EXPECT_TRUE(s.page.size() >= 4 && s.page.compare(s.page.size() - 4, 4, "|END") == 0)
        << "the page does not end with the template's end:\n"
        << cut(s.page, 400);
  }

  /* Runs body once for every hostile value, each named in the failures with the parameter. */
  static void each_value(const std::string& parameter, const std::function<void(const Hostile&)>& body) {
    for (const Hostile& h : hostile_values()) {
      SCOPED_TRACE(parameter + " = " + h.label);
      body(h);
    }
  }

  /* The text a column of a width may hold on this backend: PostgreSQL refuses longer ones, SQLite keeps them. */
  bool fits(const std::string& text, size_t width) const { return !postgres() || text.size() <= width; }

  /* A paging link the shop writes for the page with the session. */
  static std::string paging_link(const std::string& page, const std::string& offset_name, long offset,
                                 const std::string& session, const std::string& carried, const std::string& text) {
    return "<A HREF=\"" + std::string(kCgiBin) + "?HTML=" + href(page) + "&" + offset_name + "=" +
           std::to_string(offset) + "&ID=" + session + carried + "\">" + text + "</A>";
  }

  std::string passwd_line_;
  std::set<std::string> tables_;
  mutable std::unique_ptr<db::Backend> own_db_;
};

/* ---- The session key ------------------------------------------------------------------ */

TEST_P(InjectionMatrix, SessionKey) {
  const std::string expired = expired_page(kBaseRef).substr(kHeader.size());
  each_value("ID", [&](const Hostile& h) {
    Sent s = send(get({{"HTML", "door.htm"}, {"ID", h.value}}));
    EXPECT_EQ(s.page, expired);
    s.delta.expect_nothing_else();
  });
  /* A live key with the value after it opens the key's session, and the
     request carries on the key alone: the value never reaches the page. */
  each_value("ID (live key + value)", [&](const Hostile& h) {
    Sent s = send(get({{"HTML", "id.htm"}, {"ID", kLive + h.value}}));
    EXPECT_EQ(s.page, std::string(kLive) + "|END");
    s.delta.session_used(kLive);
    s.delta.expect_nothing_else();
  });
  /* The live key alone opens the session. */
  Sent s = send(get({{"HTML", "door.htm"}, {"ID", kLive}}));
  EXPECT_EQ(s.page, "door|END");
  s.delta.session_used(kLive);
  s.delta.expect_nothing_else();
}

/* ---- The template path ----------------------------------------------------------------- */

TEST_P(InjectionMatrix, TemplateName) {
  each_value("HTML", [&](const Hostile& h) {
    Sent s = send(post({{"HTML", h.value}, {"ID", kLive}}));
    const std::string name = field(h.value, 201);
    if (name.empty() || name.find("../") != std::string::npos) {
      EXPECT_EQ(s.page, "door|END");
    } else {
      EXPECT_EQ(s.page, error_page("Die Datei '" + escaped(template_root() + "/" + name) +
                                   "' konnte nicht g\xF6"
                                   "ffnet werden !")
                            .substr(kHeader.size()));
    }
    s.delta.session_used(kLive);
    s.delta.expect_nothing_else();
  });
}

/* ---- Logins ------------------------------------------------------------------------------- */

TEST_P(InjectionMatrix, AdministrationLogin) {
  for (const std::string which : {"USERNAME", "PASSWORD"}) {
    each_value(which, [&](const Hostile& h) {
      const Fields fields = which == "USERNAME" ? Fields{{"USERNAME", h.value}, {"PASSWORD", "boss-pw"}}
                                                : Fields{{"USERNAME", "boss"}, {"PASSWORD", h.value}};
      Fields all = {{"HTML", "admin/orders.htm"}, {"ID", kLive}};
      all.insert(all.end(), fields.begin(), fields.end());
      Sent s = send(post(all));
      EXPECT_EQ(s.page, "please log in|END");
      s.delta.session_used(kLive);
      s.delta.expect_nothing_else();
    });
  }
  /* The right name and password open the area (in a session of their own, which gets a new key). */
  add_live_session("9000000000000000077", 1);
  Sent s = send(post({{"HTML", "admin/orders.htm"},
                      {"ID", "9000000000000000077"},
                      {"USERNAME", "boss"},
                      {"PASSWORD", "boss-pw"}}));
  EXPECT_EQ(s.page, "the orders|END");
}

TEST_P(InjectionMatrix, CustomerLogin) {
  for (const std::string which : {"U", "P"}) {
    each_value(which, [&](const Hostile& h) {
      const Fields fields =
          which == "U" ? Fields{{"U", h.value}, {"P", "anna-pw"}} : Fields{{"U", "anna"}, {"P", h.value}};
      Fields all = {{"HTML", "login.htm"}, {"ID", kLive}};
      all.insert(all.end(), fields.begin(), fields.end());
      Sent s = send(post(all));
      EXPECT_EQ(s.page, "-|END");
      s.delta.session_used(kLive);
      s.delta.expect_nothing_else();
    });
  }
  add_live_session("9000000000000000077", 1);
  Sent s = send(post({{"HTML", "login.htm"}, {"ID", "9000000000000000077"}, {"U", "anna"}, {"P", "anna-pw"}}));
  EXPECT_EQ(s.page, "welcome|END");
}

/* ---- Lists and their offsets ---------------------------------------------------------------- */

TEST_P(InjectionMatrix, ProductList) {
  /* A link to the third page: the list shows what is left of BOOKS, and links back. */
  const std::string first_page =
      "b1;b2;|" + paging_link("list.htm", "QNSI", 2, kLive, "&CATEGORY=BOOKS", "n") + "||END";
  Sent control = send(get({{"HTML", "list.htm"}, {"ID", kLive}, {"CATEGORY", "BOOKS"}}));
  EXPECT_EQ(control.page, first_page);

  /*
  ** The table name: one that is not a plain identifier runs nothing (an
  ** empty list); a plain identifier that names no table gets the database's
  ** report.  The previous-page link carries the value, encoded.
  */
  each_value("CATEGORY", [&](const Hostile& h) {
    Sent s = send(get({{"HTML", "list.htm"}, {"ID", kLive}, {"QNSI", "2"}, {"CATEGORY", h.value}}));
    const std::string table = seen(h.value);
    if (plain_identifier(table)) {
      EXPECT_EQ(after_database_alert(s.page, "select * from " + table + " where ACTIVE=TRUE order by priority"),
                "||" + paging_link("list.htm", "QNSI", 0, kLive, "&CATEGORY=" + href(table), "p") + "|END");
    } else {
      const std::string carried = "&CATEGORY=" + href(field(h.value, 150));
      EXPECT_EQ(s.page, "||" + paging_link("list.htm", "QNSI", 2, kLive, carried, "p") + "|END");
    }
    expect_complete(s);
    s.delta.session_used(kLive);
    s.delta.expect_nothing_else();
  });

  /* The offset is a number or 0. */
  each_value("QNSI", [&](const Hostile& h) {
    Sent s = send(get({{"HTML", "list.htm"}, {"ID", kLive}, {"CATEGORY", "BOOKS"}, {"QNSI", h.value}}));
    EXPECT_EQ(s.page, first_page);
    s.delta.session_used(kLive);
    s.delta.expect_nothing_else();
  });
}

TEST_P(InjectionMatrix, CategoryList) {
  const std::string first_page = "11;12;|||END";
  Sent control = send(get({{"HTML", "catalog.htm"}, {"ID", kLive}, {"QNCP", "0"}}));
  EXPECT_EQ(control.page, first_page);

  /* The parent is a bound value: nothing is listed, and the previous-page link carries it encoded. */
  each_value("QNCP", [&](const Hostile& h) {
    Sent s = send(get({{"HTML", "catalog.htm"}, {"ID", kLive}, {"QNCI", "2"}, {"QNCP", h.value}}));
    EXPECT_EQ(s.page,
              "||" + paging_link("catalog.htm", "QNCI", 0, kLive, "&QNCP=" + href(field(h.value, 150)), "p") + "|END");
    s.delta.session_used(kLive);
    s.delta.expect_nothing_else();
  });

  each_value("QNCI", [&](const Hostile& h) {
    Sent s = send(get({{"HTML", "catalog.htm"}, {"ID", kLive}, {"QNCP", "0"}, {"QNCI", h.value}}));
    EXPECT_EQ(s.page, first_page);
    s.delta.session_used(kLive);
    s.delta.expect_nothing_else();
  });
}

TEST_P(InjectionMatrix, BasketList) {
  const std::string first_page = "b2;|" + paging_link("basket.htm", "QNBI", 1, kLive, "", "n") + "||END";
  Sent control = send(get({{"HTML", "basket.htm"}, {"ID", kLive}}));
  EXPECT_EQ(control.page, first_page);
  each_value("QNBI", [&](const Hostile& h) {
    Sent s = send(get({{"HTML", "basket.htm"}, {"ID", kLive}, {"QNBI", h.value}}));
    EXPECT_EQ(s.page, first_page);
    s.delta.session_used(kLive);
    s.delta.expect_nothing_else();
  });
}

/* ---- The product page and the put-in ----------------------------------------------------------- */

TEST_P(InjectionMatrix, ProductPage) {
  auto put_in = [](const std::string& product) {
    return "<A HREF=\"" + std::string(kCgiBin) + "?HTML=basket/2basket.htm&ID=" + kLive +
           "&CATEGORY=BOOKS&INDEX=" + href(product) + "\">kaufen</A>";
  };
  Sent control = send(get({{"HTML", "product.htm"}, {"ID", kLive}, {"CATEGORY", "BOOKS"}, {"INDEX", "b3"}}));
  EXPECT_EQ(control.page, "Woyzeck|" + put_in("b3") + "|END");

  /* The key goes between quotes into the page's statement, its quotes doubled; the put-in link encodes it. */
  each_value("INDEX", [&](const Hostile& h) {
    Sent s = send(get({{"HTML", "product.htm"}, {"ID", kLive}, {"CATEGORY", "BOOKS"}, {"INDEX", h.value}}));
    const std::string key = seen(h.value);
    std::string expected;
    if (("select NAME from BOOKS where INDEX='" + doubled(key) + "'").size() > kStatementMax)
      expected = alert_of(
                     "%%[TABLE].select[PARAMETER1,(PARAMETER2,...)] - Statement longer than 2047 characters with its "
                     "values filled in; not run") +
                 "-";
    else
      expected = key == "b1" ? "Faust" : "-";
    EXPECT_EQ(s.page, expected + "|" + put_in(field(h.value, 20)) + "|END");
    s.delta.session_used(kLive);
    s.delta.expect_nothing_else();
  });
}

TEST_P(InjectionMatrix, PutIn) {
  /* Only a product of the category's table goes in: one unit, stock reserved, the customer's tax frozen. */
  each_value("INDEX", [&](const Hostile& h) {
    reset_basket();
    Sent s = send(get({{"HTML", "basket/2basket.htm"}, {"ID", kLive}, {"CATEGORY", "BOOKS"}, {"INDEX", h.value}}));
    s.delta.session_used(kLive);
    if (seen(h.value) == "b1") {
      EXPECT_EQ(s.page, "1|END");
      const std::optional<db::Row> row = s.delta.take_only_added("BASKETITEMS");
      if (row) {
        EXPECT_EQ((*row)[s.delta.column("BASKETITEMS", "BASKETID")], kLive);
        EXPECT_EQ((*row)[s.delta.column("BASKETITEMS", "CATEGORYID")], "11");
        EXPECT_EQ((*row)[s.delta.column("BASKETITEMS", "PRODUCTID")], "b1");
        EXPECT_EQ((*row)[s.delta.column("BASKETITEMS", "QUANTITY")], "1");
        EXPECT_EQ((*row)[s.delta.column("BASKETITEMS", "CUSTOMVAT")], "16");
      }
      s.delta.changed("INVENTORYCONTROL", "s1", {{"ONSTOCK", "9"}});
    } else {
      EXPECT_EQ(s.page, "0|END");
    }
    s.delta.expect_nothing_else();
  });
  each_value("CATEGORY", [&](const Hostile& h) {
    reset_basket();
    Sent s = send(get({{"HTML", "basket/2basket.htm"}, {"ID", kLive}, {"CATEGORY", h.value}, {"INDEX", "b1"}}));
    EXPECT_EQ(s.page, "0|END");
    s.delta.session_used(kLive);
    s.delta.expect_nothing_else();
  });
}

/* ---- Changing the basket ------------------------------------------------------------------------- */

TEST_P(InjectionMatrix, BasketChanges) {
  /* A row key names no row of the basket: nothing happens. */
  each_value("ROW (basketupdate)", [&](const Hostile& h) {
    reset_basket();
    Sent s = send(post({{"HTML", "update.htm"}, {"ID", kLive}, {"ROW", h.value}, {"QTY", "3"}}));
    EXPECT_EQ(s.page, "1|END");
    s.delta.session_used(kLive);
    s.delta.expect_nothing_else();
  });
  /*
  ** A quantity is read like atol: none of the values starts with a number,
  ** so each is 0, and quantity 0 removes the row; its unit goes back to stock.
  */
  each_value("QTY", [&](const Hostile& h) {
    reset_basket();
    Sent s = send(post({{"HTML", "update.htm"}, {"ID", kLive}, {"ROW", "bk1"}, {"QTY", h.value}}));
    EXPECT_EQ(s.page, "1|END");
    s.delta.session_used(kLive);
    s.delta.take_gone("BASKETITEMS", "bk1");
    s.delta.changed("INVENTORYCONTROL", "s2", {{"ONSTOCK", "7"}});
    s.delta.expect_nothing_else();
  });
  each_value("ROW (basketdelete)", [&](const Hostile& h) {
    reset_basket();
    Sent s = send(post({{"HTML", "delete.htm"}, {"ID", kLive}, {"ROW", h.value}}));
    EXPECT_EQ(s.page, "0|END");
    s.delta.session_used(kLive);
    s.delta.expect_nothing_else();
  });
}

/* ---- The order form ----------------------------------------------------------------------------------- */

TEST_P(InjectionMatrix, OrderForm) {
  /*
  ** An order writes its ORDERS row, one ORDERITEMS row per basket row, the
  ** PAYMENTDATA row from the form's fields named like its columns (INDEX,
  ** ORDERID and CUSTOMERID are the program's), the customer's revenue, and
  ** empties the basket.  Returns the payment row, or nothing when the order
  ** was not placed as expected.
  */
  double revenue_step = -1;
  auto expect_order = [&](Sent& s) -> std::optional<db::Row> {
    s.delta.session_used(kLive);
    s.delta.take_gone("BASKETITEMS", "bk1");
    s.delta.take_gone("BASKETITEMS", "bk2");
    const std::optional<db::Row> order = s.delta.take_only_added("ORDERS");
    const std::optional<db::Row> payment = s.delta.take_only_added("PAYMENTDATA");
    if (!order || !payment) return std::nullopt;
    const std::string order_key = (*order)[s.delta.column("ORDERS", "INDEX")];
    const std::string payment_key = (*payment)[s.delta.column("PAYMENTDATA", "INDEX")];
    EXPECT_EQ((*order)[s.delta.column("ORDERS", "CUSTOMER")], "c0");
    EXPECT_EQ((*order)[s.delta.column("ORDERS", "PAYMENTDATA")], payment_key);
    EXPECT_EQ((*payment)[s.delta.column("PAYMENTDATA", "ORDERID")], order_key);
    EXPECT_EQ((*payment)[s.delta.column("PAYMENTDATA", "CUSTOMERID")], "c0");
    EXPECT_EQ(payment_key.find_first_not_of("0123456789"), std::string::npos) << payment_key;
    std::set<std::string> products;
    for (const db::Row& item : s.delta.take_all_added("ORDERITEMS")) {
      EXPECT_EQ(item[s.delta.column("ORDERITEMS", "ORDERID")], order_key);
      products.insert(item[s.delta.column("ORDERITEMS", "PRODUCTID")]);
    }
    EXPECT_EQ(products, (std::set<std::string>{"b2", "m1"}));
    const std::optional<db::Row> was = s.delta.take_gone("CUSTOMERS", "c0");
    const std::optional<db::Row> now = s.delta.take_added("CUSTOMERS", "c0");
    if (was && now) {
      const size_t revenue = s.delta.column("CUSTOMERS", "TOTAL_REVENUE");
      const double step = std::stod((*now)[revenue]) - std::stod((*was)[revenue]);
      if (revenue_step < 0) revenue_step = step;
      EXPECT_NEAR(step, revenue_step, 0.001);
      db::Row same = *now;
      same[revenue] = (*was)[revenue];
      EXPECT_EQ(show_row(same), show_row(*was));
    }
    return payment;
  };

  const std::string control_name = "Anna Muster";
  reset_basket();
  {
    Sent s = send(post({{"HTML", "order.htm"}, {"ID", kLive}, {"NAME", control_name}, {"PAYBYINVOICE", "false"}}));
    EXPECT_EQ(s.page, "1|END");
    const std::optional<db::Row> payment = expect_order(s);
    if (payment) {
      EXPECT_EQ((*payment)[s.delta.column("PAYMENTDATA", "NAME")], control_name);
      EXPECT_EQ((*payment)[s.delta.column("PAYMENTDATA", "PAYBYINVOICE")], "0");
    }
    s.delta.expect_nothing_else();
    EXPECT_GT(revenue_step, 0);
  }

  for (const std::string which : {"NAME", "PAYBYINVOICE", "CUSTOMERID", "INDEX"}) {
    each_value(which, [&](const Hostile& h) {
      reset_basket();
      Fields fields = {{"HTML", "order.htm"}, {"ID", kLive}};
      if (which != "NAME") fields.emplace_back("NAME", control_name);
      if (which != "PAYBYINVOICE") fields.emplace_back("PAYBYINVOICE", "TRUE");
      fields.emplace_back(which, h.value);
      Sent s = send(post(fields));
      const std::string stored = field(h.value, 500);
      /* PostgreSQL refuses a text longer than its column (NAME 64, CUSTOMERID 24); then nothing is ordered. */
      const bool refused = (which == "NAME" && !fits(stored, 64)) || (which == "CUSTOMERID" && !fits(stored, 24));
      if (refused) {
        const std::string statement =
            which == "NAME" ? "update PAYMENTDATA set NAME=?, PAYBYINVOICE=TRUE where INDEX=?"
                            : "update PAYMENTDATA set CUSTOMERID=?, NAME=?, PAYBYINVOICE=TRUE where INDEX=?";
        EXPECT_EQ(after_database_alert(s.page, statement), "0|END");
        s.delta.session_used(kLive);
        s.delta.expect_nothing_else();
        return;
      }
      EXPECT_EQ(s.page, "1|END");
      const std::optional<db::Row> payment = expect_order(s);
      if (payment) {
        EXPECT_EQ((*payment)[s.delta.column("PAYMENTDATA", "NAME")], which == "NAME" ? stored : control_name);
        EXPECT_EQ((*payment)[s.delta.column("PAYMENTDATA", "PAYBYINVOICE")],
                  which == "PAYBYINVOICE" && upper_equal(stored, "FALSE") ? "0" : "1");
      }
      s.delta.expect_nothing_else();
    });
  }
}

/* ---- The generated forms -------------------------------------------------------------------------- */

TEST_P(InjectionMatrix, SaveForm) {
  /* The input elements of NAME, PRICE, ACTIVE and priority of a BOOKS row, as admin/edit.htm shows them. */
  auto fields_of = [](const std::string& index, const std::string& name, const std::string& price, bool active,
                      const std::string& priority) {
    return "<INPUT TYPE=HIDDEN NAME=\"INDEX\" VALUE=\"" + index + "\">\n<B>automatic</B>" +
           "<INPUT TYPE=TEXT NAME=\"NAME\" VALUE=\"" + escaped(name) + "\" MAXLENGTH=253>\n" +
           "<INPUT TYPE=TEXT NAME=\"PRICE\" VALUE=" + price + " MAXLENGTH=18>\n" + "<SELECT NAME=\"ACTIVE\">\n" +
           (active ? "<OPTION SELECTED>TRUE</OPTION>\n<OPTION >FALSE</OPTION>\n"
                   : "<OPTION >TRUE</OPTION>\n<OPTION SELECTED>FALSE</OPTION>\n") +
           "</SELECT>\n" + "<INPUT TYPE=TEXT NAME=\"PRIORITY\" VALUE=" + priority + " MAXLENGTH=18>\n";
  };
  const std::string woyzeck = fields_of("b3", "Woyzeck", "1234.500000", true, "3");
  auto reset_rows = [this] {
    sql("update BOOKS set NAME='Woyzeck' where INDEX='b3'");
    sql("update BOOKS set NAME='Faust' where INDEX='b1'");
    sql("update BOOKS set ACTIVE=FALSE where INDEX='b4'");
  };

  /* A text column keeps the value as the form field is read (498 characters); PostgreSQL refuses more than 254. */
  each_value("NAME", [&](const Hostile& h) {
    reset_rows();
    Sent s = send(post({{"HTML", "admin/edit.htm"}, {"ID", kAdmin}, {"INDEX", "b3"}, {"NAME", h.value}}));
    s.delta.session_used(kAdmin);
    const std::string stored = field(h.value, 499);
    if (fits(stored, 254)) {
      EXPECT_EQ(s.page, "1|" + fields_of("b3", stored, "1234.500000", true, "3") + "|END");
      s.delta.changed("BOOKS", "b3", {{"NAME", stored}});
    } else {
      EXPECT_EQ(after_database_alert(s.page, "update BOOKS set INDEX=?, NAME=? where INDEX=?"),
                "0|" + woyzeck + "|END");
    }
    s.delta.expect_nothing_else();
  });

  /* A number column takes numbers only: anything else is reported (the value escaped) and nothing is saved. */
  for (const std::string which : {"PRICE", "priority"}) {
    each_value(which, [&](const Hostile& h) {
      reset_rows();
      Sent s = send(post({{"HTML", "admin/edit.htm"}, {"ID", kAdmin}, {"INDEX", "b3"}, {which, h.value}}));
      const std::string column = upper(which);
      EXPECT_EQ(s.page, database_alert("not a number for column " + column + ": " + field(h.value, 499),
                                       "update BOOKS set INDEX=?, " + column + "=? where INDEX=?") +
                            "0|" + woyzeck + "|END");
      s.delta.session_used(kAdmin);
      s.delta.expect_nothing_else();
    });
  }

  /* A boolean column is FALSE only for "FALSE": every value makes the inactive b4 active. */
  each_value("ACTIVE", [&](const Hostile& h) {
    reset_rows();
    Sent s = send(post({{"HTML", "admin/edit.htm"}, {"ID", kAdmin}, {"INDEX", "b4"}, {"ACTIVE", h.value}}));
    EXPECT_EQ(s.page, "1|" + fields_of("b4", "Verboten", "5.000000", true, "4") + "|END");
    s.delta.session_used(kAdmin);
    s.delta.changed("BOOKS", "b4", {{"ACTIVE", "1"}});
    s.delta.expect_nothing_else();
  });

  /*
  ** The row key is bound: it names no row (unless it is one, as "b1" after
  ** the NUL is).  The save also assigns the key to itself, and PostgreSQL
  ** refuses that assignment for a key longer than the column (24): a report,
  ** where SQLite finds no row.
  */
  each_value("INDEX", [&](const Hostile& h) {
    reset_rows();
    Sent s = send(post({{"HTML", "admin/edit.htm"}, {"ID", kAdmin}, {"INDEX", h.value}, {"NAME", "Neu"}}));
    s.delta.session_used(kAdmin);
    const std::string key = seen(h.value);
    const std::string page = fits(field(h.value, 499), 24)
                                 ? s.page
                                 : after_database_alert(s.page, "update BOOKS set INDEX=?, NAME=? where INDEX=?");
    if (key == "b1") {
      EXPECT_EQ(page, "1|" + fields_of("b1", "Neu", "19.990000", true, "1") + "|END");
      s.delta.changed("BOOKS", "b1", {{"NAME", "Neu"}});
    } else if (("select * from BOOKS where INDEX='" + doubled(key) + "'").size() > kStatementMax) {
      EXPECT_EQ(page, "0|" +
                          alert_of("%%[TABLE].select[PARAMETER1,(PARAMETER2,...)] - Statement longer than 2047 "
                                   "characters with its values filled in; not run") +
                          "|END");
    } else {
      EXPECT_EQ(page, "0||END");
    }
    s.delta.expect_nothing_else();
  });
}

TEST_P(InjectionMatrix, SearchForm) {
  Sent control = send(post({{"HTML", "admin/search.htm"}, {"ID", kAdmin}, {"NAME", "oy"}}));
  EXPECT_EQ(control.page, "1:b3;0;|END");

  /* A text is a bound LIKE pattern: none of the values is part of a name. */
  each_value("NAME", [&](const Hostile& h) {
    Sent s = send(post({{"HTML", "admin/search.htm"}, {"ID", kAdmin}, {"NAME", h.value}}));
    EXPECT_EQ(s.page, "0:|END");
    s.delta.session_used(kAdmin);
    s.delta.expect_nothing_else();
  });
  /* A number is checked first: reported, not searched. */
  each_value("PRICE", [&](const Hostile& h) {
    Sent s = send(post({{"HTML", "admin/search.htm"}, {"ID", kAdmin}, {"PRICE", h.value}}));
    EXPECT_EQ(s.page, database_alert("not a number for column PRICE: " + field(h.value, 500),
                                     "select * from BOOKS where PRICE=?") +
                          "0:|END");
    s.delta.session_used(kAdmin);
    s.delta.expect_nothing_else();
  });
}

TEST_P(InjectionMatrix, SelectionList) {
  /* CATEGORY chooses a selection list for a column: only a stored category does. */
  Sent control = send(post({{"HTML", "admin/field.htm"}, {"ID", kAdmin}, {"CATEGORY", "BOOKS"}}));
  EXPECT_EQ(control.page,
            "<SELECT NAME=\"NAME\" SIZE=1>\n<OPTION VALUE=\"Faust\" SELECTED>Faust</OPTION></SELECT>|END");
  each_value("CATEGORY", [&](const Hostile& h) {
    Sent s = send(post({{"HTML", "admin/field.htm"}, {"ID", kAdmin}, {"CATEGORY", h.value}}));
    EXPECT_EQ(s.page, "<INPUT TYPE=TEXT NAME=\"NAME\" VALUE=\"Faust\" MAXLENGTH=253>\n|END");
    s.delta.session_used(kAdmin);
    s.delta.expect_nothing_else();
  });
}

/* ---- Values shown in the page and in links --------------------------------------------------------- */

TEST_P(InjectionMatrix, EchoedValue) {
  each_value("Q", [&](const Hostile& h) {
    Sent s = send(get({{"HTML", "echo.htm"}, {"ID", kLive}, {"Q", h.value}}));
    const std::string v = seen(h.value);
    const std::string link = href(v);
    EXPECT_EQ(s.page, "<input name=\"q\" value=\"" + tohtml(v) + "\"><span title='" + tohtml(v) + "'>" + tohtml(v) +
                          "</span><a href=\"" + kCgiBin + "?HTML=echo.htm&amp;Q=" + link + "\">again</a>|END");
    /* The link's value, as the page has it, can neither end its attribute nor add a parameter. */
    const size_t from = s.page.find("&amp;Q="), to = s.page.rfind("\">again</a>");
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos && from < to) << s.page;
    EXPECT_EQ(s.page.substr(from + 7, to - from - 7).find_first_of("\"' \t\r\n&#"), std::string::npos);
    s.delta.session_used(kLive);
    s.delta.expect_nothing_else();
  });
}

/* ---- Paths and commands ------------------------------------------------------------------------------ */

TEST_P(InjectionMatrix, IncludedText) {
  const std::vector<std::pair<std::string, std::string>> texts = {{"texts/intro.txt", "INTRO-TEXT"}};
  CgiRequest control = get({{"HTML", "text.htm"}, {"ID", kLive}, {"TEXT", "intro"}});
  control.files = texts;
  EXPECT_EQ(send(control).page, "INTRO-TEXT|END");

  /* The page refuses names with "/" or "."; any other name is looked for below texts/ and reported missing. */
  each_value("TEXT", [&](const Hostile& h) {
    CgiRequest r = get({{"HTML", "text.htm"}, {"ID", kLive}, {"TEXT", h.value}});
    r.files = texts;
    Sent s = send(r);
    const std::string name = seen(h.value);
    if (name.find_first_of("/.") != std::string::npos)
      EXPECT_EQ(s.page, "refused|END");
    else
      EXPECT_EQ(s.page,
                alert_of("%%include[PARAMETER] - File not found " + cut("texts/" + name + ".txt", 1999)) + "|END");
    s.delta.session_used(kLive);
    s.delta.expect_nothing_else();
  });
}

TEST_P(InjectionMatrix, FileObject) {
  const std::vector<std::pair<std::string, std::string>> notes = {{"notes/.keep", ""}};
  each_value("NOTE", [&](const Hostile& h) {
    CgiRequest r = get({{"HTML", "note.htm"}, {"ID", kLive}, {"NOTE", h.value}});
    r.files = notes;
    const std::string name = seen(h.value);
    const std::string path = "notes/" + name + ".txt";
    Sent s = send(r, {path});
    if (name.find_first_of("/.") != std::string::npos) {
      EXPECT_EQ(s.page, "refused|END");
    } else if (name.size() + 4 > 255) {
      EXPECT_EQ(s.page, "-|END"); /* longer than a file name can be */
      EXPECT_FALSE(s.res.file(path));
    } else {
      EXPECT_EQ(s.page, "11|END");
      EXPECT_EQ(s.res.file(path).value_or("(none)"), "note\n");
    }
    s.delta.session_used(kLive);
    s.delta.expect_nothing_else();
  });
}

TEST_P(InjectionMatrix, ExecArgument) {
  /* The command records how many words it got and the first. */
  const std::vector<std::pair<std::string, std::string>> script = {
      {"notify.sh", "printf '%s' \"$#\" >argc.txt\nprintf '%s' \"$1\" >arg1.txt\n"}};
  each_value("ARG", [&](const Hostile& h) {
    CgiRequest r = get({{"HTML", "exec.htm"}, {"ID", kLive}, {"ARG", h.value}});
    r.files = script;
    Sent s = send(r, {"argc.txt", "arg1.txt"});
    EXPECT_EQ(s.page, "[]|END");
    const std::string arg = seen(h.value);
    std::string word = "'";
    for (const char c : arg) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    word += "'";
    if (("sh notify.sh " + word).size() > 1999) {
      /* Too long a command line: not run. */
      EXPECT_FALSE(s.res.file("argc.txt"));
    } else {
      EXPECT_EQ(s.res.file("argc.txt").value_or("(none)"), "1");
      EXPECT_EQ(s.res.file("arg1.txt").value_or("(none)"), arg);
    }
    s.delta.session_used(kLive);
    s.delta.expect_nothing_else();
  });
}

/* ---- The CGI environment stored with a new session ---------------------------------------------------- */

TEST_P(InjectionMatrix, CgiEnvironment) {
  const struct {
    std::string variable;
    size_t width; /* as the column keeps it */
  } variables[] = {{"HTTP_REFERER", 254}, {"REMOTE_HOST", 254}, {"REMOTE_ADDR", 64}};
  for (const auto& v : variables) {
    each_value(v.variable, [&](const Hostile& h) {
      CgiRequest r = get({{"HTML", "ref.htm"}});
      r.set("HTTP_REFERER", "http://elsewhere.example/page");
      r.set("REMOTE_HOST", "client.example");
      r.set("REMOTE_ADDR", "192.0.2.7");
      r.set(v.variable, h.value);
      Sent s = send(r);
      const std::string value = seen(h.value);
      const std::string referer = v.variable == "HTTP_REFERER" ? value : "http://elsewhere.example/page";
      EXPECT_EQ(s.page, "<a href=\"" + tohtml(referer) + "\">back</a>|END");
      s.delta.new_session(cut(referer, 254), v.variable == "REMOTE_ADDR" ? cut(value, v.width) : "192.0.2.7",
                          v.variable == "REMOTE_HOST" ? cut(value, v.width) : "client.example");
      s.delta.expect_nothing_else();
    });
  }
}

QUARN_SHOP_BACKENDS(InjectionMatrix);

}  // namespace
}  // namespace shoptest
