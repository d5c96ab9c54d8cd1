// Opening a store by its options: the one place that knows both kinds of store, so the rest of the
// server sees only the Store interface.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "server/Store.h"

namespace kserver {

struct StoreOptions {
    std::string dataDir;  // SQLite: the directory of "kestrun-server.db"
    std::string dbUrl;    // non-empty: a postgresql:// connection URI
    int pool = 8;         // PostgreSQL connections
    // Optional: a line for each change the schema migration made to existing rows.
    std::function<void(const std::string&)> log;
};

// Opens the store the options name and creates or migrates its schema; null with a reason otherwise.
std::unique_ptr<Store> openStore(const StoreOptions& options, std::string* why);
bool isPostgresUrl(const std::string& url);

}  // namespace kserver
