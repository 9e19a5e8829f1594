/*
** Table objects through the real program on both backends: walking a
** result with first/next/eof, paging with seek and bof, at and last, field
** lookups before and after a select, names that differ only in case, the
** six cursor slots and a seventh object, placeholder substitution (quotes,
** dates, missing values, and the statement as the error report shows it),
** an operator's statement with unquoted INDEX and GROUP, and every message
** byte for byte.
*/
#include <string>
#include <utility>
#include <vector>

#include "tests/request/shop_fixture.h"

namespace shoptest {
namespace {

/* The page text of a run-time error report with this message. */
std::string alert(const std::string& message) {
  // This is the same script block the program writes for every run-time error; the message goes
  // between the fixed opening and closing.
  return "\n<SCRIPT LANGUAGE=\"JavaScript\">\nalert(\"Quarn Runtime Error\\n" + message + "\")\n</SCRIPT>\n";
}

/* The report that a table object has no select, for a method. */
std::string no_select(const std::string& method, const std::string& table) {
  // For example, no_select("eof", "G") gives the report %%[TABLE].eof - No Select for TABLE G.
  return alert("%%[TABLE]." + method + " - No Select for TABLE " + table);
}

/* The end of a database error report showing this statement (the database's own message comes before it). */
std::string report_tail(const std::string& statement) { return "\\n" + statement + "\")\n</SCRIPT>\n"; }

class TableObjects : public ShopTest {
 protected:
  void SetUp() override {
    ShopTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // ITEMS holds one column of each printed kind: text, integer, float, boolean, date, time and
    // timestamp.
    exec("CREATE TABLE ITEMS (INDEX VARCHAR(24), NAME VARCHAR(40), QTY INTEGER, PRICE DOUBLE PRECISION, "
         "OK BOOLEAN, DAY DATE, AT TIME, STAMP TIMESTAMP)");
    // 'O''Neil' is the SQL form of O'Neil, the value the quote tests look up.
    exec("INSERT INTO ITEMS (INDEX, NAME, QTY, PRICE, OK, DAY, AT, STAMP) VALUES "
         "('1', 'apple', 3, 1.5, TRUE, '1999-12-31', '23:59:00', '1999-12-31 23:59:00'), "
         "('2', 'pear', 5, 2.25, FALSE, '2000-01-01', '08:05:00', '2000-01-01 08:05:00'), "
         "('3', 'O''Neil', 7, 0.5, TRUE, '2000-02-29', '00:00:00', '2000-02-29 12:30:45')");
    // anna has GROUP 1 and bert has GROUP 2; the placeholder and group-by cases count on these
    // values.
    exec("INSERT INTO CUSTOMERS (INDEX, LOGIN, PASSWORD, GROUP, TAXPROFILE, DISCOUNTPROFILE, TOTAL_REVENUE) VALUES "
         "('c1', 'anna', '', '1', '', '', 0), ('c2', 'bert', '', '2', '', '', 0)");
  }

  /* A table NUMBERS with the rows N = 1 ... n. */
  void numbers(int n) {
    exec("CREATE TABLE NUMBERS (N INTEGER)");
    std::string sql = "INSERT INTO NUMBERS (N) VALUES ";
    // Builds one statement for all rows. For example, n = 3 gives VALUES (1), (2), (3).
    for (int i = 1; i <= n; ++i) sql += (i > 1 ? ", (" : "(") + std::to_string(i) + ")";
    exec(sql);
  }

  /* Runs template text (local time UTC unless tz says) with the given form entries; the page after the header. */
  std::string page(const std::string& text, const std::vector<std::pair<std::string, std::string>>& entries = {},
                   const std::string& tz = "UTC") {
    // Each call writes its template under a new name, so no earlier page's template is read again.
    static int serial = 0;
    const std::string name = "t" + std::to_string(++serial) + ".htm";
    put_template(name, text);
    // HTML comes first and names the template; the entries follow as further form fields.
    std::vector<std::pair<std::string, std::string>> fields = {{"HTML", name}};
    fields.insert(fields.end(), entries.begin(), entries.end());
    CgiRequest r = CgiRequest::get(form_encode(fields));
    // Dates and times print in this zone, so results do not depend on the machine's zone.
    r.set("TZ", tz);
    const CgiResult res = run(r);
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out.substr(0, kHeader.size()), kHeader) << res.out;
    // If the output is shorter than the header, it is returned whole after the mismatch has been
    // reported.
    return res.out.size() >= kHeader.size() ? res.out.substr(kHeader.size()) : res.out;
  }
};

/* A summer timestamp reads back as the hour it was written with; a NULL date is no value. */
TEST_P(TableObjects, TimestampsKeepTheirHourAndNullsPrintNothing) {
  exec("CREATE TABLE EVENTS (INDEX VARCHAR(24), STAMP TIMESTAMP, DAY DATE)");
  exec("INSERT INTO EVENTS (INDEX, STAMP, DAY) VALUES ('a', NULL, NULL), ('b', '2021-07-15 15:30:00', '2021-07-15')");
  // Read in a summer zone, 15:30 must come back as 15:30, not shifted by the zone's offset. The
  // NULL row prints empty brackets.
  EXPECT_EQ(page("%%[EVENTS].select[\"select * from EVENTS order by INDEX\"]"
                 "[%%[EVENTS].[STAMP]][%%[EVENTS].[DAY]]%%[EVENTS].next|[%%[EVENTS].[STAMP]][%%[EVENTS].[DAY]]",
                 {}, "Europe/Berlin"),
            "[][]|[15.07.2021 15:30][15.07.2021]");
}

TEST_P(TableObjects, WalkWithFirstNextEof) {
  // Floats print with a decimal comma and two places, booleans as 1 or 0, dates as dd.mm.yyyy, and
  // times without seconds. After the loop the object stays on row 3 with eof 1. A next there
  // returns 0 and keeps O'Neil, and prev on row 1 returns 0 without moving.
  EXPECT_EQ(page("%%[ITEMS].select[\"select * from ITEMS order by INDEX\"]\n"
                 "%%WHILE[NOT %%[ITEMS].eof]%%[ITEMS].[NAME]/%%[ITEMS].[QTY]/%%[ITEMS].[PRICE]/%%[ITEMS].[OK]/"
                 "%%[ITEMS].[DAY]/%%[ITEMS].[AT]/%%[ITEMS].[STAMP];%%[ITEMS].next\n"
                 "%%WEND\n"
                 "row=%%[ITEMS].row eof=%%eval[%%[ITEMS].eof] next=%%eval[%%[ITEMS].next] [%%[ITEMS].[NAME]]\n"
                 "first=%%eval[%%[ITEMS].first] %%[ITEMS].[NAME] row=%%[ITEMS].row eof=%%eval[%%[ITEMS].eof]\n"
                 "prev=%%eval[%%[ITEMS].prev] %%[ITEMS].[NAME] row=%%[ITEMS].row eof=%%eval[%%[ITEMS].eof]\n"),
            "\n"
            "apple/3/1,50/1/31.12.1999/23:59/31.12.1999 23:59;\n"
            "pear/5/2,25/0/01.01.2000/08:05/01.01.2000 08:05;\n"
            "O'Neil/7/0,50/1/29.02.2000/00:00/29.02.2000 12:30;\n"
            "\n"
            "row=3 eof=1 next=0 [O'Neil]\n"
            "first=1 apple row=1 eof=0\n"
            "prev=0 apple row=1 eof=0\n");
}

TEST_P(TableObjects, AtLastAndTheColumns) {
  // Column numbers start at 1 and fractions are cut, so 3.9 names INDEX, while 0 and 4 print
  // nothing. get takes a name in any case or a number: 2 and 2.9 both give QTY, and an unselected
  // column prints nothing. at[9] returns 0 and sets eof but keeps pear; last sets eof on row 3,
  // and prev clears it.
  EXPECT_EQ(page("%%eval[%%[ITEMS].select[\"select NAME, QTY, INDEX from ITEMS order by INDEX\"]]\n"
                 "rows=%%[ITEMS].rows cols=%%[ITEMS].columns "
                 "names=%%[ITEMS].columnname[1],%%[ITEMS].columnname[3.9],[%%[ITEMS].columnname[0]]"
                 "[%%[ITEMS].columnname[4]]\n"
                 "get=%%[ITEMS].get[\"name\"],%%[ITEMS].get[2],%%[ITEMS].get[2.9],[%%[ITEMS].get[\"PRICE\"]]"
                 "[%%[ITEMS].get[0]]\n"
                 "at=%%eval[%%[ITEMS].at[2]] %%[ITEMS].[NAME] row=%%[ITEMS].row eof=%%eval[%%[ITEMS].eof]\n"
                 "at=%%eval[%%[ITEMS].at[9]] %%[ITEMS].[NAME] eof=%%eval[%%[ITEMS].eof]\n"
                 "at=%%eval[%%[ITEMS].at[1.7]] %%[ITEMS].[NAME] row=%%[ITEMS].row\n"
                 "last=%%eval[%%[ITEMS].last] %%[ITEMS].[NAME] row=%%[ITEMS].row eof=%%eval[%%[ITEMS].eof]\n"
                 "prev=%%eval[%%[ITEMS].prev] %%[ITEMS].[NAME] row=%%[ITEMS].row eof=%%eval[%%[ITEMS].eof]\n"),
            "1\n"
            "rows=3 cols=3 names=NAME,INDEX,[][]\n"
            "get=apple,3,3,[][]\n"
            "at=1 pear row=2 eof=0\n"
            "at=0 pear eof=1\n"
            "at=1 apple row=1\n"
            "last=1 O'Neil row=3 eof=1\n"
            "prev=1 pear row=2 eof=0\n");
}

TEST_P(TableObjects, PagingWithSeekAndBof) {
  numbers(25);
  /* Each line starts a fresh result, seeks, and shows where it stands. */
  const std::string head = "%%eval[%%[N].select[\"select * from NUMBERS order by N\"]]";
  // By these cases, bof[10] still holds on row 11 but not on row 12, where bof[11] does.
  const std::string show = " row=%%[N].row n=%%[N].[N] eof=%%eval[%%[N].eof] bof=%%eval[%%[N].bof[10]]\n";
  // seek[p, s] moves (p - 1) * s rows forward from the current row: 3 and 10 give 20 moves, from
  // row 1 to row 21. Numeric strings and fractions count as their whole numbers, and a negative
  // size moves nothing. seek[4,10] needs row 31 of 25, so it returns 0 at row 25 with eof set. Two
  // seek[2,10] calls add up to row 21, since each moves from where the last one stopped.
  EXPECT_EQ(page(head + "seek=%%eval[%%[N].seek[3,10]]" + show +                 //
                 head + "seek=%%eval[%%[N].seek[\"3\",10]]" + show +             //
                 head + "seek=%%eval[%%[N].seek[3,\"10\"]]" + show +             //
                 head + "seek=%%eval[%%[N].seek[3.9,10.2]]" + show +             //
                 head + "seek=%%eval[%%[N].seek[\" 2.5 pages\",\"x\"]]" + show +  //
                 head + "seek=%%eval[%%[N].seek[1,10]]" + show +                 //
                 head + "seek=%%eval[%%[N].seek[4,-10]]" + show +                //
                 head + "seek=%%eval[%%[N].seek[4,10]]" + show +                 //
                 head + "seek=%%eval[%%[N].seek[2,10]]seek=%%eval[%%[N].seek[2,10]]" + show +
                 "at=%%eval[%%[N].at[11]] bof=%%eval[%%[N].bof[10]] bof=%%eval[%%[N].bof[10.9]]\n"
                 "at=%%eval[%%[N].at[12]] bof=%%eval[%%[N].bof[10]] bof=%%eval[%%[N].bof[11]]\n"),
            "1seek=1 row=21 n=21 eof=0 bof=0\n"
            "1seek=1 row=21 n=21 eof=0 bof=0\n"
            "1seek=1 row=21 n=21 eof=0 bof=0\n"
            "1seek=1 row=21 n=21 eof=0 bof=0\n"
            "1seek=1 row=1 n=1 eof=0 bof=1\n"
            "1seek=1 row=1 n=1 eof=0 bof=1\n"
            "1seek=1 row=1 n=1 eof=0 bof=1\n"
            "1seek=0 row=25 n=25 eof=1 bof=0\n"
            "1seek=1seek=1 row=21 n=21 eof=0 bof=0\n"
            "at=1 bof=1 bof=1\n"
            "at=1 bof=0 bof=1\n");
}

TEST_P(TableObjects, SeekThatRunsPastTheEndOnItsLastMove) {
  // Starting from row 1, twenty moves would need row 21. With 20 rows the end is tested before the
  // last move, so seek returns 1 on row 20 with eof set. With 15 rows the end comes earlier, and
  // seek returns 0 on row 15.
  numbers(20);
  /* Twenty moves from row 1: the last one finds no row, but the end was tested before it. */
  EXPECT_EQ(page("%%eval[%%[N].select[\"select * from NUMBERS order by N\"]] "
                 "seek=%%eval[%%[N].seek[3,10]] row=%%[N].row eof=%%eval[%%[N].eof]\n"
                 "%%eval[%%[N].select[\"select * from NUMBERS where N < 16 order by N\"]] "
                 "seek=%%eval[%%[N].seek[3,10]] row=%%[N].row eof=%%eval[%%[N].eof]\n"),
            "1 seek=1 row=20 eof=1\n"
            "1 seek=0 row=15 eof=1\n");
}

TEST_P(TableObjects, LookupsBeforeAndAfterASelect) {
  // A field lookup before any select fills the object from its table: anna on row 1 of 2. Object
  // names match in any case, so Customers and customers are the same object. A select with no
  // matching row returns 0, prints empty fields, row 0 and eof 1, and still counts the table's 7
  // columns.
  EXPECT_EQ(page("%%[CUSTOMERS].[LOGIN];%%[Customers].[LOGIN];%%[CUSTOMERS].row;%%[CUSTOMERS].rows\n"
                 "%%eval[%%[customers].next];%%[CUSTOMERS].[LOGIN];%%[CUSTOMERS].get[\"GROUP\"]\n"
                 "%%eval[%%[CUSTOMERS].select[\"select INDEX, LOGIN from CUSTOMERS where LOGIN='?'\", \"anna\"]];"
                 "%%[CUSTOMERS].[LOGIN];%%[CUSTOMERS].[INDEX];[%%[CUSTOMERS].[GROUP]];%%[CUSTOMERS].columns\n"
                 "%%eval[%%[CUSTOMERS].select[\"select * from CUSTOMERS where LOGIN='nobody'\"]];"
                 "%%[CUSTOMERS].[LOGIN];%%[CUSTOMERS].row;%%eval[%%[CUSTOMERS].eof];%%[CUSTOMERS].columns\n"),
            "anna;anna;1;2\n"
            "1;bert;2\n"
            "1;anna;c1;[];2\n"
            "0;;0;1;7\n");
}

TEST_P(TableObjects, MethodsBeforeAnySelect) {
  // Unlike LookupsBeforeAndAfterASelect, no field lookup comes first here. So each method reports
  // the missing select and then prints the value listed for it.
  const std::string name = "CUSTOMERS";
  const struct {
    std::string call, method, result;
  } cases[] = {
      {"first", "first", "0"},
      {"last", "last", "0"},
      {"next", "next", "0"},
      {"prev", "prev", "0"},
      {"eof", "eof", "1"},
      {"at[1]", "at[PARAMETER]", "0"},
      {"bof[10]", "bof[PARAMETER]", "1"},
      {"columns", "columns", "0"},
      {"rows", "rows", "0"},
      {"row", "row", "0"},
      {"columnname[1]", "columnname[PARAMETER]", ""},
      {"inputfield[1]", "inputfield[PARAMETER]", ""},
      {"seek[2,10]", "seek[PARAMETER1,PARAMETER2]", "0"},
  };
  std::string text, expected;
  for (const auto& c : cases) {
    text += c.call + "=%%eval[%%[" + name + "]." + c.call + "]\n";
    expected += c.call + "=" + no_select(c.method, name) + c.result + "\n";
  }
  /* A loop on the end test ends at once. */
  text += "%%WHILE[NOT %%[CUSTOMERS].eof]row %%WEND.\n";
  // The loop's test runs once, giving one report, and the body never prints.
  expected += no_select("eof", name) + ".\n";
  EXPECT_EQ(page(text), expected);
}

TEST_P(TableObjects, SixSlotsAndASeventhObject) {
  /* Six objects, each its own slot, each keeping its own row. */
  const std::string objects[] = {"A", "B", "C", "D", "E", "F"};
  std::string text, expected;
  for (size_t i = 0; i < 6; ++i) {
    // Odd slots select bert and even ones anna, so any mix-up between slots shows in the names.
    const std::string login = i % 2 ? "bert" : "anna";
    text += "%%eval[%%[" + objects[i] + "].select[\"select LOGIN from CUSTOMERS where LOGIN='" + login + "'\"]]";
    expected += "1";
  }
  text += "\n";
  expected += "\n";
  for (size_t i = 0; i < 6; ++i) {
    text += "%%[" + objects[i] + "].[LOGIN];";
    expected += std::string(i % 2 ? "bert" : "anna") + ";";
  }
  text += "\n";
  expected += "\n";
  /* No slot is left for a seventh object: every use says it has no select. */
  text += "%%eval[%%[G].select[\"select * from CUSTOMERS\"]]|%%[G].[LOGIN]|%%[G].get[1]|"
          "%%eval[%%[G].searchform[\"CUSTOMERS\"]]|%%eval[%%[G].next]|%%eval[%%[G].eof]|%%[A].[LOGIN]\n";
  // G finds no free slot: select reports and returns 0, lookups print nothing, eof returns 1, and
  // A still holds anna afterwards.
  expected += no_select("select[PARAMETER1,(PARAMETER2,...)]", "G") + "0|" + no_select("[FIELD]", "G") + "|" +
              no_select("get[PARAMETER]", "G") + "|" + no_select("searchform[PARAMETER]", "G") + "0|" +
              no_select("next", "G") + "0|" + no_select("eof", "G") + "1|anna\n";
  EXPECT_EQ(page(text), expected);
}

TEST_P(TableObjects, TheSixthObjectSharesTheShopsSlotFive) {
  /* Saving a form describes its table in slot 5, which the sixth object uses. */
  std::string text;
  for (const char* object : {"A", "B", "C", "D", "E", "F"})
    text += "%%eval[%%[" + std::string(object) + "].select[\"select LOGIN from CUSTOMERS\"]]";
  // With NAME=x, dbsaveform returns 0. Afterwards F reports the 8 columns of ITEMS and no LOGIN,
  // while E keeps its one column and anna.
  text += " %%eval[%%dbsaveform[\"ITEMS\"]] %%[E].columns/%%[F].columns/%%[E].[LOGIN] [%%[F].[LOGIN]]";
  EXPECT_EQ(page(text, {{"NAME", "x"}}), "111111 0 1/8/anna []");
}

TEST_P(TableObjects, ArgumentMessages) {
  // Every case runs against one select of ITEMS, standing on its first row.
  const std::string head = "%%eval[%%[ITEMS].select[\"select * from ITEMS order by INDEX\"]]\n";
  const struct {
    std::string call, message, result;
  } cases[] = {
      {"get[%%nosuch]", "get[PARAMETER] - PARAMETER must be STRING/INTEGER/FLOAT", ""},
      {"columnname[\"1\"]", "columnname[PARAMETER] - PARAMETER must be INTEGER/FLOAT", ""},
      {"inputfield[\"1\"]", "inputfield[PARAMETER] - PARAMETER must be INTEGER/FLOAT", ""},
      {"at[\"1\"]", "at[PARAMETER] - PARAMETER must be INTEGER/FLOAT", "0"},
      {"bof[\"10\"]", "bof[PARAMETER] - PARAMETER must be INTEGER/FLOAT", "1"},
      {"select[5]", "select[PARAMETER1,(PARAMETER2,...)] - PARAMETER1 must be STRING", "0"},
      {"searchform[5]", "searchform[PARAMETER] - PARAMETER must be STRING", "0"},
      {"seek[%%nosuch,10]", "seek[PARAMETER1,PARAMETER2] - PARAMETER1 must be INTEGER/FLOAT/STRING", "0"},
      {"seek[2,%%nosuch]", "seek[PARAMETER1,PARAMETER2] - PARAMETER2 must be INTEGER/FLOAT/STRING", "0"},
      {"seek[2]", "seek[PARAMETER1,PARAMETER2] - PARAMETER2 must be INTEGER/FLOAT/STRING", "0"},
  };
  // A missing second seek argument gets the same report as a wrong one, as the last case shows.
  std::string text = head, expected = "1\n";
  int line = 0;
  for (const auto& c : cases) {
    // The number in front of each line ties a mismatch to its case.
    const std::string label = std::to_string(++line) + ":";
    text += label + "%%eval[%%[ITEMS]." + c.call + "]\n";
    expected += label + alert("%%[TABLE]." + c.message) + c.result + "\n";
  }
  /* The failed calls moved nothing. */
  text += "%%[ITEMS].row/%%[ITEMS].[NAME]\n";
  // None of the rejected calls moved the object from row 1.
  expected += "1/apple\n";
  EXPECT_EQ(page(text), expected);
}

TEST_P(TableObjects, PlaceholdersWithQuotesAndFewerValues) {
  // Each '?' takes the next value in order, and a quote inside a value is doubled, so O'Neil
  // matches row 3. Extra values are ignored. A missing value is reported and left empty, so only
  // pear matches. The value x' or 'a'='a stays one quoted text, and all three names differ from
  // it.
  EXPECT_EQ(page("%%eval[%%[T].select[\"select INDEX from ITEMS where NAME='?'\", \"O'Neil\"]] %%[T].[INDEX]\n"
                 "%%eval[%%[T].select[\"select INDEX from ITEMS where NAME='?' or NAME='?' order by INDEX\", "
                 "\"pear\", \"apple\", \"ignored\"]] %%[T].[INDEX] %%[T].rows\n"
                 "%%eval[%%[T].select[\"select INDEX from ITEMS where NAME='?' or NAME='?' order by INDEX\", "
                 "\"pear\"]] %%[T].[INDEX] %%[T].rows\n"
                 "%%eval[%%[T].select[\"select count(*) as C from ITEMS where NAME<>'?'\", \"x' or 'a'='a\"]] "
                 "%%[T].[C]\n"),
            "1 3\n"
            "1 1 2\n" +
                alert("%%[TABLE].select[PARAMETER1,(PARAMETER2,...)] - Not enough parameters") +
                "1 2 1\n"
                "1 3\n");
}

TEST_P(TableObjects, PlaceholderTextsAsTheErrorReportShowsThem) {
  /* A statement the database refuses shows the completed text in the report. */
  const std::string out =
      page("%%[ITEMS].[DAY]%%[T].select[\"select * from NOSUCH where S='?' and I=? and F=? and D='?' and TI='?' "
           "and TS='?' and B=? and Q='a?b' and M='?' and M2=?\", \"O'Neil\", 42, 2.5, %%[ITEMS].[DAY], "
           "%%[ITEMS].[AT], %%[ITEMS].[STAMP], %%[ITEMS].eof, \"?\"]|");
  // Strings get doubled quotes, floats six places, dates yyyymmdd, times hhmm and timestamps
  // yyyymmddhhmm, and eof prints as 0. The ? inside 'a?b' is a placeholder too and takes the
  // eighth value, which is "?" itself. M and M2 find no value, hence two reports and empty texts.
  const std::string statement =
      "select * from NOSUCH where S='O''Neil' and I=42 and F=2.500000 and D='19991231' and TI='2359' "
      "and TS='199912312359' and B=0 and Q='a?b' and M='' and M2=";
  const std::string missing = alert("%%[TABLE].select[PARAMETER1,(PARAMETER2,...)] - Not enough parameters");
  // %%[ITEMS].[DAY] comes first and, with no select, reads row 1. The database's own message sits
  // between head and tail, so only both ends are compared.
  const std::string head = "31.12.1999" + missing + missing +
                           "\n<SCRIPT LANGUAGE=\"JavaScript\">\nalert(\"Quarn Runtime Error - ADABAS\\n";
  const std::string tail = report_tail(statement) + "|";
  // Guards the two substr calls against an output too short to hold both ends.
  ASSERT_GE(out.size(), head.size() + tail.size()) << out;
  EXPECT_EQ(out.substr(0, head.size()), head) << out;
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
}

TEST_P(TableObjects, OperatorStatementsRunUnchangedOnEveryBackend) {
  // INDEX and GROUP are written without quotes, as an operator would write them. The last line
  // groups the two customers into 1:1 and 2:1.
  EXPECT_EQ(page("%%eval[%%[T].select[\"select * from ITEMS where INDEX='?'\", \"2\"]] %%[T].[NAME] %%[T].[INDEX]\n"
                 "%%eval[%%[C].select[\"select INDEX, GROUP from CUSTOMERS where GROUP='?' order by INDEX\", "
                 "\"2\"]] %%[C].[INDEX] %%[C].[GROUP]\n"
                 "%%eval[%%[C].select[\"select GROUP, count(*) as N from CUSTOMERS group by GROUP order by GROUP\"]] "
                 "%%[C].[GROUP]:%%[C].[N] %%eval[%%[C].next] %%[C].[GROUP]:%%[C].[N]\n"),
            "1 pear 2\n"
            "1 c2 2\n"
            "1 1:1 1 2:1\n");
}

QUARN_SHOP_BACKENDS(TableObjects);

}  // namespace
}  // namespace shoptest
