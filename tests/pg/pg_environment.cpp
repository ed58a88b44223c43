#include "tests/pg/pg_environment.h"

// libpq 15 with libpqxx 6.4 leaves one result unfreed when the server cuts a connection (the
// cut-connection test does that on purpose); the allocation is the library's, never ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:PQmakeEmptyPGresult\n"; }
