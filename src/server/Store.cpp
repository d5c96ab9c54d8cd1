#include "server/Store.h"

#include "server/PgStore.h"
#include "server/Schema.h"
#include "server/SqliteStore.h"

namespace kserver {

int SqlValue::asInt() const {
    switch (type) {
        case Int:
            return static_cast<int>(i);
        case Real:
            return static_cast<int>(d);
        case Text:
            return atoi(s.c_str());
        default:
            return 0;
    }
}

double SqlValue::asReal() const {
    switch (type) {
        case Int:
            return static_cast<double>(i);
        case Real:
            return d;
        case Text:
            return strtod(s.c_str(), nullptr);
        default:
            return 0;
    }
}

bool Store::healthy(std::string* why) {
    try {
        transact([](SqlSession& s) { return s.query("SELECT 1").size() == 1; });
        return true;
    } catch (const StoreError& e) {
        *why = e.what();
        return false;
    }
}

int Store::schemaVersion() {
    int v = 0;
    try {
        transact([&](SqlSession& s) {
            v = schemaVersionOf(s);
            return false;
        });
    } catch (const StoreError&) {
        return 0;
    }
    return v;
}

bool isPostgresUrl(const std::string& url) {
    return url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0;
}

std::unique_ptr<Store> openStore(const StoreOptions& o, std::string* why) {
    std::unique_ptr<Store> store;
    if (!o.dbUrl.empty()) {
        if (!isPostgresUrl(o.dbUrl)) return *why = "--db takes a postgresql:// URI", nullptr;
        auto pg = std::make_unique<PgStore>();
        if (!pg->open(o.dbUrl, o.pool, why)) return nullptr;
        store = std::move(pg);
    } else {
        std::string dir = o.dataDir;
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
