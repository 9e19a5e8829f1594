/* PLACEHOLDER: not built yet. */
#include "shop/shop.h"

t_Value base_price(const t_Value* ) { return t_Value::NotSet(); }
t_Value base_vat(const t_Value* ) { return t_Value::NotSet(); }
t_Value base_discount(const t_Value* ) { return t_Value::NotSet(); }
t_Value base_currency(const t_Value* ) { return t_Value::NotSet(); }
