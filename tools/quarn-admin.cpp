/*
** quarn-admin: the operator's tool for a Quarn shop.
**
**   quarn-admin init           create the shop's tables
**   quarn-admin passwd LOGIN   set a customer's password (one line on standard input)
**   quarn-admin sql [FILE]     run statements in the shop's SQL dialect, all or nothing
**
** It reads the same settings as the shop program: environment first, then
** the configuration file (/etc/quarn.conf, or $QUARN_CONF_FILE).
*/
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "cgi/cgi.h"
#include "cgi/settings.h"
#include "db/backend.h"
#include "db/passwords.h"
#include "db/pg/pg_schema.h"
#include "db/schema.h"

namespace {

// Printed to standard output for --help and to standard error, with exit status 2, when the
// command line matches no command.
const char* const kUsage =
    "usage: quarn-admin [--program NAME] COMMAND\n"
    "\n"
    "Commands:\n"
    "  init          Create the shop's tables in the configured database.  Tables\n"
    "                that exist already are left as they are, so running it on a\n"
    "                working shop changes nothing.  A SQLite database file is made\n"
    "                when it does not exist.\n"
    "  passwd LOGIN  Set the password of the customer with that login.  The password\n"
    "                is read as one line from standard input (its line end is not\n"
    "                part of it) and stored as a hash.\n"
  "  sql [FILE]    Run the statements of FILE (standard input when FILE is - or\n"
  "                absent) in the shop's SQL dialect, in one transaction: all of\n"
  "                them or, when one fails, none.  A statement ends with a ;\n"
  "                at the end of a line; lines starting with -- are comments.\n"
  "                A query (SELECT) prints its rows, columns separated by tabs.\n"
  "                Texts are ISO 8859-1, as in templates.\n"
    "  --help        Show this text.\n"
    "\n"
    "Settings (environment first, then /etc/quarn.conf or the file named by\n"
    "QUARN_CONF_FILE; the prefix is the program name, QUARN unless --program says):\n"
    "  DBROOT              directory of the SQLite database quarn.db\n"
    "  QUARN_DATABASE      PostgreSQL connection URI; when set, PostgreSQL is used\n"
    "  QUARN_DBUSER        database user (PostgreSQL)\n"
    "  QUARN_DBPASSWORD    database password (PostgreSQL)\n";

// Always returns 1, so a command can end with return fail(...) and hand that exit status to main.
int fail(const std::string& message) {
  std::fprintf(stderr, "quarn-admin: %s\n", message.c_str());
  return 1;
}

// The key is the program name, an underscore and the suffix: with PROGRAMNAME "QUARN", "DATABASE"
// reads QUARN_DATABASE; a missing setting comes back as an empty string, just like an empty one.
std::string setting(const char* suffix) {
  return GetSetting(PROGRAMNAME + "_" + suffix).value_or(std::string());
}

/* The configured database; creates a SQLite file when asked to. */
std::unique_ptr<db::Backend> open_database(bool create, bool* postgres, std::string* error) {
  // A non-empty DATABASE setting selects PostgreSQL; create then has no effect, and *postgres
  // tells init to install the support functions.
  const std::string uri = setting("DATABASE");
  *postgres = !uri.empty();
  if (*postgres) return db::open_postgres(uri, setting("DBUSER"), setting("DBPASSWORD"), error);
  // DBROOT is read without the program-name prefix, unlike the other settings.
  const std::optional<std::string> root = GetSetting("DBROOT");
  if (!root || root->empty()) {
    *error = "DBROOT is not set (environment or configuration file)";
    return nullptr;
  }
  std::string path = *root;
  // path cannot be empty here because of the check above; "/var/shop" becomes
  // "/var/shop/quarn.db".
  if (path.back() != '/') path += '/';
  path += "quarn.db";
  return create ? db::create_sqlite(path, error) : db::open_sqlite(path, error);
}

// The where 1=0 query returns no rows, so only its success matters; any failure of the query
// counts as a missing table.
bool table_exists(db::Backend& b, const std::string& table) {
  std::unique_ptr<db::Cursor> cursor;
  return b.query("select * from " + table + " where 1=0", {}, &cursor) == db::kOk;
}

int init() {
  bool postgres = false;
  std::string error;
  auto b = open_database(true, &postgres, &error);
  if (!b) return fail("cannot open the database: " + error);
  // The support functions are sent before any table is created, and the same transaction holds
  // them.
  if (postgres && b->execute(pg_support_sql(), {}) < 0) return fail("cannot create the support functions: " + b->error_message());
  int created = 0;
  for (const TableDefinition& t : shop_tables()) {
    // Existing tables are skipped, so only missing ones are created; the index statements below
    // run on every call.
    if (table_exists(*b, t.name)) continue;
    if (b->execute(t.create, {}) < 0) return fail(std::string("cannot create ") + t.name + ": " + b->error_message());
    std::printf("created %s\n", t.name);
    ++created;
  }
  for (const char* index : shop_indexes())
    if (b->execute(index, {}) < 0) return fail(std::string("cannot create an index: ") + b->error_message());
  // A single commit covers functions, tables and indexes; a failure returns earlier, before any
  // commit.
  if (b->commit() < 0) return fail("cannot commit: " + b->error_message());
  if (created == 0)
    std::printf("all %zu tables of the shop exist already; nothing changed\n", shop_tables().size());
  else
    std::printf("%d of %zu tables created\n", created, shop_tables().size());
  return 0;
}

int passwd(const std::string& login) {
  std::string password;
  // getline drops the newline; the next line also drops a carriage return from CRLF input.
  if (!std::getline(std::cin, password)) return fail("no password on standard input");
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.empty()) return fail("an empty password is not accepted");
  const std::string hash = hash_password(password);
  // An empty hash means the system could not hash the password, and nothing is written.
  if (hash.empty()) return fail("the system cannot hash passwords");
  bool postgres = false;
  std::string error;
  auto b = open_database(false, &postgres, &error);
  if (!b) return fail("cannot open the database: " + error);
  const int rc = b->execute("update CUSTOMERS set PASSWORD=? where LOGIN=?", {hash, login});
  // kNoRow is tested before rc < 0 so that an unknown login gets its own message.
  if (rc == db::kNoRow) return fail("no customer has the login " + login);
  if (rc < 0) return fail("cannot store the password: " + b->error_message());
  if (b->commit() < 0) return fail("cannot commit: " + b->error_message());
  std::printf("password of %s set\n", login.c_str());
  return 0;
}

/* One statement of a script and the line it starts on. */
struct Statement {
  std::string text;
  int line = 0;
};

/*
** Splits a script into statements: each ends with a ";" that is the last
** character of its line (blanks after it allowed), so a ";" inside a text
** literal in mid-line never ends one.  Lines whose first non-blank
** characters are "--" are comments.  A last statement without ";" counts.
*/
std::vector<Statement> split_statements(std::istream& in) {
  std::vector<Statement> out;
  Statement current;
  std::string line;
  // number counts every line, blanks and comments included, so Statement::line matches the line in
  // the file.
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line.compare(first, 2, "--") == 0) continue;
    // A statement's line is that of its first non-comment, non-blank line.
    if (current.text.empty()) current.line = number;
    // last is valid because the line has a non-blank character; "select 1;  " ends, and the ; is
    // erased to give "select 1".
    size_t last = line.find_last_not_of(" \t");
    const bool ends = line[last] == ';';
    if (ends) line.erase(last);
    if (!current.text.empty()) current.text += '\n';
    current.text += line;
    if (ends) {
      // A statement that is only a ; is dropped rather than sent to the database.
      if (current.text.find_first_not_of(" \t\n") != std::string::npos) out.push_back(current);
      current = Statement();
    }
  }
  // Text after the last ; counts as a final statement.
  if (current.text.find_first_not_of(" \t\n") != std::string::npos) out.push_back(current);
  return out;
}

bool is_query(const std::string& sql) {
  const size_t first = sql.find_first_not_of(" \t\n");
  // Only the first six non-blank characters are compared, in any letter case, so "select" and
  // "Select" both count as queries and anything else goes to execute.
  if (first == std::string::npos || sql.size() - first < 6) return false;
  std::string word = sql.substr(first, 6);
  for (char& c : word) c = char(std::toupper(static_cast<unsigned char>(c)));
  return word == "SELECT";
}

/* Prints every row of a query, columns separated by tabs. */
int print_rows(db::Backend& b, const Statement& s) {
  std::unique_ptr<db::Cursor> cursor;
  int rc = b.query(s.text, {}, &cursor);
  if (rc != db::kOk) return rc;
  db::Row row;
  // Rows come from fetch_first and then fetch_next until a code other than kOk; the kNoRow that
  // ends the rows is turned into kOk on return.
  for (rc = cursor->fetch_first(&row); rc == db::kOk; rc = cursor->fetch_next(&row)) {
    std::string out;
    for (size_t i = 0; i < row.size(); ++i) {
      if (i) out += '\t';
      out += row[i];
    }
    out += '\n';
    // fwrite writes the bytes as they are, so ISO 8859-1 texts pass through unchanged.
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  return rc == db::kNoRow ? db::kOk : rc;
}

int sql(const std::string& file) {
  std::ifstream opened;
  std::istream* in = &std::cin;
  // "-" selects standard input; main passes it when no FILE is given.
  if (file != "-") {
    opened.open(file, std::ios::binary);
    if (!opened) return fail("cannot read " + file);
    in = &opened;
  }
  // The whole script is split before the database is opened.
  const std::vector<Statement> statements = split_statements(*in);
  bool postgres = false;
  std::string error;
  auto b = open_database(false, &postgres, &error);
  if (!b) return fail("cannot open the database: " + error);
  int changed = 0;
  for (const Statement& s : statements) {
    const int rc = is_query(s.text) ? print_rows(*b, s) : b->execute(s.text, {});
    /* An UPDATE or DELETE that matched no row is not a failure of the script. */
    if (rc < 0 || rc == db::kDuplicateKey)
      return fail("line " + std::to_string(s.line) + ": " + (rc == db::kDuplicateKey ? "duplicate key" : b->error_message()) +
                  "; nothing was changed");
    // Only non-query statements are counted, so a script of SELECTs prints no count.
    if (!is_query(s.text)) ++changed;
  }
  if (b->commit() < 0) return fail("cannot commit: " + b->error_message());
  // Standard output is flushed first so that the rows come out ahead of the count on standard
  // error.
  std::fflush(stdout);
  if (changed) std::fprintf(stderr, "statements run: %d\n", changed);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // --program is recognised only as the first argument and needs a value after it.
  PROGRAMNAME = "QUARN";
  int i = 1;
  if (i + 1 < argc && std::string(argv[i]) == "--program") {
    PROGRAMNAME = cgiProgramName(argv[i + 1]);
    i += 2;
  }
  const std::string command = i < argc ? argv[i] : "";
  if (command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Each command needs its exact number of arguments; extra or missing ones fall through to the
  // usage text.
  if (command == "init" && i + 1 == argc) return init();
  if (command == "passwd" && i + 2 == argc) return passwd(argv[i + 1]);
  if (command == "sql" && i + 1 == argc) return sql("-");
  if (command == "sql" && i + 2 == argc) return sql(argv[i + 1]);
  std::fputs(kUsage, stderr);
  return 2;
}
