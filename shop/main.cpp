/*
** quarn: the shop program, run by the web server once per request.
*/
#include "cgi/cgi.h"
#include "shop/driver.h"

int main(int argc, char** argv) { return cgi_main(argc, argv, cgiMain); }
