/* PLACEHOLDER: not built yet. */
#include "shop/shop.h"

int DBListSelect(const std::string& , int32_t ) { return 0; }
int DBListNext() { return 0; }
int DBCatalogSelect(const t_Value& , const t_Value& ) { return 0; }
int DBCatalogNext() { return 0; }
t_Value product_lookup(const t_Value* ) { return t_Value::NotSet(); }
t_Value catalog_lookup(const t_Value* ) { return t_Value::NotSet(); }
t_Value base_productnext(const t_Value* ) { return t_Value::NotSet(); }
t_Value base_productprev(const t_Value* ) { return t_Value::NotSet(); }
t_Value base_catalognext(const t_Value* ) { return t_Value::NotSet(); }
t_Value base_catalogprev(const t_Value* ) { return t_Value::NotSet(); }
t_Value base_productlink(const t_Value* ) { return t_Value::NotSet(); }
t_Value base_cataloglink(const t_Value* ) { return t_Value::NotSet(); }
