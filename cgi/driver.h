/*
** The request driver: the body of every request.
*/
#ifndef QUARN_CGI_DRIVER_H
#define QUARN_CGI_DRIVER_H

/* Answers the request; the page is the whole outcome.  Returns 0. */
int cgiMain();

#endif
