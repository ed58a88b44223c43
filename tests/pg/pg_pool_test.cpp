// Connection strings get a bounded connect wait unless they name their own.
#include "server/pg/pg_pool.h"

#include <gtest/gtest.h>

namespace ringshot::server::pg {
namespace {

// Passes both spellings of a connection string through WithConnectTimeout, compares each whole
// result, then checks that IsPostgresUrl tells the scheme apart.
TEST(PgPool, ConnectionStringsGetABoundedConnectWait) {
  struct Case {
    const char* given;
    const char* expected;
  };
  for (const Case& c : {
           // A bare URL gets its first parameter after "?", one with a query gets "&", and the
           // keyword form gets a space.
           Case{"postgresql://u@h:5432/db", "postgresql://u@h:5432/db?connect_timeout=10"},
           Case{"postgres://h/db?sslmode=require",
                "postgres://h/db?sslmode=require&connect_timeout=10"},
           Case{"host=h dbname=db", "host=h dbname=db connect_timeout=10"},
           Case{"postgresql://h/db?connect_timeout=2", "postgresql://h/db?connect_timeout=2"},
       }) {
    EXPECT_EQ(WithConnectTimeout(c.given), c.expected) << c.given;
  }
  EXPECT_TRUE(IsPostgresUrl("postgresql://h/db"));
  EXPECT_FALSE(IsPostgresUrl("sqlite:/tmp/world"));
}

}  // namespace
}  // namespace ringshot::server::pg
