/*
** The request driver: the body of every request.
*/
#ifndef QUARN_SHOP_DRIVER_H
#define QUARN_SHOP_DRIVER_H

/* Answers the request; the page is the whole outcome.  Returns 0. */
int cgiMain();

/*
** True when the request belongs to a logged-in administrator (a customer
** of group 1): either it carries a successful login (USERNAME, PASSWORD),
** which is then remembered in the session, or its session remembers one.
*/
bool GetAdmin();

#endif
