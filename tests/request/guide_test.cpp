/*
** The template author's guide, docs/templates.md, run as it is written.
**
** Every ```qnl block of the guide is an example: a template, followed by a
** ```output block with the exact page it gives.  Each example runs as a
** real request through the real quarn program against the sample shop of
** ShopData, on SQLite and on PostgreSQL, and the page must match byte for
** byte.  The markup (described for authors at the end of the guide):
**
**   <!-- example: fields CATEGORY=BOOKS&QNSI=2; login anna -->  optional
**   ```text notes.txt     a file placed in the template root    optional
**   ```qnl                the template of the page (page.htm; ```qnl NAME
**                         names it)
**   ```output             the page after the HTTP header
**   ```error.qnl          the compiler's messages               optional
**
** The blocks of one example follow each other with only blank lines
** between them.  Without an error.qnl block the template must compile
** without any message.  Annotations, separated by ";":
**   fields N=V&N=V   the request's form fields (%XY escapes allowed)
**   login NAME       the session belongs to the customer NAME
**   env N=V          one more environment variable (a setting) of the request
**   no session       the request carries no session (a first visit)
**   then             runs in the shop and session of the example before it
**
** Every request but a first visit carries the session kSession, made
** before the chain's first example.  The guide is UTF-8 while templates
** and pages are ISO 8859-1: template text is converted to Latin-1 on its
** way in and the page back to UTF-8.  The template root's path is written
** as kShownRoot in the page before it is compared.
**
** A chain of examples (an example and the "then" examples after it) is a
** test of its own, once per backend, named after the guide's heading and
** line; each check names the example's line.  A further test makes sure
** the guide holds examples and names every builtin the program registers.
*/
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/latin1.h"
#include "tests/request/shop_data.h"
#include "tests/support/files.h"

namespace shoptest {
namespace {

const std::string kGuide = std::string(QUARN_SOURCE_DIR) + "/docs/templates.md";
const std::string kRegistry = std::string(QUARN_SOURCE_DIR) + "/shop/registry.cpp";

constexpr const char* kSession = "1234567890123456789";
constexpr const char* kDefaultPage = "page.htm";
constexpr const char* kShownRoot = "/srv/quarn/templates";

/* A file of an example: its name below the template root and its text (UTF-8). */
struct File {
  std::string name;
  std::string text;
};

struct Example {
  int line = 0;                 /* of the page's ```qnl fence */
  std::string heading;          /* the guide heading it stands under */
  Fields fields;                /* form fields of the request */
  Fields env;                   /* extra environment */
  std::string login;            /* customer of the session ("" = none) */
  bool session = true;          /* the request carries kSession */
  bool then = false;            /* continues the chain before */
  std::vector<File> files;      /* placed before the request; the last is the page */
  std::string output;           /* expected page (UTF-8) */
  bool has_errors = false;      /* an error.qnl block follows */
  std::string errors;           /* its text */
};

struct Guide {
  std::vector<std::vector<Example>> chains;
  std::vector<std::string> problems; /* markup mistakes, with their lines */
  bool readable = false;
};

/* %XY escapes of a field annotation decoded. */
std::string percent_decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit((unsigned char)s[i + 1]) &&
        std::isxdigit((unsigned char)s[i + 2])) {
      out.push_back(char(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::string trim(std::string_view s) {
  while (!s.empty() && std::isspace((unsigned char)s.front())) s.remove_prefix(1);
  while (!s.empty() && std::isspace((unsigned char)s.back())) s.remove_suffix(1);
  return std::string(s);
}

/* N=V pairs separated by sep. */
Fields pairs(std::string_view text, char sep) {
  Fields out;
  std::stringstream in{std::string(text)};
  std::string part;
  while (std::getline(in, part, sep)) {
    const size_t eq = part.find('=');
    if (eq == std::string::npos) continue;
    out.emplace_back(percent_decode(part.substr(0, eq)), percent_decode(part.substr(eq + 1)));
  }
  return out;
}

/* Reads one annotation into the example; an unknown item is a problem of the guide. */
void annotate(Example& e, std::string_view text, int line, std::vector<std::string>& problems) {
  std::stringstream in{std::string(text)};
  std::string item;
  while (std::getline(in, item, ';')) {
    item = trim(item);
    if (item.empty()) continue;
    const size_t blank = item.find(' ');
    const std::string key = item.substr(0, blank);
    const std::string rest = blank == std::string::npos ? "" : trim(item.substr(blank + 1));
    if (key == "fields") {
      for (auto& f : pairs(rest, '&')) e.fields.push_back(f);
    } else if (key == "env") {
      for (auto& f : pairs(rest, '&')) e.env.push_back(f);
    } else if (key == "login") {
      e.login = rest;
    } else if (item == "no session") {
      e.session = false;
    } else if (item == "then") {
      e.then = true;
    } else {
      problems.push_back("line " + std::to_string(line) + ": unknown annotation \"" + item + "\"");
    }
  }
}

/* A fenced block of the guide. */
struct Block {
  int line;             /* of the opening fence */
  std::string info;     /* the text after ``` */
  std::string text;     /* its lines, each with its line end */
  int end_line;         /* of the closing fence */
};

Guide read_guide() {
  Guide g;
  std::string text;
  if (!testfiles::read_file(kGuide, text)) return g;
  g.readable = true;

  std::vector<std::string> lines;
  {
    std::stringstream in(text);
    std::string l;
    while (std::getline(in, l)) lines.push_back(l);
  }

  /* The blocks, the annotations and the headings by line. */
  std::vector<Block> blocks;
  std::vector<std::pair<int, std::string>> annotations; /* line, text */
  std::vector<std::pair<int, std::string>> headings;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    const int number = int(i) + 1;
    if (l.rfind("```", 0) == 0) {
      Block b{number, trim(l.substr(3)), "", 0};
      size_t j = i + 1;
      while (j < lines.size() && lines[j].rfind("```", 0) != 0) b.text += lines[j++] + "\n";
      if (j == lines.size()) {
        g.problems.push_back("line " + std::to_string(number) + ": fence never closed");
        break;
      }
      b.end_line = int(j) + 1;
      blocks.push_back(b);
      i = j;
    } else if (l.rfind("<!-- example:", 0) == 0) {
      const size_t end = l.find("-->");
      if (end == std::string::npos)
        g.problems.push_back("line " + std::to_string(number) + ": annotation without -->");
      else
        annotations.emplace_back(number, l.substr(13, end - 13));
    } else if (l.rfind("#", 0) == 0) {
      headings.emplace_back(number, trim(l.substr(l.find_first_not_of('#'))));
    }
  }

  /* Only blank lines between two lines of the guide. */
  auto adjacent = [&](int after, int before) {
    for (int n = after + 1; n < before; ++n)
      if (!trim(lines[size_t(n - 1)]).empty()) return false;
    return true;
  };
  auto heading_of = [&](int line) {
    std::string h;
    for (const auto& [n, t] : headings)
      if (n < line) h = t;
    return h;
  };
  auto word = [](const std::string& info, int i) {
    std::stringstream in(info);
    std::string w;
    for (int k = 0; k <= i; ++k)
      if (!(in >> w)) return std::string();
    return w;
  };

  size_t next_annotation = 0;
  for (size_t b = 0; b < blocks.size(); ++b) {
    const std::string lang = word(blocks[b].info, 0);
    if (lang == "output" || lang == "error.qnl") {
      g.problems.push_back("line " + std::to_string(blocks[b].line) + ": ```" + lang + " without an example");
      continue;
    }
    auto is_file = [&](size_t k) {
      const std::string l = word(blocks[k].info, 0);
      return l == "qnl" || (l == "text" && !word(blocks[k].info, 1).empty());
    };
    if (!is_file(b)) continue;

    /* An example: file blocks, the page's qnl block, output, maybe error.qnl. */
    Example e;
    const int first = blocks[b].line;
    while (next_annotation < annotations.size() && annotations[next_annotation].first < first) {
      const auto& [n, t] = annotations[next_annotation++];
      if (!adjacent(n, first)) {
        g.problems.push_back("line " + std::to_string(n) + ": annotation not directly before an example");
        continue;
      }
      annotate(e, t, n, g.problems);
    }
    auto follows = [&](size_t k) { return k + 1 < blocks.size() && adjacent(blocks[k].end_line, blocks[k + 1].line); };
    size_t k = b;
    for (;;) {
      std::string name = word(blocks[k].info, 1);
      e.files.push_back({name.empty() ? kDefaultPage : name, blocks[k].text});
      e.line = blocks[k].line;
      if (!follows(k) || !is_file(k + 1)) break;
      ++k;
    }
    if (word(blocks[k].info, 0) != "qnl" || !follows(k) || word(blocks[k + 1].info, 0) != "output") {
      g.problems.push_back("line " + std::to_string(first) +
                           ": an example needs its ```qnl page block followed directly by an ```output block");
      b = k;
      continue;
    }
    ++k;
    e.output = blocks[k].text;
    if (follows(k) && word(blocks[k + 1].info, 0) == "error.qnl") {
      e.has_errors = true;
      e.errors = blocks[k + 1].text;
      ++k;
    }
    e.heading = heading_of(first);
    if (e.then && !g.chains.empty())
      g.chains.back().push_back(std::move(e));
    else
      g.chains.push_back({std::move(e)});
    b = k;
  }
  for (; next_annotation < annotations.size(); ++next_annotation)
    g.problems.push_back("line " + std::to_string(annotations[next_annotation].first) +
                         ": annotation not directly before an example");
  return g;
}

const Guide& guide() {
  static const Guide g = read_guide();
  return g;
}

/*
** The text with the blanks at the end of each line, and the line ends at its
** end, removed: every message in error.qnl ends with a blank and the file
** with none, which a guide cannot show.
*/
std::string without_trailing_blanks(const std::string& text) {
  std::string out;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

/* Every occurrence of from replaced by to. */
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class GuideExamples : public ShopData {
 public:
  GuideExamples(const std::vector<Example>* chain, BackendKind kind) : chain_(chain) { chosen_backend_ = kind; }

  void TestBody() override {
    add_session(kSession, std::time(nullptr));
    for (const Example& e : *chain_) {
      SCOPED_TRACE(kGuide + ":" + std::to_string(e.line) + " (" + e.heading + ")");
      run_example(e);
    }
  }

 private:
  void run_example(const Example& e) {
    if (!e.login.empty()) log_in(kSession, e.login);
    for (const File& f : e.files) put_template(f.name, db::utf8_to_latin1(f.text));
    Fields fields = {{"HTML", e.files.back().name}};
    if (e.session) fields.emplace_back("ID", kSession);
    for (const auto& [name, value] : e.fields) fields.emplace_back(name, db::utf8_to_latin1(value));
    CgiRequest r = CgiRequest::post("application/x-www-form-urlencoded", form_encode(fields));
    r.set("TZ", "UTC");
    for (const auto& [name, value] : e.env) r.set(name, value);
    const CgiResult res = run(r);
    ASSERT_EQ(res.status, 0) << res.err;
    ASSERT_EQ(res.out.substr(0, kHeader.size()), kHeader) << res.out;
    const std::string page =
        replace_all(db::latin1_to_utf8(res.out.substr(kHeader.size())), template_root(), kShownRoot);
    EXPECT_EQ(page, e.output) << "the page as it came:\n```output\n" << page << "```";

    const std::optional<std::string> errors = res.file("error.qnl");
    if (e.has_errors)
      EXPECT_EQ(without_trailing_blanks(errors.value_or("(no error.qnl)")), without_trailing_blanks(e.errors))
          << "error.qnl as it came:\n```error.qnl\n" << errors.value_or("") << "```";
    else
      EXPECT_FALSE(errors.has_value()) << "the compiler reported:\n" << errors.value_or("");
  }

  const std::vector<Example>* chain_;
};

/* A heading as part of a test name: letters and digits, "_" for the rest. */
std::string name_part(const std::string& heading) {
  std::string out;
  for (const char c : heading) {
    if (std::isalnum((unsigned char)c))
      out.push_back(c);
    else if (!out.empty() && out.back() != '_')
      out.push_back('_');
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out.empty() ? "Guide" : out;
}

/* One test per chain and backend, registered before the tests run. */
const bool registered = [] {
  for (const std::vector<Example>& chain : guide().chains) {
    for (const BackendKind kind : {BackendKind::SQLite, BackendKind::PostgreSQL}) {
      const std::string name = name_part(chain.front().heading) + "_line" + std::to_string(chain.front().line) +
                               (kind == BackendKind::SQLite ? "/SQLite" : "/PostgreSQL");
      ::testing::RegisterTest("GuideExamples", name.c_str(), nullptr, nullptr, kGuide.c_str(), chain.front().line,
                              [&chain, kind]() -> ShopData* { return new GuideExamples(&chain, kind); });
    }
  }
  return true;
}();

/*
** The template spelling of a registered builtin, by the grammar's naming:
** %%name calls base_name, %%[T].method calls table_method, %%[T].[COLUMN]
** table_lookup, %%PRODUCT.[COLUMN] product_lookup (and so on).
*/
std::string template_spelling(const std::string& builtin) {
  if (builtin == "table_lookup") return "].[";
  if (builtin.rfind("base_", 0) == 0) return "%%" + builtin.substr(5);
  if (builtin.rfind("table_", 0) == 0) return "]." + builtin.substr(6);
  const size_t lookup = builtin.rfind("_lookup");
  if (lookup != std::string::npos && lookup + 7 == builtin.size()) {
    std::string family = builtin.substr(0, lookup);
    for (char& c : family) c = char(std::toupper((unsigned char)c));
    return "%%" + family + ".[";
  }
  return builtin;
}

bool is_word_char(char c) { return std::isalnum((unsigned char)c) || c == '_'; }

/*
** True when spelling occurs in text (letter case ignored); a spelling that
** ends in a name must not go on with a letter, digit or "_" there
** (%%date is not mentioned by %%dates).
*/
bool mentions(const std::string& text, const std::string& spelling) {
  std::string lower_text = text, lower_spelling = spelling;
  for (char& c : lower_text) c = char(std::tolower((unsigned char)c));
  for (char& c : lower_spelling) c = char(std::tolower((unsigned char)c));
  const bool name_end = !lower_spelling.empty() && is_word_char(lower_spelling.back());
  for (size_t at = lower_text.find(lower_spelling); at != std::string::npos;
       at = lower_text.find(lower_spelling, at + 1)) {
    const size_t after = at + lower_spelling.size();
    if (!name_end || after >= lower_text.size() || !is_word_char(lower_text[after])) return true;
  }
  return false;
}

TEST(GuideTest, HasWellFormedExamplesAndNamesEveryBuiltin) {
  const Guide& g = guide();
  ASSERT_TRUE(g.readable) << "cannot read " << kGuide;
  for (const std::string& p : g.problems) ADD_FAILURE() << kGuide << ": " << p;
  EXPECT_FALSE(g.chains.empty()) << kGuide << " holds no example";

  std::string registry, text;
  ASSERT_TRUE(testfiles::read_file(kRegistry, registry)) << "cannot read " << kRegistry;
  ASSERT_TRUE(testfiles::read_file(kGuide, text));
  const std::regex entry(R"re(\{"([a-z_]+)", ([a-z_]+), Data::[A-Za-z]+\},)re");
  int names = 0;
  for (std::sregex_iterator it(registry.begin(), registry.end(), entry), end; it != end; ++it) {
    ++names;
    const std::string builtin = (*it)[1];
    EXPECT_TRUE(mentions(text, template_spelling(builtin)))
        << "the guide never mentions " << template_spelling(builtin) << " (builtin " << builtin << ")";
  }
  EXPECT_GT(names, 0) << "no builtin found in " << kRegistry;
}

}  // namespace
}  // namespace shoptest
