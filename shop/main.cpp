/*
** quarn: the shop program, run by the web server once per request (CGI),
** or started once to serve many (FastCGI: standard input is a listening
** socket).
*/
#include "cgi/cgi.h"
#include "cgi/fastcgi.h"
#include "shop/driver.h"

int main(int argc, char** argv) {
  if (fastcgi_listening()) return fastcgi_main(argc, argv, cgiMain);
  return cgi_main(argc, argv, cgiMain);
}
