/*
** The text and number builtins through compiled templates: cutting,
** searching and case change on Latin-1 bytes, number readings and
** formats, the MD5 digest, file inclusion, and the wrong-kind messages.
** Expected pages are worked out by hand from the builtins' rules; digests
** were checked with md5sum.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "builtins/builtins.h"
#include "builtins/strings.h"
#include "tests/runtime/vm_run.h"
#include "tests/support/files.h"

namespace {

// One template to compile and run, with the page it must print. The name also names the generated
// test, so each one must be unique and hold only letters and digits.
struct PageCase {
  const char* name;
  std::string tmpl;
  std::string page;
};

// GoogleTest calls this to print a parameter. Printing only the name keeps failure output short
// when a template embeds a 2000-byte text.
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

/* The alert RuntimeError1 writes for a message without characters to escape. */
std::string alert(const std::string& message) {
  // The doubled backslash puts a literal backslash-n into the page, which the script string reads
  // as a line break between the heading and the message. The message goes in verbatim, so a quote
  // or backslash in it would not match the real output.
  return "\n<SCRIPT LANGUAGE=\"JavaScript\">\nalert(\"Quarn Runtime Error\\n" + message + "\")\n</SCRIPT>\n";
}

/* Bytes from hexadecimal digits. */
std::string unhex(const std::string& hex) {
  std::string out;
  // Reads two hex digits at a time. The loop needs i + 1 < size, so an odd last digit is dropped.
  // Ten digits give five bytes.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Index 1998 holds 'b' and index 1999 holds 'c'. With only the first 1999 bytes used,
// %%right[...,1] gives "b" rather than "c", and %%mid from 1998 with count 5 gives "ab".
const std::string kLong = std::string(1998, 'a') + "bc";     /* 2000 bytes: one over %%left's limit */
// Keeping 499 bytes drops both 'b' and 'c'. So %%upper gives 499 'A', %%lower gives 499 'a', and
// filtering out "a" leaves an empty text.
const std::string kLongCase = std::string(499, 'a') + "bc";  /* 501 bytes: two over %%upper's limit */

class Strings : public ::testing::TestWithParam<PageCase> {};

// Each case compiles its template and compares the whole page byte for byte.
TEST_P(Strings, Render) {
  const PageCase& c = GetParam();
  const VmRun r = run_template(c.tmpl);
  // Asserted first, so a template that fails to load stops the case before its page is compared.
  ASSERT_TRUE(r.loaded);
  EXPECT_EQ(r.page, c.page);
  // A nonzero stack pointer means some builtin or output step left or took too many values, even
  // when the page looks right.
  EXPECT_EQ(r.sp, 0) << "values left on the stack";
}

// Cases join several calls with "|" so each result can be told apart on one page. A bare BOOL
// result prints nothing, as the last strcmp call shows, so %%eval is used where a 1 or 0 must
// appear. %%nosuch stands for a parameter of a kind the builtin rejects, which reaches the page as
// the alert text.
INSTANTIATE_TEST_SUITE_P(
    Builtins, Strings,
    ::testing::Values(
        PageCase{"StrcmpEqualAndNot",
                 "%%eval[%%strcmp[\"abc\",\"abc\"]]|%%eval[%%strcmp[\"abc\",\"abd\"]]|%%eval[%%strcmp[\"\",\"\"]]|"
                 "%%eval[%%strcmp[\"a\",\"A\"]]|%%strcmp[\"a\",\"a\"]|",
                 "1|0|1|0||"},
        PageCase{"StrcmpWrongKindsGiveBoolZero", "%%eval[%%strcmp[1,2]]|%%eval[%%strcmp[\"a\",2.5]]|",
                 alert("%%strcmp[PARAMETER1,PARAMETER2] - PARAMETER1 must be STRING") + "0|" +
                     alert("%%strcmp[PARAMETER1,PARAMETER2] - PARAMETER2 must be STRING") + "0|"},

        PageCase{"Left", "%%left[\"abc\",2]|%%left[\"abc\",5]|%%left[\"abc\",3]|%%left[\"abc\",-1]|%%left[\"abc\",0]|",
                 "ab|abc|abc|abc||"},
        PageCase{"LeftFloatTruncates", "%%left[\"abcdef\",2.9]|%%left[\"abcdef\",-1.5]|%%left[\"\",0]|",
                 "ab|abcdef||"},
        PageCase{"Right", "%%right[\"abc\",2]|%%right[\"abc\",0]|%%right[\"abc\",3]|%%right[\"abc\",-2]|%%right[\"abc\",1.7]|",
                 "bc||abc|abc|c|"},
        PageCase{"LeftRightWorkOnTheFirst1999Bytes",
                 "%%left[\"" + kLong + "\",-1]|%%right[\"" + kLong + "\",1]|",
                 kLong.substr(0, 1999) + "|b|"},
        PageCase{"LeftRightMessages", "%%left[1,2]|%%left[\"a\",\"1\"]|%%right[2.5,1]|%%right[\"a\",%%nosuch]|",
                 alert("%%left[PARAMETER1,PARAMETER2] - PARAMETER1 must be STRING") + "|" +
                     alert("%%left[PARAMETER1,PARAMETER2] - PARAMETER2 must be INTEGER/FLOAT") + "|" +
                     alert("%%right[PARAMETER1,PARAMETER2] - PARAMETER1 must be STRING") + "|" +
                     alert("%%right[PARAMETER1,PARAMETER2] - PARAMETER2 must be INTEGER/FLOAT") + "|"},

        // Without a count a start not less than the length gives the whole text.
        PageCase{"MidWithoutCount",
                 "%%mid[\"abcdef\",3]|%%mid[\"abcdef\",1]|%%mid[\"abcdef\",5]|%%mid[\"abcdef\",6]|%%mid[\"abcdef\",9]|"
                 "%%mid[\"abcdef\",0]|%%mid[\"abcdef\",-4]|%%mid[\"\",1]|%%mid[\"abcdef\",2,%%nosuch]|",
                 "cdef|abcdef|ef|abcdef|abcdef|abcdef|abcdef||bcdef|"},
        PageCase{"MidWithCount",
                 "%%mid[\"abcdef\",2,3]|%%mid[\"abcdef\",2,10]|%%mid[\"abcdef\",6,1]|%%mid[\"abcdef\",7,2]|"
                 "%%mid[\"abcdef\",9,2]|%%mid[\"abcdef\",2,0]|%%mid[\"abcdef\",2,-1]|%%mid[\"abcdef\",0,2]|"
                 "%%mid[\"abcdef\",2.9,2.9]|",
                 "bcd|bcdef|f|||||ab|bc|"},
        PageCase{"MidWorksOnTheFirst1999Bytes", "%%mid[\"" + kLong + "\",1998,5]|", "ab|"},
        PageCase{"MidMessages", "%%mid[1,2]|%%mid[\"a\",\"2\"]|%%mid[\"abc\",1,\"2\"]|",
                 alert("%%mid[PARAMETER1,PARAMETER2(,PARAMETER3)] - PARAMETER1 must be STRING") + "|" +
                     alert("%%mid[PARAMETER1,PARAMETER2(,PARAMETER3)] - PARAMETER2 must be INTEGER/FLOAT") + "|" +
                     alert("%%mid[PARAMETER1,PARAMETER2(,PARAMETER3)] - PARAMETER3 must be INTEGER/FLOAT") + "|"},

        // Only a-z and the umlauts change; sharp s, accented letters and y with diaeresis stay.
        PageCase{"Upper", "%%upper[\"stra\xDF" "e m\xFC" "ller\"]|%%upper[\"\xE4\xF6\xFC\xE9\xFF\xE0 az09{\"]|",
                 "STRA\xDF" "E M\xDC" "LLER|\xC4\xD6\xDC\xE9\xFF\xE0 AZ09{|"},
        PageCase{"Lower", "%%lower[\"STRA\xDF" "E M\xDC" "LLER\"]|%%lower[\"\xC4\xD6\xDC\xC9\xC0\xDF AZ@[\"]|",
                 "stra\xDF" "e m\xFC" "ller|\xE4\xF6\xFC\xC9\xC0\xDF az@[|"},
        PageCase{"UpperLowerWorkOnTheFirst499Bytes", "%%upper[\"" + kLongCase + "\"]|%%lower[\"" + kLongCase + "\"]|",
                 std::string(499, 'A') + "|" + std::string(499, 'a') + "|"},
        PageCase{"CaseMessages", "%%upper[1]|%%lower[2.5]|",
                 alert("%%upper[PARAMETER] - PARAMETER must be STRING") + "|" +
                     alert("%%lower[PARAMETER] - PARAMETER must be STRING") + "|"},

        PageCase{"Length", "%%length[\"abc\"]|%%length[\"\"]|%%length[\"\xFC\"]|%%length[\"" + kLong + "\"]|%%length[3]|",
                 "3|0|1|2000|" + alert("%%length[PARAMETER] - PARAMETER must be STRING") + "|"},

        // Only the first byte of the second text is looked for; an empty one finds the end.
        PageCase{"Pos", "%%pos[\"abc\",\"b\"]|%%pos[\"abc\",\"x\"]|%%pos[\"abc\",\"\"]|%%pos[\"\",\"\"]|"
                        "%%pos[\"abcb\",\"bx\"]|%%pos[\"abc\",\"xb\"]|%%pos[\"\",\"a\"]|",
                 "2|0|4|1|2|0|0|"},
        PageCase{"In", "%%in[\"abc\",\"xb\"]|%%in[\"abc\",\"xy\"]|%%in[\"abc\",\"\"]|%%in[\"\",\"a\"]|%%in[\"m\xFC\",\"\xFC\"]|",
                 "1|0|0|0|1|"},
        PageCase{"PosInMessages", "%%pos[1,\"a\"]|%%pos[\"a\",1]|%%in[1,\"a\"]|%%in[\"a\",1]|",
                 alert("%%pos[PARAMETER1,PARAMETER2] - PARAMETER1 must be STRING") + "|" +
                     alert("%%pos[PARAMETER1,PARAMETER2] - PARAMETER2 must be STRING") + "|" +
                     alert("%%in[PARAMETER1,PARAMETER2] - PARAMETER1 must be STRING") + "|" +
                     alert("%%in[PARAMETER1,PARAMETER2] - PARAMETER2 must be STRING") + "|"},

        // Occurrences do not overlap: after one is left out the search goes on behind it.
        PageCase{"Filter",
                 "%%filter[\"a-b--c\",\"-\"]|%%filter[\"a-b--c\",\"--\"]|%%filter[\"aaa\",\"aa\"]|%%filter[\"xxxx\",\"xx\"]|"
                 "%%filter[\"abc\",\"\"]|%%filter[\"abc\",\"x\"]|%%filter[\"\",\"x\"]|%%filter[\"abab\",\"aba\"]|",
                 "abc|a-bc|a||abc|abc||b|"},
        PageCase{"FilterWorksOnTheFirst499Bytes", "%%filter[\"" + kLongCase + "\",\"a\"]|", "|"},
        PageCase{"FilterMessages", "%%filter[1,\"a\"]|%%filter[\"a\",1]|",
                 alert("%%filter[PARAMETER1,PARAMETER2] - PARAMETER1 must be STRING") + "|" +
                     alert("%%filter[PARAMETER1,PARAMETER2] - PARAMETER2 must be STRING") + "|"},

        // Raw digest bytes up to the first 0 byte (md5sum: "" d41d8cd98f00..., q14 001d..., w965 c493...4218 00...).
        PageCase{"CryptAbc", "%%crypt[\"abc\"]|", unhex("900150983cd24fb0d6963f7d28e17f72") + "|"},
        PageCase{"CryptLatin1", "%%crypt[\"Stra\xDF" "e\"]|", unhex("cd4a189e8c4b19e11c24ab9d2cdd3f76") + "|"},
        PageCase{"CryptEmptyTextStopsAtItsZeroByte", "%%crypt[\"\"]|", unhex("d41d8cd98f") + "|"},
        PageCase{"CryptZeroInTheMiddle", "%%crypt[\"w965\"]|", unhex("c493c09331bb4218") + "|"},
        PageCase{"CryptZeroFirstGivesEmptyText", "%%crypt[\"q14\"]|%%crypt[\"q41\"]|%%length[%%crypt[\"q14\"]]|",
                 "||0|"},
        PageCase{"CryptMessage", "%%crypt[1]|", alert("%%crypt[PARAMETER] - PARAMETER must be STRING") + "|"},

        // A FLOAT prints with two decimals and a comma.
        PageCase{"Tofloat",
                 "%%tofloat[\"1,5\"]|%%tofloat[\"1.234,56\"]|%%tofloat[\"abc\"]|%%tofloat[\" -2,25x\"]|"
                 "%%tofloat[\"1e2\"]|%%tofloat[\"\"]|%%tofloat[1.5]|",
                 "1,50|1,23|0,00|-2,25|100,00|0,00|" + alert("%%tofloat[PARAMETER] - PARAMETER must be STRING") + "|"},
        PageCase{"Toint",
                 "%%toint[7.9]|%%toint[-7.9]|%%toint[\"12abc\"]|%%toint[5]|%%toint[\" -3x\"]|%%toint[\"abc\"]|"
                 "%%toint[\"2,7\"]|%%toint[%%strcmp[\"a\",\"a\"]]|%%toint[%%nosuch]|",
                 "7|-7|12|5|-3|0|2|" + alert("%%toint[PARAMETER] - PARAMETER must be STRING/FLOAT") + "|" +
                     alert("%%toint[PARAMETER] - PARAMETER must be STRING/FLOAT") + "|"},

        // Digits 1 to 4 as asked, 5 for any other count.
        PageCase{"Showfloat",
                 "%%showfloat[2.5,1]|%%showfloat[\"2\",3]|%%showfloat[3.14159,2]|%%showfloat[3.14159,0]|"
                 "%%showfloat[3.14159,4]|%%showfloat[2.5,-1]|%%showfloat[2.5,7]|%%showfloat[\"2,5\",1]|"
                 "%%showfloat[-0.25,1]|",
                 "2,5|2,000|3,14|3,14159|3,1416|2,50000|2,50000|2,0|-0,2|"},
        // 2^50 with five decimals is 22 characters: cut to 19.
        PageCase{"ShowfloatCutTo19Bytes", "%%showfloat[\"1125899906842624\",0]|", "1125899906842624,00|"},
        PageCase{"ShowfloatMessages", "%%showfloat[2,1]|%%showfloat[2.5,1.0]|%%showfloat[%%strcmp[\"a\",\"a\"],\"x\"]|",
                 alert("%%showfloat[PARAMETER1,PARAMETER2] - PARAMETER1 must be FLOAT") + "|" +
                     alert("%%showfloat[PARAMETER1,PARAMETER2] - PARAMETER2 must be INTEGER") + "|" +
                     alert("%%showfloat[PARAMETER1,PARAMETER2] - PARAMETER1 must be FLOAT") + "|"},

        // x + x / (100 n): 10 with 2 is 10.05, with 1 is 10.1; n = 0 divides by zero.
        PageCase{"Round",
                 "%%round[10.0,2]|%%round[10.0,1]|%%round[\"10\",2]|%%round[-10.0,1]|%%round[20,1]|"
                 "%%round[10.0,0]|%%round[-10.0,0]|%%round[\"1,5\",1]|",
                 "10,05|10,10|10,05|-10,10|20,20|inf|-inf|1,01|"},
        PageCase{"RoundMessage", "%%round[10.0,2.0]|%%round[\"x\",\"2\"]|",
                 alert("%%round[PARAMETER1,PARAMETER2] - PARAMETER2 must be INTEGER") + "|" +
                     alert("%%round[PARAMETER1,PARAMETER2] - PARAMETER2 must be INTEGER") + "|"},
        PageCase{"IncludeMessage", "%%include[1]|", alert("%%include[PARAMETER] - PARAMETER must be STRING") + "|"}),
    [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

/* %%round with n = 0 and x = 0 is 0 / 0: not a number, and the page goes on. */
TEST(StringBuiltins, RoundOfZeroByZeroIsNotANumber) {
  // Calls the builtin directly with an argument array rather than through a template, so the
  // result's kind and float can be checked.
  t_Value args[3] = {t_Value::Float(0), t_Value::Integer(0), t_Value::NotSet()};
  const t_Value r = base_round(args);
  ASSERT_EQ(r.type, Kind::Float);
  // 0.0 divided by 0 under IEEE float arithmetic is NaN, not an infinity like the nonzero cases
  // above.
  EXPECT_TRUE(std::isnan(r.fval));
  // Only the first and last bytes are checked, since the printed form of a NaN is not fixed here.
  // They show that output goes on around the call.
  EXPECT_EQ(run_template("a%%round[0.0,0]b").page.substr(0, 1), "a");
  EXPECT_EQ(run_template("a%%round[0.0,0]b").page.back(), 'b');
}

/* The file's bytes reach the page unchanged; a missing file gives its message and nothing else. */
TEST(StringBuiltins, Include) {
  // The process id in the name keeps test runs started at the same time from sharing files.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("quarn-include-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // The explicit length 34 keeps the zero byte and "tail". A plain C string would stop at the
  // zero. The %%eval call and the <b> tag show that included bytes are neither run nor escaped.
  // The 20000 'x' bytes go far past the 1999-byte limits of the text builtins.
  const std::string content = std::string("line 1\r\nline \xFC %%eval[1] <b>\n\0tail", 34) + std::string(20000, 'x');
  testfiles::write_file(dir / "part.htm", content);
  testfiles::write_file(dir / "empty.htm", "");
  const std::string part = (dir / "part.htm").string();
  const std::string missing = (dir / "missing.htm").string();

  // The page is the content exactly, with nothing added between "a" and "b".
  EXPECT_EQ(run_template("a%%include[\"" + part + "\"]b").page, "a" + content + "b");
  EXPECT_EQ(run_template("a%%include[\"" + (dir / "empty.htm").string() + "\"]b").page, "ab");
  // The message ends with the full path as given, and nothing from the file reaches the page.
  EXPECT_EQ(run_template("a%%include[\"" + missing + "\"]b").page,
            "a\n<SCRIPT LANGUAGE=\"JavaScript\">\nalert(\"Quarn Runtime Error\\n%%include[PARAMETER] - File not found " +
                missing + "\")\n</SCRIPT>\nb");
  std::filesystem::remove_all(dir);
}

// Mid yields at most len bytes and also stops at a zero byte. "ab\0cd" with 4 gives "ab", not four
// bytes.
TEST(TextUtilities, Mid) {
  const struct {
    std::string src;
    size_t len;
    std::string out;
  } cases[] = {
      {"abcdef", 3, "abc"}, {"abc", 10, "abc"}, {"abc", 0, ""}, {"", 4, ""}, {std::string("ab\0cd", 5), 4, "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(Mid(c.src, c.len), c.out) << c.src << " " << c.len;
}

// Replace changes every occurrence of the first character in place. Replacing with a zero byte
// cuts the text at the first occurrence: "ab.cd.e" becomes "ab". A text without the character, or
// with from equal to to, stays as it was.
TEST(TextUtilities, Replace) {
  const struct {
    std::string buf;
    char from, to;
    std::string out;
  } cases[] = {
      {"3.14", '.', ',', "3,14"},     {"a.b.c", '.', ',', "a,b,c"}, {"abc", 'x', 'y', "abc"},
      {"ab.cd.e", '.', '\0', "ab"},   {"", '.', ',', ""},           {"aaa", 'a', 'a', "aaa"},
  };
  for (const auto& c : cases) {
    std::string b = c.buf;
    Replace(b, c.from, c.to);
    EXPECT_EQ(b, c.out) << c.buf;
  }
}

}  // namespace
