/*
** What a PostgreSQL shop database needs beyond its tables: the functions
** of the shop dialect that PostgreSQL lacks (NUM).  quarn-admin init runs
** this once when it sets up a shop; requests never do (DDL at every
** request would cost every request).
*/
#ifndef QUARN_DB_PG_PG_SCHEMA_H
#define QUARN_DB_PG_PG_SCHEMA_H

/*
** One statement (a DO block) that creates or replaces the functions; fit
** for Backend::execute, whose dialect translation leaves it unchanged.
** Running it again is harmless.
*/
const char* pg_support_sql();

#endif
