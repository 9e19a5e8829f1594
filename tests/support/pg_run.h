/*
** PostgreSQL for the test suites: whether a test server is at hand, and a
** fresh database on it per test.
**
** The server is the one scripts/with-postgres.sh starts; it passes a libpq
** URI of a superuser connection in QUARN_TEST_PG.  Without that variable
** the PostgreSQL cases skip.
*/
#ifndef QUARN_TESTS_SUPPORT_PG_RUN_H
#define QUARN_TESTS_SUPPORT_PG_RUN_H

#include <string>

namespace testpg {

/* The environment variable that holds the test server's URI. */
inline constexpr const char* kUriVariable = "QUARN_TEST_PG";

/* True when QUARN_TEST_PG names a server. */
bool pg_available();

/* The URI of QUARN_TEST_PG with its database name replaced by name. */
std::string pg_uri_for(const std::string& name);

/*
** Creates a database whose name is unique to this process and call (so
** parallel test processes never meet), installs the shop dialect's
** functions in it (pg_support_sql) and returns its URI, with
** the credentials of QUARN_TEST_PG.  Throws std::runtime_error with the
** reason when that fails.
*/
std::string pg_create_database();

}  // namespace testpg

#endif
