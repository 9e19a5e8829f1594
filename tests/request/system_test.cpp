/*
** System builtins through whole requests: %%exec (output in place, every
** further argument one word for the shell), %%merge of mixed kinds, the
** link bases and the template root, the directory and file listings with
** their shared record (a dangling link ends a listing), and %%dirchange.
*/
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/request/shop_fixture.h"

namespace shoptest {
namespace {

namespace fs = std::filesystem;

// Builds the run-time error report exactly as the page prints it, together with the text expected
// before and after it. For example, alert(m, "<", ">") stands for "<", then the script block
// carrying m, then ">".
std::string alert(const std::string& message, std::string_view before = "", std::string_view after = "") {
  std::string out(before);
  out += "\n<SCRIPT LANGUAGE=\"JavaScript\">\nalert(\"Quarn Runtime Error\\n";
  out += message;
  out += "\")\n</SCRIPT>\n";
  out += after;
  return out;
}

// This is the report for an argument whose kind the call cannot take. Cases append the argument's
// position, "1" or "2", counting only the arguments after the first. The %%merge cases expect this
// same %%exec text.
const std::string kNotSupported = "%%exec[PARAMETER1(,PARAMETER2,...)] - not supported PARAMETER";

void write_file(const std::string& path, const std::string& bytes) {
  // Binary mode writes the bytes unchanged, so f and g in SetUp are exactly 3 and 5 bytes long,
  // the sizes SizesAndAccessTimes expects.
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

/* Sets access and modification time of path. */
void set_times(const std::string& path, time_t atime, time_t mtime) {
  // Index 0 is the access time and index 1 the modification time, both with zero nanoseconds.
  // AT_SYMLINK_NOFOLLOW changes a link itself rather than its target.
  const struct timespec times[2] = {{atime, 0}, {mtime, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

/* Local time as seconds since 1970. */
time_t local(int year, int month, int day, int hour, int minute, int second) {
  struct tm tm = {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // With tm_isdst at -1, mktime decides from the date whether summer time applies. So the
  // wall-clock time given here is the one a local-time formatter prints back: local(2001, 2, 3, 4,
  // 5, 6) shows as 03.02.2001 04:05.
  tm.tm_isdst = -1;
  return mktime(&tm);
}

/* The names of a directory in the order its stream gives them. */
std::vector<std::string> stream_order(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  // A directory that cannot be opened gives an empty list. Nothing filters "." and "..", so they
  // appear in the list wherever the stream puts them.
  if (!d) return names;
  while (const dirent* e = readdir(d)) names.emplace_back(e->d_name);
  closedir(d);
  return names;
}

/* One step of a listing as the templates below print it: "result:name;". */
struct Step {
  std::string found;
  std::string name;
};

// Splits at ';' and each item at its first ':' only. So "1:a:3;0:a;" gives {"1", "a:3"} and {"0",
// "a"}. The trailing ';' adds no empty step, and an item without ':' becomes a result with an
// empty name.
std::vector<Step> steps(const std::string& text) {
  std::vector<Step> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ';')) {
    const size_t colon = item.find(':');
    out.push_back({item.substr(0, colon), colon == std::string::npos ? "" : item.substr(colon + 1)});
  }
  return out;
}

class RequestSystem : public ShopTest {
 protected:
  void SetUp() override {
    ShopTest::SetUp();
    // Stops when the base setup skipped or failed, so no tree is built for a test that will not
    // run.
    if (IsSkipped() || HasFatalFailure()) return;
    // This is the tree the listing tests read: directories x and y, a 3-byte file f and a 5-byte
    // file g.
    root_ = work_.path() + "/d";
    fs::create_directories(root_ + "/x");
    fs::create_directories(root_ + "/y");
    write_file(root_ + "/f", "abc");
    write_file(root_ + "/g", "12345");
  }

  /* A request for t.htm with a search path for the commands the templates start. */
  CgiRequest request(const std::string& query = "") const {
    CgiRequest r = CgiRequest::get("HTML=t.htm" + (query.empty() ? "" : "&" + query));
    // The templates start printf, echo, ls and rm by name, so the program needs a search path to
    // find them.
    r.set("PATH", "/usr/bin:/bin");
    return r;
  }

  std::string page(const std::string& text, const std::string& query = "") {
    put_template("t.htm", text);
    const CgiResult res = run(request(query));
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out.substr(0, kHeader.size()), kHeader) << res.out;
    // std::min keeps substr from throwing when the output is shorter than the header. The mismatch
    // has already been reported above.
    return res.out.substr(std::min(res.out.size(), kHeader.size()));
  }

  /* A listing template: the first call, then `more` further ones, each printing "result:name;". */
  static std::string listing(const std::string& family, const std::string& path, int more) {
    // The first step reads the name through the other family's getter, which shows that both
    // families share one record. For example, listing("file", p, 1) gives
    // %%eval[%%filereadfirst["p"]]:%%dirgetname;%%eval[%%filereadnext]:%%filegetname;.
    const std::string other = family == "dir" ? "file" : "dir"; /* either family's getter will do */
    std::string t = "%%eval[%%" + family + "readfirst[\"" + path + "\"]]:%%" + other + "getname;";
    for (int i = 0; i < more; ++i) t += "%%eval[%%" + family + "readnext]:%%" + family + "getname;";
    return t;
  }

  TempDir work_;
  std::string root_;
};

// Numbers join in their printed form: 2.5 as 2.500000, 0-4 as -4, and a successful %%dirchange as
// 1. An argument of an unsupported kind puts its report in front of the output and is left out,
// while the rest still joins.
TEST_P(RequestSystem, MergeJoinsTheTextsOfMixedKinds) {
  const struct {
    std::string tmpl;
    std::string page;
  } cases[] = {
      {R"(%%merge["a", 1, 2.5, "b"])", "a12.500000b"},
      {R"(%%merge["n", 0-4, %%dirchange["."], "-"])", "n-41-"},
      {R"(<%%merge["a"]>)", alert("%%merge[PARAMETER1,PARAMETER2(,PARAMETER3)] - merger requires 2 parameters", "<", ">")},
      {R"(<%%merge[1, "a"]>)", alert("%%merge[PARAMETER1,PARAMETER2(,PARAMETER3)] - PARAMETER1 must be STRING", "<", ">")},
      {R"(%%merge["a", %%dirgettime, "b"])", alert(kNotSupported + "1", "", "ab")},
      {R"(%%merge["a", "b", %%filegetdate, 3])", alert(kNotSupported + "2", "", "ab3")},
  };
  for (const auto& c : cases) EXPECT_EQ(page(c.tmpl), c.page) << c.tmpl;
}

TEST_P(RequestSystem, MergeKeepsAtMost1999Characters) {
  const std::string a(1998, 'a');
  // 1998 characters plus "xyz" keep only "x", because the joined text is cut to 1999 characters.
  // The second case, exactly 1999 characters, loses nothing.
  EXPECT_EQ(page(R"(%%merge[%%var["LONG"], "xyz"])", "LONG=" + a), a + "x");
  EXPECT_EQ(page(R"(%%merge[%%var["LONG"], "y"])", "LONG=" + a), a + "y");
}

TEST_P(RequestSystem, ExecOutputLandsWhereTheCallStands) {
  EXPECT_EQ(page(R"(A%%exec["printf B"]C)"), "ABC");
  // Further arguments become separate words, so "x  y" keeps its two blanks and echo prints them.
  EXPECT_EQ(page(R"(<%%exec["echo", "x  y", 3, 1.5, %%dirchange["."]]>)"), "<x  y 3 1.500000 1\n>");
}

TEST_P(RequestSystem, ExecPassesEachArgumentAsOneWord) {
  const struct {
    std::string tmpl;
    std::string page;
  } cases[] = {
      {R"(%%exec["printf '<%s>'", "-l; rm x"])", "<-l; rm x>"},
      {R"T(%%exec["printf '<%s>'", "$(rm x)", "`rm x`", "it's", "'; rm x; '", "| rm x", "> y", "*", ""])T",
       "<$(rm x)><`rm x`><it's><'; rm x; '><| rm x><> y><*><>"},
      {R"(<%%exec["ls", "-l; rm x"]>)", "<>"}, /* ls refuses the option word on its error stream */
      {R"(<%%exec["ls", "x"]>)", "<x\n>"},
  };
  for (const auto& c : cases) {
    put_template("t.htm", c.tmpl);
    CgiRequest r = request();
    // Each run gets a file x so the test can tell whether any argument reached the shell as a
    // command. Afterwards x must still hold its text and no file y may exist.
    r.files.emplace_back("x", "keep me");
    const CgiResult res = run(r);
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out, kHeader + c.page) << c.tmpl;
    EXPECT_EQ(res.file("x"), std::optional<std::string>("keep me")) << c.tmpl;
    EXPECT_EQ(res.file("y"), std::nullopt) << c.tmpl;
  }
}

TEST_P(RequestSystem, ExecTemplateWritesTheCommandLine) {
  /* The first argument is the author's command line, shell syntax included. */
  EXPECT_EQ(page(R"(%%exec["printf a; printf b"])"), "ab");
}

TEST_P(RequestSystem, ExecReportsWrongKinds) {
  EXPECT_EQ(page("<%%exec[1]>"), alert("%%exec[PARAMETER] - PARAMETER must be STRING", "<", ">"));
  EXPECT_EQ(page(R"(%%exec["printf '<%s>'", %%dirgettime, "a"])"), alert(kNotSupported + "1", "", "<a>"));
}

TEST_P(RequestSystem, ExecRunsNoLineLongerThan1999Characters) {
  /* printf, a blank and the argument in single quotes: 9 characters besides the argument. */
  const std::string fits(1990, 'b');
  // printf, a blank and two quotes take 9 characters. So 1990 b's make a 1999-character line that
  // runs, while 1991 make 2000, which runs nothing and prints nothing.
  const std::string too_long(1991, 'b');
  EXPECT_EQ(page(R"(<%%exec["printf", %%var["ARG"]]>)", "ARG=" + fits), "<" + fits + ">");
  EXPECT_EQ(page(R"(<%%exec["printf", %%var["ARG"]]>)", "ARG=" + too_long), "<>");
}

TEST_P(RequestSystem, LinkBases) {
  const std::string tmpl = "%%cgibin|%%securecgibin|%%baseref|%%securebaseref|";
  // Without the secure settings, both secure calls print the plain bases.
  EXPECT_EQ(page(tmpl), std::string(kCgiBin) + "|" + kCgiBin + "|" + kBaseRef + "|" + kBaseRef + "|");

  put_template("t.htm", tmpl);
  CgiRequest r = request();
  r.set("QUARN_SECURECGIBIN", "https://shop.example/cgi-bin/quarn");
  r.set("QUARN_SECUREBASEREF", "https://shop.example/base");
  const CgiResult res = run(r);
  EXPECT_EQ(res.out, kHeader + kCgiBin + "|https://shop.example/cgi-bin/quarn|" + kBaseRef +
                         "|https://shop.example/base|");
}

TEST_P(RequestSystem, TemplateRootIsReadAnew) {
  EXPECT_EQ(page("%%templateroot|"), template_root() + "|");

  /* From the configuration file, which the template then removes. */
  const std::string conf = work_.path() + "/quarn.conf";
  write_file(conf, "QUARN_TEMPLATEROOT " + template_root() + "\n");
  put_template("t.htm", "%%templateroot|%%exec[\"rm\", \"" + conf + "\"]%%templateroot|");
  CgiRequest r;
  // Every usual setting is copied except the template root, so the root can come only from the
  // configuration file that QUARN_CONF_FILE names.
  for (const auto& [name, val] : settings()) {
    if (name != "QUARN_TEMPLATEROOT") r.set(name, val);
  }
  r.set("QUARN_CONF_FILE", conf).set("PATH", "/usr/bin:/bin");
  r.set("REQUEST_METHOD", "GET").set("QUERY_STRING", "HTML=t.htm");
  const CgiResult res = run_bare(r);
  EXPECT_EQ(res.status, 0) << res.err;
  const std::string missing =
      error_page("Die Variable TEMPLATEROOT ist nicht gesetzt ! Bitte editieren Sie '/etc/quarn.conf'");
  // The first %%templateroot reads the file. After %%exec removes it, the second call finds no
  // root, and the error page's body, without its header, stands in its place; this shows the root
  // is read on each call.
  EXPECT_EQ(res.out, kHeader + template_root() + "|" + missing.substr(kHeader.size()) + "|");
}

TEST_P(RequestSystem, DirectoryAndFileListings) {
  const struct {
    std::string family;
    std::set<std::string> names;
  } cases[] = {
      {"dir", {"..", "x", "y"}},
      {"file", {"f", "g"}},
  };
  for (const auto& c : cases) {
    // Each listing is checked for the path both without and with a trailing slash.
    for (const std::string& path : {root_, root_ + "/"}) {
      const int n = int(c.names.size());
      const std::vector<Step> got = steps(page(listing(c.family, path, n + 1)));
      // n + 1 further reads after the first give n + 2 steps: n entries found, then two reads past
      // the end. For the directories "..", x and y that makes 5.
      ASSERT_EQ(got.size(), size_t(n + 2)) << c.family << " " << path;
      // Names are compared as a set because the stream's order is not fixed.
      std::set<std::string> found;
      for (int i = 0; i < n; ++i) {
        EXPECT_EQ(got[size_t(i)].found, "1") << c.family << " " << path << " step " << i;
        found.insert(got[size_t(i)].name);
      }
      EXPECT_EQ(found, c.names) << c.family << " " << path;
      // After the end, each read returns 0 and the record still holds the last name found.
      for (int i = n; i < n + 2; ++i) {
        EXPECT_EQ(got[size_t(i)].found, "0") << c.family << " " << path;
        EXPECT_EQ(got[size_t(i)].name, got[size_t(n - 1)].name) << "the last name found stays";
      }
    }
  }
}

TEST_P(RequestSystem, RecordBeforeAnyReadAndWithoutAListing) {
  // Before any listing, the getters print empty names and size 0, and both readnext calls return
  // 0.
  EXPECT_EQ(page("<%%dirgetname|%%filegetname|%%filegetsize>|%%eval[%%dirreadnext]|%%eval[%%filereadnext]"),
            "<||0>|0|0");
}

TEST_P(RequestSystem, SizesAndAccessTimes) {
  const time_t f_access = local(2001, 2, 3, 4, 5, 6);
  const time_t g_access = local(1999, 12, 31, 23, 59, 0);
  // Access and modification times differ, so the output shows which one is printed: the access
  // times.
  set_times(root_ + "/f", f_access, local(2010, 6, 7, 8, 9, 10));
  set_times(root_ + "/g", g_access, local(2011, 1, 1, 1, 1, 1));
  const std::string one = "%%filegetname=%%filegetsize=%%filegettimestamp=%%dirgetdate=%%dirgettime;";
  const std::string tmpl = "%%IF[%%filereadfirst[\"" + root_ + "\"]]" + one + "%%ENDIF" + "%%IF[%%filereadnext]" +
                           one + "%%ENDIF" + "%%filegettime|%%filegetdate|%%dirgettimestamp";
  const std::string got = page(tmpl);
  const std::string f = "f=3=03.02.2001 04:05=03.02.2001=04:05;";
  const std::string g = "g=5=31.12.1999 23:59=31.12.1999=23:59;";
  const std::string last_f = "04:05|03.02.2001|03.02.2001 04:05";
  const std::string last_g = "23:59|31.12.1999|31.12.1999 23:59";
  // The files may come in either order; the trailing getters show whichever file was read last.
  EXPECT_TRUE(got == f + g + last_g || got == g + f + last_f) << got;
}

TEST_P(RequestSystem, FileSizeOfADirectoryEntry) {
  // Takes the first entry of the directory listing, whichever it is; %%filegetsize reads its size
  // from the shared record.
  const std::vector<Step> got = steps(page("%%eval[%%dirreadfirst[\"" + root_ + "\"]]:%%dirgetname:%%filegetsize;"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].found, "1");
  // steps kept the name part as "name:size" because it splits at the first colon only.
  const size_t colon = got[0].name.find(':');
  ASSERT_NE(colon, std::string::npos) << got[0].name;
  struct stat st;
  ASSERT_EQ(stat((root_ + "/" + got[0].name.substr(0, colon)).c_str(), &st), 0) << got[0].name;
  EXPECT_EQ(got[0].name.substr(colon + 1), std::to_string(st.st_size));
}

TEST_P(RequestSystem, DanglingLinkEndsTheListing) {
  const std::string dir = work_.path() + "/links";
  fs::create_directories(dir);
  for (const char* name : {"a1", "a2", "a3"}) write_file(dir + "/" + name, "a");
  ASSERT_EQ(symlink("no-such-target", (dir + "/zz").c_str()), 0);
  for (const char* name : {"b1", "b2", "b3"}) write_file(dir + "/" + name, "b");

  /* Files before the link in the stream's order are listed; the link ends the listing. */
  const std::vector<std::string> order = stream_order(dir);
  const auto link = std::find(order.begin(), order.end(), "zz");
  ASSERT_NE(link, order.end());
  std::vector<std::string> before;
  for (auto it = order.begin(); it != link; ++it) {
    // Keeps the six two-letter file names and drops "." and "..", leaving the files the listing
    // reaches before zz.
    if (it->size() == 2 && (*it)[0] != '.') before.push_back(*it);
  }
  // If all six files came before the link, the listing would end at the link anyway and the test
  // would show nothing.
  ASSERT_LT(before.size(), 6u) << "some file must follow the link in the stream";

  // Seven further reads after the first make 8 steps, enough to pass all six files and the link.
  const std::vector<Step> got = steps(page(listing("file", dir, 7)));
  ASSERT_EQ(got.size(), 8u);
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(got[i].found, "1") << i;
    EXPECT_EQ(got[i].name, before[i]) << i;
  }
  EXPECT_EQ(got[before.size()].found, "0");
  // When the link comes first in the stream, nothing was found and the name stays empty.
  EXPECT_EQ(got[before.size()].name, before.empty() ? "" : before.back()) << "the record keeps the entry before";
}

TEST_P(RequestSystem, ListingErrors) {
  const struct {
    std::string tmpl;
    std::string page;
  } cases[] = {
      {"<%%dirreadfirst[1]>", alert("%%dirreadfirst[PARAMETER] - PARAMETER must be STRING", "<", ">")},
      {"<%%filereadfirst[2.5]>", alert("%%filereadfirst[PARAMETER] - PARAMETER must be STRING", "<", ">")},
      {R"(%%eval[%%dirreadfirst["/no/such/dir"]])",
       alert("%%dirreadfirst[PARAMETER] - error opening directory /no/such/dir", "", "0")},
      {R"(%%eval[%%filereadfirst["/no/such/dir"]])",
       alert("%%filereadfirst[PARAMETER] - error opening directory /no/such/dir", "", "0")},
      {"<%%dirchange[1]>", alert("%%dirchange[PARAMETER] - PARAMETER must be STRING", "<", ">")},
  };
  // A directory that cannot be opened makes the read return 0 after its report.
  for (const auto& c : cases) EXPECT_EQ(page(c.tmpl), c.page) << c.tmpl;
}

TEST_P(RequestSystem, DirchangeMovesRelativePaths) {
  const std::string dir = work_.path() + "/only";
  fs::create_directories(dir);
  write_file(dir + "/only.txt", "o");
  // The failed %%dirchange returns 0 and leaves the working directory where it was, so the second
  // ls still lists only.txt.
  EXPECT_EQ(page("%%eval[%%dirchange[\"" + dir + "\"]]|%%exec[\"ls\"]|%%eval[%%filereadfirst[\".\"]]:%%filegetname|" +
                 "%%eval[%%dirchange[\"/no/such/dir\"]]|%%exec[\"ls\"]"),
            "1|only.txt\n|1:only.txt|0|only.txt\n");
}

QUARN_SHOP_BACKENDS(RequestSystem);

}  // namespace
}  // namespace shoptest
