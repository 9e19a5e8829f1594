/*
** The shop's own tables, as quarn-admin init creates them.
*/
#ifndef QUARN_DB_SCHEMA_H
#define QUARN_DB_SCHEMA_H

#include <vector>

struct TableDefinition {
  const char* name;
  const char* create; /* CREATE TABLE statement in the shop dialect */
};

/* Every table the program's own statements name. */
const std::vector<TableDefinition>& shop_tables();

/*
** Indexes for the program's own lookups ("CREATE INDEX IF NOT EXISTS", so
** running them again changes nothing).
*/
const std::vector<const char*>& shop_indexes();

#endif
