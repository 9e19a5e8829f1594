/*
** Runs the browser helper script and reads its report: one line per
** finding, a keyword and a JSON string.
*/
#include "tests/request/browser.h"

#include <cstdlib>
#include <optional>
#include <sstream>

#include "tests/request/shop_fixture.h"
#include "tests/support/files.h"

namespace shoptest {
namespace {

/* The text of a JSON string literal (as JSON.stringify writes it); nullopt when it is not one. */
std::optional<std::string> json_string(const std::string& literal) {
  // Takes the literal with its enclosing quotes; anything shorter than two characters or not
  // quoted at both ends is refused, so the empty text is only the two-character literal of two
  // quotes.
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return std::nullopt;
  std::string out;
  for (size_t i = 1; i + 1 < literal.size(); ++i) {
    char c = literal[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    // A backslash right before the closing quote leaves an escape without its character, so the
    // literal is refused.
    if (++i + 1 >= literal.size()) return std::nullopt;
    switch (c = literal[i]) {
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'u': {
        // The four hex digits sit at i+1..i+4 and the closing quote must still follow them; for
        // example, a backslash, u and 001b gives the byte 0x1b.
        if (i + 4 + 1 >= literal.size()) return std::nullopt;
        const unsigned long code = std::strtoul(literal.substr(i + 1, 4).c_str(), nullptr, 16);
        i += 4;
        if (code >= 0x80) return std::nullopt; /* JSON.stringify escapes only control characters */
        out.push_back(char(code));
        break;
      }
      default: out.push_back(c); /* \" \\ \/ */
    }
  }
  return out;
}

}  // namespace

BrowserView open_in_browser(const std::string& page) {
  BrowserView view;
  TempDir dir;
  const std::string file = dir.path() + "/page.html";
  testfiles::write_file(file, page);
  // The helper runs with only a fixed PATH and HOME set to the temporary directory.
  const ProcessResult r =
      run_process({"/usr/bin/env", "node", std::string(QUARN_SOURCE_DIR) + "/tests/browser/open-page.mjs", file},
                  {{"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"HOME", dir.path()}}, "");
  if (r.status != 0) {
    view.failure = "the browser helper failed (status " + std::to_string(r.status) +
                   "; scripts/install-deps.sh installs Chromium and playwright-core):\n" + r.output;
    return view;
  }
  std::istringstream lines(r.output);
  // Each report line is a keyword, one blank and a JSON string; lines without a blank, lines whose
  // rest is no string, and unknown keywords are skipped, and a later body line replaces an earlier
  // one.
  for (std::string line; std::getline(lines, line);) {
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    const std::string key = line.substr(0, blank);
    const std::optional<std::string> text = json_string(line.substr(blank + 1));
    if (!text) continue;
    if (key == "dialog") view.dialogs.push_back(*text);
    if (key == "error") view.errors.push_back(*text);
    if (key == "body") {
      view.body = *text;
      view.loaded = true;
    }
  }
  // Only a body line sets loaded, so a helper that exits with status 0 but reports no body still
  // counts as a failure.
  if (!view.loaded) view.failure = "no report from the browser helper:\n" + r.output;
  return view;
}

}  // namespace shoptest
