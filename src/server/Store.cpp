#include "server/Store.h"

#include <cstdlib>

#include "server/Schema.h"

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

int Store::schemaVersion() {
    int v = 0;
    transactReadOnly([&](SqlSession& s) {
        v = schemaVersionOf(s);
        return false;
    });
    return v;
}

}  // namespace kserver
