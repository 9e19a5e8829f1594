/*
** The request driver.
**
** For now a request runs one template from the working directory: the one
** named by the form field HTML, or door.htm.  Settings, the database
** connection, sessions and the administration gate join this path with the
** database layer.
*/
#include "cgi/driver.h"

#include <string>

#include "cgi/cgi.h"
#include "vm/loader.h"

namespace {

/* The template the request names; door.htm when none, or when it tries to leave the root. */
std::string template_name() {
  std::string name;
  const int r = cgiFormString("HTML", &name, 201);
  if (r == FORM_NOT_FOUND || name.empty() || name.find("../") != std::string::npos) return "door.htm";
  return name;
}

}  // namespace

int cgiMain() {
  cgiHeaderContentType("text/html");
  QNLMain(template_name());
  return 0;
}
