/*
** A saved page looked at in a real browser: Debian's Chromium, headless,
** driven by tests/browser/open-page.mjs (playwright-core, which
** scripts/install-deps.sh installs with the browser).  What the page's
** bytes mean to a browser (where a script ends, what text a visitor
** sees) is decided there, not by reading the bytes.
*/
#ifndef QUARN_TESTS_REQUEST_BROWSER_H
#define QUARN_TESTS_REQUEST_BROWSER_H

#include <string>
#include <vector>

namespace shoptest {

/* What a visitor meets on a page. */
struct BrowserView {
  bool loaded = false;              /* false: the browser could not be run (failure says why) */
  std::string failure;
  std::vector<std::string> dialogs; /* the message of every alert, in order */
  std::string body;                 /* the body's text as the browser renders it */
  std::vector<std::string> errors;  /* script errors */
};

/*
** Loads page (HTML as the shop writes it, without the CGI header) from a
** file in a browser; alerts are accepted as they come.  The texts come
** back as UTF-8; pages of plain ASCII read back unchanged.
*/
BrowserView open_in_browser(const std::string& page);

}  // namespace shoptest

#endif
