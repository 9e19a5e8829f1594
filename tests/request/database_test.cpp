/*
** The database builtins through the real program on both backends:
** statements with placeholders (quotes doubled, dates as eight digits,
** missing values and the statement as the error report shows it, a
** statement too long once filled in), an
** update that matches nothing, a new row with %%dbinsert saved by
** %%dbsaveform in the same request, deleting by key, copying and dropping
** tables and refusing names that are not plain identifiers, and every
** argument message byte for byte.
*/
#include <string>
#include <utility>
#include <vector>

#include "tests/request/shop_fixture.h"

namespace shoptest {
namespace {

/* The page text of a run-time error report with this message. */
std::string alert(const std::string& message) {
  return "\n<SCRIPT LANGUAGE=\"JavaScript\">\nalert(\"Quarn Runtime Error\\n" + message + "\")\n</SCRIPT>\n";
}

/* Longest statement the database builtins and table selects run, once filled in. */
constexpr size_t kStatementLimit = 2047;

/* Opening of a database error report (the database's own message follows). */
const std::string kDatabaseReport = "\n<SCRIPT LANGUAGE=\"JavaScript\">\nalert(\"Quarn Runtime Error - ADABAS\\n";

class DatabaseBuiltins : public ShopTest {
 protected:
  void SetUp() override {
    ShopTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    exec("CREATE TABLE ITEMS (INDEX VARCHAR(24), NAME VARCHAR(40), QTY INTEGER, PRICE DOUBLE PRECISION, DAY DATE)");
    exec("INSERT INTO ITEMS (INDEX, NAME, QTY, PRICE, DAY) VALUES ('1', 'apple', 3, 1.5, '1999-12-31'), "
         "('2', 'pear', 5, 2.25, '2000-01-01'), ('77', 'plum', 7, 0.5, '2000-02-29')");
  }

  /* Runs template text (local time UTC), posting the given form entries; the page after the header. */
  std::string page(const std::string& text, const std::vector<std::pair<std::string, std::string>>& entries = {}) {
    static int serial = 0;
    const std::string name = "d" + std::to_string(++serial) + ".htm";
    put_template(name, text);
    std::vector<std::pair<std::string, std::string>> fields = {{"HTML", name}};
    fields.insert(fields.end(), entries.begin(), entries.end());
    CgiRequest r = CgiRequest::post("application/x-www-form-urlencoded", form_encode(fields));
    r.set("TZ", "UTC");
    const CgiResult res = run(r);
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out.substr(0, kHeader.size()), kHeader) << res.out;
    return res.out.size() >= kHeader.size() ? res.out.substr(kHeader.size()) : res.out;
  }

  /* INDEX:NAME of every ITEMS row, ordered by INDEX, as "k:n;k:n;". */
  std::string items() const {
    std::string out;
    for (const db::Row& r : rows("select INDEX, NAME from ITEMS order by INDEX")) out += r.at(0) + ":" + r.at(1) + ";";
    return out;
  }

  bool table_exists(const std::string& table) const {
    auto b = connect();
    if (!b) return false;
    std::unique_ptr<db::Cursor> cursor;
    const bool found = b->query("select * from " + table, {}, &cursor) == db::kOk;
    cursor.reset();
    b.reset(); /* a failed statement leaves nothing to commit */
    return found;
  }
};

TEST_P(DatabaseBuiltins, UpdateWithPlaceholders) {
  EXPECT_EQ(page("%%eval[%%dbupdate[\"update ITEMS set NAME='?' where INDEX='?'\", \"O'Neil\", 77]]"
                 "%%eval[%%dbsql[\"update ITEMS set QTY=?, PRICE=? where INDEX='?'\", 42, 12.5, \"2\", \"more\"]]"),
            "11");
  EXPECT_EQ(items(), "1:apple;2:pear;77:O'Neil;");
  EXPECT_EQ(value("select QTY from ITEMS where INDEX='2'"), "42");
  EXPECT_EQ(value("select PRICE from ITEMS where INDEX='2'"), "12.5");
}

TEST_P(DatabaseBuiltins, DateValuesAreWrittenAsEightDigits) {
  EXPECT_EQ(page("%%[ITEMS].[DAY]:"
                 "%%eval[%%dbupdate[\"update ITEMS set NAME='?' where INDEX='?'\", %%[ITEMS].[DAY], \"2\"]]"),
            "31.12.1999:1");
  EXPECT_EQ(items(), "1:apple;2:19991231;77:plum;");
}

TEST_P(DatabaseBuiltins, StatementWithoutPlaceholdersRunsUnchanged) {
  EXPECT_EQ(page("%%eval[%%dbsql[\"delete from ITEMS where QTY > 4 and NAME <> 'it''s'\"]]"), "1");
  EXPECT_EQ(items(), "1:apple;");
}

TEST_P(DatabaseBuiltins, UpdateThatMatchesNoRowIsFalseWithoutAReport) {
  EXPECT_EQ(page("%%eval[%%dbupdate[\"update ITEMS set NAME='x' where INDEX='?'\", \"9' or '1'='1\"]]"
                 "%%eval[%%dbsql[\"delete from ITEMS where INDEX='none'\"]]"),
            "00");
  EXPECT_EQ(items(), "1:apple;2:pear;77:plum;");
}

TEST_P(DatabaseBuiltins, MissingValuesAndTheStatementInTheReport) {
  for (const std::string builtin : {"dbupdate", "dbsql"}) {
    const std::string out =
        page("%%eval[%%" + builtin + "[\"update ITEMS set NAME='?', QTY=? where INDEX='?'\", \"it's\"]]|");
    const std::string head = alert("%%" + builtin + "[PARAMETER1,(PARAMETER2,...)] - Not enough parameters") +
                             alert("%%" + builtin + "[PARAMETER1,(PARAMETER2,...)] - Not enough parameters") +
                             kDatabaseReport;
    const std::string tail = "\\nupdate ITEMS set NAME='it''s', QTY= where INDEX=''\")\n</SCRIPT>\n0|";
    ASSERT_GE(out.size(), head.size() + tail.size()) << out;
    EXPECT_EQ(out.substr(0, head.size()), head) << out;
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
  }
  EXPECT_EQ(items(), "1:apple;2:pear;77:plum;");
}

/*
** A request value that makes the filled-in statement longer than 2047
** characters.  The value ends in a quote placed so that a cut at 2047 would
** fall between the two quotes of the doubled pair and close the literal
** early: the rest of the statement, its WHERE clause, would be lost.
*/
TEST_P(DatabaseBuiltins, StatementTooLongAfterFillingIsNotRun) {
  exec("CREATE TABLE NOTES (INDEX VARCHAR(24), OWNER VARCHAR(24), BODY VARCHAR(4000))");
  exec("INSERT INTO NOTES (INDEX, OWNER, BODY) VALUES ('1', 'ann', 'a'), ('2', 'bob', 'b')");
  const auto notes = [this] {
    std::string out;
    for (const db::Row& r : rows("select INDEX, OWNER, BODY from NOTES order by INDEX"))
      out += r.at(0) + ":" + r.at(1) + ":" + r.at(2) + ";";
    return out;
  };
  const struct {
    std::string call, statement, shown;
  } cases[] = {
      {"%%dbupdate", "update NOTES set BODY='?' where INDEX='?'", "%%dbupdate[PARAMETER1,(PARAMETER2,...)]"},
      {"%%dbsql", "update NOTES set BODY='?' where INDEX='?'", "%%dbsql[PARAMETER1,(PARAMETER2,...)]"},
      {"%%[N].select", "select INDEX from NOTES where BODY<>'?' and OWNER='?'",
       "%%[TABLE].select[PARAMETER1,(PARAMETER2,...)]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    const std::string prefix = c.statement.substr(0, c.statement.find('?'));
    const std::string letters(kStatementLimit - 1 - prefix.size(), 'a');
    const std::string text = "%%eval[" + c.call + "[\"" + c.statement + "\", %%var[\"V\"], \"1\"]]|";
    EXPECT_EQ(page(text, {{"V", letters + "'"}}),
              alert(c.shown + " - Statement longer than 2047 characters with its values filled in; not run") + "0|");
    EXPECT_EQ(notes(), "1:ann:a;2:bob:b;");
  }
  /* At the limit the statement runs: 2047 characters once the quote is doubled. */
  const std::string prefix = "update NOTES set BODY='";
  const std::string fits(kStatementLimit - 2 - prefix.size() - std::string("' where INDEX='1'").size(), 'a');
  EXPECT_EQ(page("%%eval[%%dbupdate[\"update NOTES set BODY='?' where INDEX='?'\", %%var[\"V\"], \"1\"]]",
                 {{"V", fits + "'"}}),
            "1");
  EXPECT_EQ(notes(), "1:ann:" + fits + "';2:bob:b;");
}

TEST_P(DatabaseBuiltins, InsertThenSaveFormInOneRequest) {
  exec("DELETE FROM ITEMS");
  const time_t before = time(nullptr);
  const std::string out = page(
      "%%eval[%%dbinsert[\"ITEMS\"]]%%eval[%%dbsaveform[\"ITEMS\"]]"
      "%%eval[%%[N].select[\"select * from ITEMS\"]]:%%[N].[INDEX]:%%[N].[NAME]:%%[N].[QTY]:%%[N].[PRICE]",
      {{"NAME", "O'Neil"}, {"QTY", "9"}, {"PRICE", "12,50"}});
  const time_t after = time(nullptr);
  const std::vector<db::Row> saved = rows("select INDEX, NAME, QTY, PRICE from ITEMS");
  ASSERT_EQ(saved.size(), 1u) << out;
  EXPECT_EQ(out, "111:" + saved[0][0] + ":O'Neil:9:12,50");
  EXPECT_EQ(saved[0][1], "O'Neil");
  EXPECT_EQ(saved[0][2], "9");
  EXPECT_EQ(saved[0][3], "12.5");
  /* The key: seconds since the epoch, then the process number modulo 100. */
  const std::string& key = saved[0][0];
  ASSERT_GE(key.size(), 11u) << key;
  EXPECT_EQ(key.find_first_not_of("0123456789"), std::string::npos) << key;
  const long seconds = to_long(key.substr(0, 10));
  EXPECT_GE(seconds, long(before));
  EXPECT_LE(seconds, long(after));
}

TEST_P(DatabaseBuiltins, InsertIntoATableWithoutIndexIsFalseAndAddsNoEntry) {
  exec("CREATE TABLE NOKEY (NAME VARCHAR(20))");
  /* The saved form still addresses the row named by the request's own INDEX. */
  const std::string out =
      page("%%eval[%%dbinsert[\"NOKEY\"]]|%%eval[%%dbinsert[\"NO KEY\"]]|%%eval[%%dbsaveform[\"ITEMS\"]]|",
           {{"INDEX", "1"}, {"NAME", "changed"}});
  const std::string tail = "0|0|1|";
  EXPECT_EQ(out.substr(0, kDatabaseReport.size()), kDatabaseReport) << out;
  ASSERT_GE(out.size(), tail.size()) << out;
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
  EXPECT_EQ(count("NOKEY"), 0);
  EXPECT_EQ(items(), "1:changed;2:pear;77:plum;");
}

TEST_P(DatabaseBuiltins, DeleteByKey) {
  EXPECT_EQ(page("%%eval[%%dbdelete[\"ITEMS\", \"2\"]]|%%eval[%%dbdelete[\"ITEMS\", \"x' or '1'='1\"]]|"
                 "%%eval[%%dbdelete[\"ITEMS\", 77]]|%%eval[%%dbdelete[\"ITEMS; delete from ITEMS\", \"1\"]]"),
            "1|0|" + alert("%%dbdelete[PARAMETER1,PARAMETER2] - PARAMETER2 must be STRING") + "0|0");
  EXPECT_EQ(items(), "1:apple;77:plum;");
}

TEST_P(DatabaseBuiltins, DropAndCopyRefuseNamesThatAreNotPlainIdentifiers) {
  const std::string names[] = {"ITEMS X", "ITEMS;", "ITEMS; DROP TABLE CUSTOMERS", "1ITEMS", "ITEMS'", "ITEMS--",
                               "ITEMS.NAME", ""};
  std::string text, expected;
  for (const std::string& name : names) {
    text += "%%eval[%%dbdrop[\"" + name + "\"]]%%eval[%%dbcopytable[\"" + name + "\", \"ITEMS\"]]" +
            "%%eval[%%dbcopytable[\"COPY\", \"" + name + "\"]]%%eval[%%dbsaveform[\"" + name + "\"]]|";
    expected += "0000|";
  }
  EXPECT_EQ(page(text, {{"NAME", "x"}}), expected);
  EXPECT_EQ(items(), "1:apple;2:pear;77:plum;");
  EXPECT_TRUE(table_exists("CUSTOMERS"));
  EXPECT_FALSE(table_exists("COPY"));
}

TEST_P(DatabaseBuiltins, CopyThenDropATable) {
  EXPECT_EQ(page("%%eval[%%dbcopytable[\"ITEMS_COPY\", \"ITEMS\"]]"
                 "%%eval[%%[C].select[\"select * from ITEMS_COPY\"]]"
                 ":%%[C].columns:%%[C].columnname[1]:%%[C].columnname[5]:%%[C].rows"),
            "10:5:INDEX:DAY:0");
  EXPECT_TRUE(table_exists("ITEMS_COPY"));
  EXPECT_EQ(page("%%eval[%%dbdrop[\"ITEMS_COPY\"]]"), "1");
  EXPECT_FALSE(table_exists("ITEMS_COPY"));
  EXPECT_TRUE(table_exists("ITEMS"));
}

TEST_P(DatabaseBuiltins, ArgumentMessages) {
  const struct {
    std::string call, message;
  } cases[] = {
      {"dbupdate[5]", "%%dbupdate[PARAMETER1,(PARAMETER2,...)] - PARAMETER1 must be STRING"},
      {"dbsql[1.5, \"x\"]", "%%dbsql[PARAMETER1,(PARAMETER2,...)] - PARAMETER1 must be STRING"},
      {"dbinsert[5]", "%%dbinsert[PARAMETER] - PARAMETER must be STRING"},
      {"dbdelete[5, \"1\"]", "%%dbdelete[PARAMETER1,PARAMETER2] - PARAMETER1 must be STRING"},
      {"dbdelete[5, 1]", "%%dbdelete[PARAMETER1,PARAMETER2] - PARAMETER1 must be STRING"},
      {"dbdelete[\"ITEMS\"]", "%%dbdelete[PARAMETER1,PARAMETER2] - PARAMETER2 must be STRING"},
      {"dbcopytable[5, \"ITEMS\"]", "%%dbcopytable[PARAMETER1,PARAMETER2] - PARAMETER1 must be STRING"},
      {"dbcopytable[\"COPY\", 5]", "%%dbcopytable[PARAMETER1,PARAMETER2] - PARAMETER2 must be STRING"},
      {"dbdrop[5]", "%%dbdrop[PARAMETER1,PARAMETER2] - PARAMETER1 must be STRING"},
      {"dbsaveform[5]", "%%dbsaveform[PARAMETER1,PARAMETER2] - PARAMETER1 must be STRING"},
  };
  std::string text, expected;
  int line = 0;
  for (const auto& c : cases) {
    const std::string label = std::to_string(++line) + ":";
    text += label + "%%eval[%%" + c.call + "]\n";
    expected += label + alert(c.message) + "0\n";
  }
  EXPECT_EQ(page(text, {{"NAME", "x"}}), expected);
  EXPECT_EQ(items(), "1:apple;2:pear;77:plum;");
  EXPECT_FALSE(table_exists("COPY"));
}

QUARN_SHOP_BACKENDS(DatabaseBuiltins);

}  // namespace
}  // namespace shoptest
