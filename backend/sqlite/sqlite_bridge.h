#pragma once
// The SQLite handle and pool are still in services/ here; this names them inside
// ringshot::backend until they move down beside the SQLite forms.
#include "services/sqlite_db.h"
#include "services/sqlite_pool.h"

namespace ringshot::backend {
using ::ringshot::services::SqliteDb;
using ::ringshot::services::SqlitePool;
using ::ringshot::services::SqlitePoolOptions;
}  // namespace ringshot::backend
