/* PLACEHOLDER: not built yet. */
#include "shop/shop.h"

t_Value base_login(const t_Value* ) { return t_Value::NotSet(); }
