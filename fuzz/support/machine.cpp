/*
** The runner of machine.h: the shop database made once, copied fresh for
** every run, and the interpreter stepped one instruction at a time.
*/
#include "fuzz/support/machine.h"

#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "cgi/cgi.h"
#include "cgi/page.h"
#include "cgi/settings.h"
#include "db/adabas.h"
#include "db/backend.h"
#include "db/schema.h"
#include "fuzz/support/scratch.h"
#include "shop/lists.h"
#include "vm/interpreter.h"
#include "vm/loader.h"
#include "vm/pcode.h"

namespace fuzz {

namespace {

/* The request every run answers: a visitor with a session (a row of SESSIONS below) and a basket. */
constexpr const char* kRequest = "HTML=page.htm&ID=4711471147114711471&CATEGORY=BUECHER&QUANTITY=2&NAME=Anna";

/* The shop beyond its own tables: two categories with products, a customer, prices, payment. */
const char* const kShopData[] = {
    "ALTER TABLE PRODUCTCATEGORIES ADD COLUMN TITLE VARCHAR(80)",
    "ALTER TABLE PRODUCTCATEGORIES ADD COLUMN DESCRIPTION VARCHAR(254)",
    "ALTER TABLE CUSTOMERS ADD COLUMN FULLNAME VARCHAR(80)",
    "ALTER TABLE PAYMENTDATA ADD COLUMN ID VARCHAR(24)",
    "ALTER TABLE PAYMENTDATA ADD COLUMN METHOD VARCHAR(40)",
    "ALTER TABLE PAYMENTDATA ADD COLUMN NAME VARCHAR(80)",
    "INSERT INTO PRODUCTCATEGORIES (INDEX, NAMEOFCATEGORY, PARENT, ACTIVE, priority, TEMPLATE, TITLE, DESCRIPTION) "
    "VALUES ('11', 'BUECHER', '0', TRUE, 1, '2', 'B\xFC" "cher', 'Lesestoff'), "
    "('12', 'MUSIK', '0', TRUE, 2, '2', 'Musik', 'Alben'), ('21', 'ROMANE', '11', TRUE, 1, '', 'Romane', ''), "
    "('13', 'ALT', '0', FALSE, 3, '', 'Alt', '')",
    "CREATE TABLE BUECHER (INDEX VARCHAR(24) NOT NULL UNIQUE, NAME VARCHAR(80), AUTHOR VARCHAR(80), "
    "SHORTDESCR VARCHAR(254), PRICE DOUBLE PRECISION, ACTIVE BOOLEAN, priority INTEGER, TEMPLATE VARCHAR(24))",
    "CREATE INDEX BUECHER_LIST ON BUECHER (ACTIVE, priority)",
    "CREATE TABLE MUSIK LIKE BUECHER",
    "INSERT INTO BUECHER (INDEX, NAME, AUTHOR, SHORTDESCR, PRICE, ACTIVE, priority, TEMPLATE) VALUES "
    "('b1', 'Faust', 'Goethe', 'Teil 1', 19.99, TRUE, 1, '1'), ('b2', 'R\xE4uber', 'Schiller', 'Drama', 10.00, TRUE, 2, ''), "
    "('b3', 'Woyzeck', 'B\xFC" "chner', 'Fragment', 1234.5, TRUE, 3, ''), ('b4', 'Verboten', '', '', 5.00, FALSE, 4, '')",
    "INSERT INTO MUSIK (INDEX, NAME, AUTHOR, SHORTDESCR, PRICE, ACTIVE, priority, TEMPLATE) VALUES "
    "('m1', 'Requiem', 'Mozart', 'Messe', 5.00, TRUE, 1, '')",
    "INSERT INTO HTML_TEMPLATES (INDEX, PATH) VALUES ('1', 'product.htm'), ('2', 'category.htm'), "
    "('3', 'pay/invoice.htm')",
    "INSERT INTO CUSTOMERS (INDEX, LOGIN, PASSWORD, GROUP, TAXPROFILE, DISCOUNTPROFILE, TOTAL_REVENUE, FULLNAME) VALUES "
    "('c0', 'ANONYM', '', 'g0', 't0', 'd0', 0, ''), ('c1', 'anna', 'anna-pw', 'g1', 't1', 'd1', 0, 'Anna')",
    "INSERT INTO TAXES (PROFILEID, CATEGORYID, TAX) VALUES ('t0', '11', 16), ('t1', '11', 16), ('t1', '12', 7)",
    "INSERT INTO DISCOUNTS (PROFILEID, CATEGORYID, DISCOUNT) VALUES ('d1', '11', 10)",
    "INSERT INTO CUSTOMERGROUPS (INDEX, PAYMENTGROUP) VALUES ('g0', 'pg0'), ('g1', 'pg1')",
    "INSERT INTO PAYMENTS (INDEX, DESCRIPTION, TEMPLATE, PAYMENTGROUP) VALUES "
    "('p1', 'Rechnung', '3', 'pg0'), ('p2', 'Karte', '3', 'pg1')",
    "INSERT INTO IVPROPERTIES (MID, HID) VALUES ('MID123', 'HID456')",
    "INSERT INTO INVENTORYCONTROL (INDEX, CATEGORY, PRODUCTINDEX, ONSTOCK, MINIMUM, BLOCKONMINIMUM) VALUES "
    "('s1', '11', 'b1', 10, 2, TRUE), ('s2', '11', 'b2', 6, 5, TRUE)",
    "INSERT INTO LISTS (INDEX, CATEGORY, COLUMNNAME) VALUES ('l1', 'BUECHER', 'AUTHOR')",
    "INSERT INTO LISTITEMS (LISTINDEX, NAME, VALUE) VALUES ('l1', 'Goethe', 'Goethe'), ('l1', 'Schiller', 'Schiller')",
    "INSERT INTO SESSIONS (INDEX, ENTRYTIME, LASTUSAGE, REFERER, TOTALPAGES, USERIP, GATEWAY, OLD) VALUES "
    "('4711471147114711471', '20240101000000', '29991231235959', '', 1, '127.0.0.1', '', FALSE)",
    "INSERT INTO SESSIONVAR (INDEX, NAME, VALUE) VALUES ('4711471147114711471', 'COLOR', 'blau')",
    "INSERT INTO BASKETITEMS (INDEX, BASKETID, CATEGORYID, PRODUCTID, QUANTITY, CUSTOMDISC, CUSTOMVAT) VALUES "
    "('900000000001', '4711471147114711471', '11', 'b1', 2, 0, 16)",
};

constexpr const char* kSettings =
    "QUARN_TIMEOUT 20\n"
    "QUARN_CGIBIN /cgi-bin/quarn\n"
    "QUARN_BASEREF http://shop.example\n"
    "QUARN_SECUREBASEREF https://shop.example\n"
    "QUARN_DBUSER shop\n"
    "QUARN_DBPASSWORD secret\n"
    "QUARN_PAYMENTURL https://pay.example/pay\n"
    "QUARN_COLOR blue\n";

std::string g_db_path;
std::string g_db_image;
std::string g_work_dir;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz harness: %s\n", what.c_str());
  std::abort();
}

void make_shop() {
  std::string error;
  std::unique_ptr<db::Backend> b = db::create_sqlite(g_db_path, &error);
  if (!b) fail("cannot create the shop database: " + error);
  for (const TableDefinition& t : shop_tables())
    if (b->execute(t.create, {}) < 0) fail(std::string(t.create) + ": " + b->error_message());
  for (const char* index : shop_indexes())
    if (b->execute(index, {}) < 0) fail(std::string(index) + ": " + b->error_message());
  for (const char* statement : kShopData)
    if (b->execute(statement, {}) < 0) fail(std::string(statement) + ": " + b->error_message());
  if (b->commit() < 0) fail("commit: " + b->error_message());
  b.reset();

  /*
  ** The shop's file is in WAL mode, which costs every run a journal and a
  ** shared-memory file; a rollback journal does the same work for a
  ** connection of its own with less.
  */
  sqlite3* raw = nullptr;
  if (sqlite3_open(g_db_path.c_str(), &raw) != SQLITE_OK ||
      sqlite3_exec(raw, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) != SQLITE_OK)
    fail("cannot leave WAL mode");
  sqlite3_close(raw);
  if (!read_file(g_db_path, &g_db_image)) fail("cannot read " + g_db_path);
}

/* A fresh shop: the database file as made, without the journal files of the last run. */
void fresh_shop() {
  unlink((g_db_path + "-wal").c_str());
  unlink((g_db_path + "-shm").c_str());
  write_file(g_db_path, g_db_image);
}

/* Removes whatever the last run's file builtins left in the work directory. */
void empty_work_dir() {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(g_work_dir.c_str()), closedir);
  if (!dir) fail("cannot read " + g_work_dir);
  while (const dirent* e = readdir(dir.get())) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") unlink((g_work_dir + "/" + name).c_str());
  }
}

void reset_machine() {
  for (t_Value& v : vm::stack) v = t_Value();
  vm::SP = 0;
  vm::PC = 0;
  vm::_accu = vm::accu = 0;
  vm::last_for_value = 0;
}

size_t entries_size() {
  size_t n = 0;
  for (const FormEntry& e : cgiFormEntries()) n += e.name.size() + e.value.size();
  return n;
}

/* Steps the loaded program from its first instruction, as vm::run_program does, within the limits. */
RunEnd step_program(const std::string& page, long* steps_taken) {
  vm::PC = 0;
  bool exited = false;
  for (long& steps = *steps_taken = 0;; ++steps) {
    if (vm::PC < 0) return exited ? RunEnd::Exit : RunEnd::Fault;
    if (steps == kStepBudget) return RunEnd::Stopped;
    if (size_t(vm::PC) >= vm::seg_exec.size()) {
      vm::program_fault("the code ends without exit");
      return RunEnd::Fault;
    }
    const uint8_t byte = vm::seg_exec[size_t(vm::PC)];
    exited = pcode::op_of(byte) == pcode::Op::Exit;
    vm::parse_opcode(byte);
    if (vm::stack[vm::SP].str.size() > kValueLimit) return RunEnd::Stopped;
    if (steps % 256 == 0 && page.size() + entries_size() > kMemoryLimit) return RunEnd::Stopped;
  }
}

/*
** SQLite takes its page cache from one buffer of the process instead of
** the allocator: under AddressSanitizer every fresh allocation costs page
** faults (freed memory waits in quarantine), and a run opens the database
** anew.  Set before SQLite's first use; a cache that outgrows the buffer
** falls back to the allocator.
*/
void configure_sqlite() {
  constexpr int kPages = 256;
  int header = 0;
  if (sqlite3_config(SQLITE_CONFIG_PCACHE_HDRSZ, &header) != SQLITE_OK) fail("SQLITE_CONFIG_PCACHE_HDRSZ");
  const int slot = 4096 + header;
  static std::vector<char> buffer(size_t(slot) * kPages);
  if (sqlite3_config(SQLITE_CONFIG_PAGECACHE, buffer.data(), slot, kPages) != SQLITE_OK)
    fail("SQLITE_CONFIG_PAGECACHE");
}

}  // namespace

void machine_setup() {
  static bool done = false;
  if (done) return;
  done = true;
  configure_sqlite();

  const std::string db_dir = scratch_path("db");
  g_db_path = db_dir + "/quarn.db";
  g_work_dir = scratch_path("work");
  if (mkdir(db_dir.c_str(), 0700) != 0 || mkdir(g_work_dir.c_str(), 0700) != 0) fail("cannot make " + db_dir);

  /* Settings as an installation has them: the database root in the environment, the rest in the file. */
  const std::string conf = scratch_path("quarn.conf");
  write_file(conf, std::string(kSettings) + "QUARN_TEMPLATEROOT " + g_work_dir + "\n");
  setenv("QUARN_CONF_FILE", conf.c_str(), 1);
  setenv("DBROOT", db_dir.c_str(), 1);
  setenv("TZ", "UTC", 1);
  PROGRAMNAME = "QUARN";
  cgiRequestMethod = "POST";
  cgiRemoteAddr = "127.0.0.1";
  cgiReferer = "http://shop.example/";
  Settings settings;
  std::string ignored;
  cgiOut.capture(&ignored);
  const bool read = ReadSettings(&settings);
  cgiOut.capture(nullptr);
  if (!read) fail("the settings cannot be read: " + ignored);

  make_shop();
  install_shop_lists();
}

RunResult run_image(const std::string& image) {
  machine_setup();
  RunResult r;
  reset_machine();
  if (!load_program(image)) return r;

  fresh_shop();
  empty_work_dir();
  cgiFreeEntries();
  cgiParseFormInput(kRequest);
  cgiOut.capture(&r.page);
  {
    /* As the request driver does: the connection's end commits the run's work. */
    CAdabasDB db;
    AdabasDB = &db;
    db.Connect("quarn", "", "", "");
    if (!db.connected()) fail("cannot connect to the shop database: " + r.page);
    r.end = step_program(r.page, &r.steps);
    r.depth = vm::SP;
    AdabasDB = nullptr;
  }
  cgiOut.flush();
  cgiOut.capture(nullptr);
  cgiFreeEntries();
  reset_machine();
  if (std::getenv("QUARN_FUZZ_SHOW_PAGE"))
    std::fprintf(stderr, "---- page:\n%s\n---- end of page (%ld instructions, %s)\n", r.page.c_str(), r.steps,
                 r.end == RunEnd::Exit ? "exit" : r.end == RunEnd::Fault ? "fault" : "stopped");
  return r;
}

}  // namespace fuzz
