/*
** The CGI request layer in-process: the form decoder, lookups and
** run-time entries, cgiFormString's bounded copy with line-end folding,
** link encoding, the content-type header, the invocation name, the body
** reader, and the program entry's handling of the environment and of the
** request methods and content types.
*/
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "cgi/cgi.h"
#include "cgi/page.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Copies the current form list into name/value pairs in list order, so a test can compare the
// whole list with one EXPECT_EQ and see both lists printed when they differ.
Entries entries_now() {
  Entries out;
  for (const FormEntry& e : cgiFormEntries()) out.emplace_back(e.name, e.value);
  return out;
}

/* Each test starts and ends with an empty list. */
class FormTest : public ::testing::Test {
 protected:
  // Clearing before and after each test keeps entries left by a parse or an InsertEntry from
  // reaching the next test, including the tests outside this fixture.
  void SetUp() override { cgiFreeEntries(); }
  void TearDown() override { cgiFreeEntries(); }
};

/* Collects the page while alive. */
class PageCapture {
 public:
  // Output goes into text_ only while the object lives. The destructor hands cgiOut back with
  // capture(nullptr).
  PageCapture() { cgiOut.capture(&text_); }
  ~PageCapture() { cgiOut.capture(nullptr); }
  // Flushes first, because written text reaches text_ only once the page writer flushes it.
  const std::string& text() {
    cgiOut.flush();
    return text_;
  }

 private:
  std::string text_;
};

/* ---- decoder ---- */

struct DecodeCase {
  std::string_view input;
  Entries expected;
};

// Shows how the decoder splits: a name runs to the first "=" and may hold "&", and a value runs to
// the next "&". A part with no "=" is dropped. An escape reads the next two characters as hex, and
// a non-hex character counts as 0. For example, "%%41" reads "%4" as 0 and 4, giving byte 0x04,
// followed by a literal "1". A decoded or raw byte 0 ends the name or value, and the rest up to
// "&" is lost.
TEST_F(FormTest, DecoderSplitsAndDecodesParts) {
  using namespace std::string_view_literals;
  const std::vector<DecodeCase> cases = {
      {"a=1&b=2&a=3", {{"a", "1"}, {"b", "2"}, {"a", "3"}}},
      {"x=1&flag", {{"x", "1"}}},                  /* trailing part without "=" */
      {"p&q=1", {{"p&q", "1"}}},                   /* "&" inside a name */
      {"a=", {{"a", ""}}},
      {"v=%41%2b+c", {{"v", "A+ c"}}},
      {"v=ab%4", {{"v", "ab"}}},                   /* escape cut off by the end */
      {"v=ab%", {{"v", "ab"}}},
      {"v=%4&w=1", {{"v", ""}, {"w", "1"}}},       /* cut off by the "&" */
      {"v=a%zzb&w=2", {{"v", "a"}, {"w", "2"}}},   /* %zz is byte 0: ends the value */
      {"v=%00x", {{"v", ""}}},
      {"%zzname=1", {{"", "1"}}},
      {"v=%g1%1g", {{"v", "\x01\x10"}}},           /* a non-hex digit counts as 0 */
      {"v=%%41", {{"v", "\x04" "1"}}},             /* "%4" are the digits of the first escape */
      {"v=%fC%Fc%e4", {{"v", "\xFC\xFC\xE4"}}},
      {"a+b=c+d", {{"a b", "c d"}}},
      {"a%3Db=1", {{"a=b", "1"}}},
      {"a=b=c", {{"a", "b=c"}}},                   /* the value runs to "&" */
      {"=5", {{"", "5"}}},
      {"a=1&", {{"a", "1"}}},
      {"a=1&&b=2", {{"a", "1"}, {"&b", "2"}}},
      {"n=a%0D%0Ab", {{"n", "a\r\nb"}}},           /* stored as sent; folding is cgiFormString's */
      {"v=x\0y&w=1"sv, {{"v", "x"}, {"w", "1"}}},  /* a raw byte 0 ends the value too */
      {"", {}},
      {"flag", {}},
      {"&&&", {}},
  };
  // Each case clears the list first, because cgiParseFormInput appends to whatever is already
  // there.
  for (const DecodeCase& c : cases) {
    cgiFreeEntries();
    EXPECT_TRUE(cgiParseFormInput(c.input));
    EXPECT_EQ(entries_now(), c.expected) << "input: " << c.input;
  }
}

// Parsed entries go after existing ones, whether those were inserted or parsed, and keep the order
// they were sent in.
TEST_F(FormTest, DecoderAppendsToWhatIsThere) {
  InsertEntry("ID", "7");
  ASSERT_TRUE(cgiParseFormInput("a=1"));
  ASSERT_TRUE(cgiParseFormInput("b=2"));
  EXPECT_EQ(entries_now(), (Entries{{"ID", "7"}, {"a", "1"}, {"b", "2"}}));
}

/* ---- lookups ---- */

TEST_F(FormTest, LookupIgnoresAsciiCaseAndTakesFirst) {
  // A name matches when it differs only in ASCII letter case. The first match in list order wins,
  // and nothing is trimmed, so "a " misses. "%DC" decodes to byte 0xDC, which "\xFC" does not
  // match.
  ASSERT_TRUE(cgiParseFormInput("a=1&b=2&a=3&Name=x&NAME=y&%DC=u"));
  struct {
    std::string_view name;
    const char* value; /* nullptr: absent */
  } const cases[] = {
      {"a", "1"}, {"A", "1"}, {"b", "2"}, {"name", "x"}, {"nAmE", "x"},
      {"c", nullptr}, {"", nullptr}, {"a ", nullptr},
      {"\xDC", "u"}, {"\xFC", nullptr}, /* only ASCII letters fold */
  };
  for (const auto& c : cases) {
    // cgiString gives a pointer into the stored entry, or nullptr when no entry matches.
    const std::string* v = cgiString(c.name);
    if (c.value) {
      ASSERT_NE(v, nullptr) << c.name;
      EXPECT_EQ(*v, c.value) << c.name;
    } else {
      EXPECT_EQ(v, nullptr) << c.name;
    }
  }
}

// InsertEntry puts its entry at the front of the list, so cgiString and cgiFormString find it
// before the parsed "HTML". The parsed entry stays in the list behind it.
TEST_F(FormTest, InsertedEntryHidesEarlierOneWhichStays) {
  ASSERT_TRUE(cgiParseFormInput("HTML=a.htm&x=1"));
  InsertEntry("html", "b.htm");
  ASSERT_NE(cgiString("HTML"), nullptr);
  EXPECT_EQ(*cgiString("HTML"), "b.htm");
  std::string s;
  EXPECT_EQ(cgiFormString("Html", &s, 100), FORM_SUCCESS);
  EXPECT_EQ(s, "b.htm");
  EXPECT_EQ(entries_now(), (Entries{{"html", "b.htm"}, {"HTML", "a.htm"}, {"x", "1"}}));

  // An empty value inserted in front hides the parsed "x=1", so the lookup reports FORM_EMPTY and
  // not the old value.
  InsertEntry("x", "");
  EXPECT_EQ(cgiFormString("x", &s, 100), FORM_EMPTY);
}

// The pointer from cgiString must stay the same and stay readable after 1000 further entries with
// values of 0 to 39 bytes. Stored values therefore never move as the list grows.
TEST_F(FormTest, StoredValuesStayPutWhileEntriesAreAdded) {
  ASSERT_TRUE(cgiParseFormInput("x=1&y=2"));
  const std::string* x = cgiString("x");
  ASSERT_NE(x, nullptr);
  for (int i = 0; i < 1000; ++i) InsertEntry(std::to_string(i), std::string(i % 40, 'v'));
  EXPECT_EQ(cgiString("x"), x);
  EXPECT_EQ(*x, "1");
  EXPECT_EQ(cgiFormEntries().size(), 1002u);
}

/* ---- cgiFormString ---- */

struct CopyCase {
  std::string value;
  size_t max;
  std::string expected;
  int result;
};

// Line ends are folded before the copy is bounded. Each "\r\n", "\n\r" or lone "\r" becomes one
// "\n". At most max - 1 bytes are kept, and FORM_TRUNCATED means the folded text was longer. For
// example, "ab\r\n" folds to 3 bytes, which is exactly max - 1 for max 4, so it succeeds. An empty
// value gives FORM_EMPTY even for max 1.
TEST_F(FormTest, FormStringFoldsLineEndsAndBoundsTheCopy) {
  const std::vector<CopyCase> cases = {
      {"hello", 100, "hello", FORM_SUCCESS},
      {"hello", 6, "hello", FORM_SUCCESS}, /* exactly max - 1 bytes */
      {"hello", 5, "hell", FORM_TRUNCATED},
      {"hello", 2, "h", FORM_TRUNCATED},
      {"x", 1, "", FORM_TRUNCATED},
      {"x", 0, "", FORM_TRUNCATED},
      {"", 10, "", FORM_EMPTY},
      {"", 1, "", FORM_EMPTY},
      {"a\r\nb", 10, "a\nb", FORM_SUCCESS},
      {"a\n\nb", 10, "a\n\nb", FORM_SUCCESS},
      {"a\r\r\nb", 10, "a\n\nb", FORM_SUCCESS},
      {"a\n\rb", 10, "a\nb", FORM_SUCCESS},
      {"a\rb", 10, "a\nb", FORM_SUCCESS},
      {"a\r\n\r\nb", 10, "a\n\nb", FORM_SUCCESS},
      {"a\n\r\r\r\nb", 10, "a\n\n\nb", FORM_SUCCESS},
      {"end\r\n", 10, "end\n", FORM_SUCCESS},
      {"\r\n", 10, "\n", FORM_SUCCESS},
      {"l1\r\nl2\r\nl3", 100, "l1\nl2\nl3", FORM_SUCCESS},
      {"ab\r\n", 4, "ab\n", FORM_SUCCESS},   /* folded to exactly max - 1 */
      {"ab\r\ncd", 4, "ab\n", FORM_TRUNCATED},
      {"a\n\n\n", 3, "a\n", FORM_TRUNCATED}, /* a run cut in the middle */
      {"\xFC\x01\x7F", 4, "\xFC\x01\x7F", FORM_SUCCESS},
  };
  for (const CopyCase& c : cases) {
    cgiFreeEntries();
    InsertEntry("f", c.value);
    // Starts from "previous" to show the output is replaced, not appended to. The lookup of "F"
    // also finds the entry stored as "f".
    std::string out = "previous";
    EXPECT_EQ(cgiFormString("F", &out, c.max), c.result) << "max " << c.max << " value " << c.value;
    EXPECT_EQ(out, c.expected) << "max " << c.max << " value " << c.value;
  }
}

// For a missing field the output is set to "" and FORM_NOT_FOUND is returned. A null output
// pointer is accepted and only the code comes back.
TEST_F(FormTest, FormStringOfMissingFieldIsEmptyWithCodeFour) {
  ASSERT_TRUE(cgiParseFormInput("a=1"));
  std::string out = "previous";
  EXPECT_EQ(cgiFormString("b", &out, 50), FORM_NOT_FOUND);
  EXPECT_EQ(out, "");
  EXPECT_EQ(cgiFormString("b", nullptr, 50), FORM_NOT_FOUND);
  EXPECT_EQ(cgiFormString("a", nullptr, 50), FORM_SUCCESS);
  /* "a=" exists with an empty value. */
  cgiFreeEntries();
  ASSERT_TRUE(cgiParseFormInput("a="));
  EXPECT_EQ(cgiFormString("a", &out, 50), FORM_EMPTY);
}

/* ---- String2HREF and the header ---- */

TEST(String2HREF, EncodesEverythingOutside0x30To0x7F) {
  using namespace std::string_view_literals;
  // Bytes 0x30 through 0x7F pass unchanged, including DEL. Every other byte becomes "%" and two
  // upper-case hex digits. For example, in "a b&c" the space (0x20) becomes %20 and "&" (0x26)
  // becomes %26. This also catches "%", "." and byte 0.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a b&c", "a%20b%26c"},
      {"\n", "%0A"},
      {"\xFC", "%FC"},
      {"azAZ09=?_", "azAZ09=?_"},
      {":;<>@[\\]^`{|}~\x7F", ":;<>@[\\]^`{|}~\x7F"},
      {"%&+./", "%25%26%2B%2E%2F"},
      {"!\"#$'()*,-", "%21%22%23%24%27%28%29%2A%2C%2D"},
      {"\x80\xFF\x01", "%80%FF%01"},
      {"a\0b"sv, "a%00b"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(String2HREF(in), out) << in;
}

// No limit applies: 150 spaces grow to 450 characters.
TEST(String2HREF, HasNoLengthLimit) {
  EXPECT_EQ(String2HREF(std::string(300, 'a')), std::string(300, 'a'));
  std::string expected;
  for (int i = 0; i < 150; ++i) expected += "%20";
  EXPECT_EQ(String2HREF(std::string(150, ' ')), expected);
}

// The header ends with two bare "\n", not "\r\n".
TEST(HeaderContentType, WritesTypeAndTwoLineFeeds) {
  PageCapture page;
  cgiHeaderContentType("text/html");
  EXPECT_EQ(page.text(), "Content-type: text/html\n\n");
}

/* ---- invocation name ---- */

TEST(ProgramName, LastPathComponentUpperCasedAndCut) {
  // Takes the text after the last "/", upper-cases only a to z, and keeps at most 39 characters.
  // The 50-letter name is cut to 39. A trailing "/" leaves nothing.
  const std::pair<std::string, std::string> cases[] = {
      {"quarn", "QUARN"},
      {"/usr/lib/cgi-bin/quarn", "QUARN"},
      {"./Quarn-Test_1.cgi", "QUARN-TEST_1.CGI"},
      {"shop\xFC", "SHOP\xFC"}, /* only a-z change */
      {"abcdefghijabcdefghijabcdefghijabcdefghijabcdefghij", "ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHI"},
      {"/x/" + std::string(39, 'q'), std::string(39, 'Q')},
      {"", ""},
      {"dir/", ""},
  };
  for (const auto& [argv0, name] : cases) EXPECT_EQ(cgiProgramName(argv0), name) << argv0;
}

/* ---- body reader ---- */

struct TestPipe {
  // Write end fd[1], read end fd[0].
  int fd[2] = {-1, -1};
  TestPipe() { EXPECT_EQ(pipe(fd), 0); }
  ~TestPipe() {
    close_write();
    if (fd[0] >= 0) close(fd[0]);
  }
  void write_all(std::string_view s) { ASSERT_EQ(write(fd[1], s.data(), s.size()), ssize_t(s.size())); }
  // Marking the end as -1 stops the destructor from closing it twice. Closing it gives the reader
  // end of stream, so a short body fails and does not wait.
  void close_write() {
    if (fd[1] >= 0) close(fd[1]);
    fd[1] = -1;
  }
};

// cgiReadBody succeeds only after exactly length bytes. End of stream before that returns false,
// and bytes beyond length stay in the pipe.
TEST(ReadBody, ReadsExactlyTheLengthOrFails) {
  struct {
    std::string sent;
    size_t length;
    bool ok;
    std::string body;
  } const cases[] = {
      {"hello", 5, true, "hello"},
      {"hello world", 5, true, "hello"}, /* the rest stays unread */
      {"hel", 5, false, ""},
      {"", 0, true, ""},
      {"", 1, false, ""},
  };
  for (const auto& c : cases) {
    TestPipe p;
    p.write_all(c.sent);
    p.close_write();
    std::string body;
    EXPECT_EQ(cgiReadBody(p.fd[0], c.length, &body), c.ok) << c.sent << " / " << c.length;
    if (c.ok) {
      EXPECT_EQ(body, c.body);
    }
  }
}

TEST(ReadBody, CollectsPiecesThatArriveSeparately) {
  TestPipe p;
  // The three pieces arrive 20 ms apart, so the reader has to keep reading across partial reads
  // until all 8 bytes are in (3 + 3 + 2).
  std::thread writer([&] {
    for (std::string_view piece : {"a=1", "&b=", "22"}) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      p.write_all(piece);
    }
  });
  std::string body;
  EXPECT_TRUE(cgiReadBody(p.fd[0], 8, &body));
  writer.join();
  EXPECT_EQ(body, "a=1&b=22");
}

// A length above kMaxRequestBody is refused before any read. Reading "a" back afterwards shows
// nothing was taken from the pipe.
TEST(ReadBody, RefusesMoreThanTheCapWithoutReading) {
  TestPipe p;
  p.write_all("abc");
  std::string body;
  EXPECT_FALSE(cgiReadBody(p.fd[0], kMaxRequestBody + 1, &body));
  char c = 0;
  EXPECT_EQ(read(p.fd[0], &c, 1), 1); /* nothing was consumed */
  EXPECT_EQ(c, 'a');
}

/* ---- program entry ---- */

const char* const kCgiVariables[] = {
    "SERVER_SOFTWARE", "SERVER_NAME", "GATEWAY_INTERFACE", "SERVER_PROTOCOL", "SERVER_PORT",
    "REQUEST_METHOD", "PATH_INFO", "PATH_TRANSLATED", "SCRIPT_NAME", "QUERY_STRING",
    "REMOTE_HOST", "REMOTE_ADDR", "AUTH_TYPE", "REMOTE_USER", "REMOTE_IDENT",
    "CONTENT_TYPE", "HTTP_ACCEPT", "HTTP_USER_AGENT", "HTTP_REFERER", "CONTENT_LENGTH",
};

/* What the body saw while it ran. */
struct Seen {
  // The defaults, ran false and length -1, tell a test whether recording_body ran at all.
  bool ran = false;
  std::string program_name;
  int content_length = -1;
  Entries entries;
};
// recording_body takes no arguments, so it reports through this global.
Seen seen;

// Records the state while the body runs, because cgi_main has freed the entries by the time it
// returns. The 7 shows that cgi_main returns the body's result.
int recording_body() {
  seen.ran = true;
  seen.program_name = PROGRAMNAME;
  seen.content_length = cgiContentLength;
  seen.entries = entries_now();
  cgiOut.write("page");
  return 7;
}

class EntryTest : public ::testing::Test {
 protected:
  // The host's CGI variables are unset so that only what a test sets is seen.
  void SetUp() override {
    for (const char* v : kCgiVariables) unsetenv(v);
    seen = Seen{};
    cgiFreeEntries();
  }
  // Restores the real standard input if feed_stdin replaced it.
  void TearDown() override {
    for (const char* v : kCgiVariables) unsetenv(v);
    cgiFreeEntries();
    if (saved_stdin_ >= 0) {
      dup2(saved_stdin_, 0);
      close(saved_stdin_);
    }
  }
  void set(const std::vector<std::pair<const char*, std::string>>& vars) {
    for (const auto& [n, v] : vars) setenv(n, v.c_str(), 1);
  }
  /* Standard input becomes a pipe holding bytes, then end of stream. */
  void feed_stdin(std::string_view bytes) {
    TestPipe p;
    p.write_all(bytes);
    p.close_write();
    // Saves the real standard input only on the first call, so repeated feeds still restore the
    // original. After dup2, fd 0 keeps the pipe open when p closes its own read end.
    if (saved_stdin_ < 0) saved_stdin_ = dup(0);
    dup2(p.fd[0], 0);
  }
  int run(const char* argv0 = "/usr/lib/cgi-bin/quarn") {
    std::string a0 = argv0;
    // argv needs mutable char*, hence the copy in a0.
    char* argv[] = {a0.data(), nullptr};
    return cgi_main(1, argv, recording_body);
  }

 private:
  int saved_stdin_ = -1;
};

// Each variable lands in its own global. The second run, with the variables unset, shows the
// globals are reset to "" and not kept from the first run.
TEST_F(EntryTest, ReadsEveryEnvironmentVariableAndUnsetIsEmpty) {
  const std::pair<const char*, const std::string*> globals[] = {
      {"SERVER_SOFTWARE", &cgiServerSoftware}, {"SERVER_NAME", &cgiServerName},
      {"GATEWAY_INTERFACE", &cgiGatewayInterface}, {"SERVER_PROTOCOL", &cgiServerProtocol},
      {"SERVER_PORT", &cgiServerPort}, {"REQUEST_METHOD", &cgiRequestMethod},
      {"PATH_INFO", &cgiPathInfo}, {"PATH_TRANSLATED", &cgiPathTranslated},
      {"SCRIPT_NAME", &cgiScriptName}, {"QUERY_STRING", &cgiQueryString},
      {"REMOTE_HOST", &cgiRemoteHost}, {"REMOTE_ADDR", &cgiRemoteAddr},
      {"AUTH_TYPE", &cgiAuthType}, {"REMOTE_USER", &cgiRemoteUser},
      {"REMOTE_IDENT", &cgiRemoteIdent}, {"CONTENT_TYPE", &cgiContentType},
      {"HTTP_ACCEPT", &cgiAccept}, {"HTTP_USER_AGENT", &cgiUserAgent},
      {"HTTP_REFERER", &cgiReferer},
  };
  for (const auto& [name, global] : globals) setenv(name, (std::string("v-") + name).c_str(), 1);
  PageCapture page;
  EXPECT_EQ(run(), 7);
  for (const auto& [name, global] : globals) EXPECT_EQ(*global, std::string("v-") + name);

  for (const auto& [name, global] : globals) unsetenv(name);
  EXPECT_EQ(run(), 7);
  for (const auto& [name, global] : globals) EXPECT_EQ(*global, "") << name;
}

// The method matches regardless of case. For GET the length is the length of QUERY_STRING (11 for
// "a=1&b=2&a=3"), not the 999 in CONTENT_LENGTH. The entries are freed when cgi_main returns.
TEST_F(EntryTest, GetDecodesQueryStringRunsBodyAndFreesEntries) {
  set({{"REQUEST_METHOD", "get"}, {"QUERY_STRING", "a=1&b=2&a=3"}, {"CONTENT_LENGTH", "999"}});
  PageCapture page;
  EXPECT_EQ(run(), 7);
  EXPECT_TRUE(seen.ran);
  EXPECT_EQ(seen.program_name, "QUARN");
  EXPECT_EQ(seen.content_length, 11);
  EXPECT_EQ(seen.entries, (Entries{{"a", "1"}, {"b", "2"}, {"a", "3"}}));
  EXPECT_EQ(page.text(), "page");
  EXPECT_TRUE(cgiFormEntries().empty());
}

TEST_F(EntryTest, ContentLengthIsADecimalNumberOrZero) {
  // Surrounding spaces and a leading "+" are accepted. A sign "-", trailing letters or an inner
  // space give 0, and values past INT_MAX are held at INT_MAX.
  const std::pair<const char*, int> cases[] = {
      {nullptr, 0}, {"", 0}, {"42", 42}, {"0", 0}, {" 7 ", 7}, {"+3", 3},
      {"abc", 0}, {"-5", 0}, {"12abc", 0}, {"1 2", 0},
      {"2147483647", INT_MAX}, {"99999999999", INT_MAX},
  };
  PageCapture page;
  for (const auto& [text, value] : cases) {
    /* HEAD decodes nothing, so CONTENT_LENGTH stays as read. */
    set({{"REQUEST_METHOD", "HEAD"}});
    if (text) setenv("CONTENT_LENGTH", text, 1); else unsetenv("CONTENT_LENGTH");
    EXPECT_EQ(run(), 7);
    EXPECT_EQ(seen.content_length, value) << (text ? text : "(unset)");
  }
}

// Only POST with exactly the urlencoded type, in any letter case and without parameters such as
// charset, yields entries. These other cases ignore QUERY_STRING too, and CONTENT_LENGTH stays as
// read.
TEST_F(EntryTest, OtherMethodsAndContentTypesGiveNoEntries) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"HEAD", "application/x-www-form-urlencoded"},
      {"PUT", "application/x-www-form-urlencoded"},
      {"", ""},
      {"POST", "multipart/form-data; boundary=xyz"},
      {"POST", "text/plain"},
      {"POST", "application/x-www-form-urlencoded; charset=UTF-8"},
  };
  PageCapture page;
  for (const auto& [method, type] : cases) {
    /* Nothing may be read: standard input holds a body that would decode. */
    feed_stdin("a=1");
    set({{"REQUEST_METHOD", method}, {"CONTENT_TYPE", type}, {"CONTENT_LENGTH", "3"},
         {"QUERY_STRING", "q=1"}});
    seen = Seen{};
    EXPECT_EQ(run(), 7) << method << " " << type;
    EXPECT_TRUE(seen.ran);
    EXPECT_TRUE(seen.entries.empty()) << method << " " << type;
    EXPECT_EQ(seen.content_length, 3);
  }
}

// Exactly CONTENT_LENGTH bytes are decoded. With "3" only "a=1" of "a=1&b=2" is read. A length of
// 0 or "" decodes nothing.
TEST_F(EntryTest, PostReadsExactlyContentLengthBytes) {
  struct {
    const char* method;
    const char* type;
    std::string length;
    std::string sent;
    Entries entries;
  } const cases[] = {
      {"POST", "application/x-www-form-urlencoded", "11", "a=1&b=x%2By", {{"a", "1"}, {"b", "x+y"}}},
      {"post", "Application/X-WWW-Form-Urlencoded", "3", "a=1&b=2", {{"a", "1"}}},
      {"POST", "application/x-www-form-urlencoded", "0", "a=1", {}},
      {"POST", "application/x-www-form-urlencoded", "", "a=1", {}},
  };
  for (const auto& c : cases) {
    feed_stdin(c.sent);
    set({{"REQUEST_METHOD", c.method}, {"CONTENT_TYPE", c.type}, {"CONTENT_LENGTH", c.length}});
    seen = Seen{};
    PageCapture page;
    EXPECT_EQ(run("quarn"), 7) << c.sent;
    EXPECT_EQ(seen.entries, c.entries) << c.sent;
    EXPECT_EQ(page.text(), "page");
  }
}

// A body shorter than declared (13 of 20 bytes), or a length above kMaxRequestBody, including
// 99999999999 after it is held at INT_MAX, makes cgi_main return -1. The body does not run,
// nothing is written and the list stays empty.
TEST_F(EntryTest, ShortOrOversizedPostFailsBeforeTheBodyRunsAndWritesNothing) {
  const std::pair<std::string, std::string> cases[] = {
      {"20", "HTML=door.htm"},
      {"1", ""},
      {std::to_string(kMaxRequestBody + 1), "a=1"},
      {"99999999999", "a=1"},
  };
  for (const auto& [length, sent] : cases) {
    feed_stdin(sent);
    set({{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
         {"CONTENT_LENGTH", length}});
    seen = Seen{};
    PageCapture page;
    EXPECT_EQ(run(), -1) << length;
    EXPECT_FALSE(seen.ran);
    EXPECT_EQ(page.text(), "");
    EXPECT_TRUE(cgiFormEntries().empty());
  }
}

/* What was written can be taken back while all of it is still buffered, not once some has been sent. */
TEST(PageWriter, RewindTakesBackOnlyWhatIsStillBuffered) {
  std::string sink;
  cgiOut.capture(&sink);
  cgiOut.write("head;");
  // position() counts every byte written so far. rewind can go back to a mark only while every
  // byte after it is still in the buffer.
  const size_t mark = cgiOut.position();
  cgiOut.write("page");
  EXPECT_EQ(cgiOut.position(), mark + 4);
  EXPECT_TRUE(cgiOut.rewind(mark));
  EXPECT_EQ(cgiOut.position(), mark);
  // A position not yet reached is refused.
  EXPECT_FALSE(cgiOut.rewind(mark + 1)) << "a position not yet written";
  cgiOut.write("other;");
  cgiOut.flush();
  EXPECT_EQ(sink, "head;other;");

  // After a flush, bytes from this mark on have left the buffer, so rewinding to it fails and the
  // position is unchanged.
  const size_t sent = cgiOut.position();
  cgiOut.write("more;");
  cgiOut.flush();
  EXPECT_FALSE(cgiOut.rewind(sent));
  EXPECT_EQ(cgiOut.position(), sent + 5);

  /* A text larger than the buffer goes straight out. */
  const size_t before_large = cgiOut.position();
  // A 20000-byte text is written out directly, so there is nothing buffered to take back.
  cgiOut.write(std::string(20000, 'x'));
  EXPECT_FALSE(cgiOut.rewind(before_large));
  EXPECT_EQ(cgiOut.position(), before_large + 20000);
  cgiOut.capture(nullptr);
  EXPECT_EQ(sink, "head;other;more;" + std::string(20000, 'x'));
}

}  // namespace
