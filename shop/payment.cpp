/* PLACEHOLDER: not built yet. */
#include "shop/shop.h"

t_Value base_paymentlist(const t_Value* ) { return t_Value::NotSet(); }
t_Value base_paymentend(const t_Value* ) { return t_Value::NotSet(); }
t_Value payment_lookup(const t_Value* ) { return t_Value::NotSet(); }
t_Value base_payorder(const t_Value* ) { return t_Value::NotSet(); }
