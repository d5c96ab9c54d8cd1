// The tables of the server, the same in both stores, with a schema version. migrate() brings a
// database of any older version (or an empty one) to the current version at start-up, inside one
// transaction; several instances starting at once over one PostgreSQL database take turns.
#pragma once

#include <functional>

#include "server/Store.h"

namespace kserver {

constexpr int kSchemaVersion = 6;

// The version the database holds now (0: empty). Throws StoreError.
int schemaVersionOf(SqlSession& s);
// Creates or migrates the schema; false with a reason when the database is newer than this program.
// log (optional) receives one line per change to existing rows, once the migration is committed.
bool migrateSchema(Store& store, std::string* why, const std::function<void(const std::string&)>& log = {});

}  // namespace kserver
