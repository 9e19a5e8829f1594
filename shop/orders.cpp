/* PLACEHOLDER: not built yet. */
#include "shop/shop.h"

t_Value base_basketorder(const t_Value* ) { return t_Value::NotSet(); }
t_Value base_ordersum(const t_Value* ) { return t_Value::NotSet(); }
t_Value base_ordervat(const t_Value* ) { return t_Value::NotSet(); }
t_Value base_orderrowsum(const t_Value* ) { return t_Value::NotSet(); }
t_Value base_orderrowvat(const t_Value* ) { return t_Value::NotSet(); }
