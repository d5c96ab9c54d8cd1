/*
 * Picks PostgreSQL when a URL is given, else a SQLite file, and returns the store only once its
 * schema is migrated.
 */
#include "server/StoreFactory.h"

#include "server/PgStore.h"
#include "server/Schema.h"
#include "server/SqliteStore.h"

namespace kserver {

bool isPostgresUrl(const std::string& url) {
    // Searching back from position 0 can match only there, so this tests the prefix.
    return url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0;
}

std::unique_ptr<Store> openStore(const StoreOptions& o, std::string* why) {
    std::unique_ptr<Store> store;
    if (!o.dbUrl.empty()) {
        // The comma sets the reason first, then yields the null to return.
        if (!isPostgresUrl(o.dbUrl)) return *why = "--db takes a postgresql:// URI", nullptr;
        auto pg = std::make_unique<PgStore>();
        if (!pg->open(o.dbUrl, o.pool, why)) return nullptr;
        store = std::move(pg);
    } else {
        std::string dir = o.dataDir;
        // An empty dir stays empty, which keeps the path relative; "data" becomes "data/".
        if (!dir.empty() && dir.back() != '/') dir += '/';
        auto lite = std::make_unique<SqliteStore>();
        if (!lite->open(dir + "kestrun-server.db", why)) return nullptr;
        store = std::move(lite);
    }
    try {
        if (!migrateSchema(*store, why, o.log)) return nullptr;
    } catch (const StoreError& e) {
        *why = std::string("cannot set up the schema: ") + e.what();
        return nullptr;
    }
    return store;
}

}  // namespace kserver
