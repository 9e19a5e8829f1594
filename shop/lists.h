/*
** Handing the shop's list operations to the interpreter.
*/
#ifndef QUARN_SHOP_LISTS_H
#define QUARN_SHOP_LISTS_H

/* Makes %%PRODUCTLIST, %%CATALOGLIST and %%BASKETLIST run against the shop's tables. */
void install_shop_lists();

#endif
