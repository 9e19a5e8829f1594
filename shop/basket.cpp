/* PLACEHOLDER: not built yet. */
#include "shop/shop.h"

int DBBasketSelect(const t_Value& ) { return 0; }
int DBBasketNext() { return 0; }
t_Value basket_lookup(const t_Value* ) { return t_Value::NotSet(); }
t_Value base_basketnext(const t_Value* ) { return t_Value::NotSet(); }
t_Value base_basketprev(const t_Value* ) { return t_Value::NotSet(); }
t_Value base_tobasket(const t_Value* ) { return t_Value::NotSet(); }
t_Value base_tobasketwindow(const t_Value* ) { return t_Value::NotSet(); }
t_Value base_basketinsert(const t_Value* ) { return t_Value::NotSet(); }
t_Value base_basketupdate(const t_Value* ) { return t_Value::NotSet(); }
t_Value base_basketdelete(const t_Value* ) { return t_Value::NotSet(); }
t_Value base_evailable(const t_Value* ) { return t_Value::NotSet(); }
t_Value base_basketsum(const t_Value* ) { return t_Value::NotSet(); }
t_Value base_basketrowsum(const t_Value* ) { return t_Value::NotSet(); }
t_Value base_basketrowvat(const t_Value* ) { return t_Value::NotSet(); }
t_Value base_basketvat(const t_Value* ) { return t_Value::NotSet(); }
