// Shared pieces of the fuzz targets: each target is one LLVMFuzzerTestOneInput over the project's own
// reader, built either against libFuzzer (make fuzz) or against ReplayMain.cpp, which feeds it every
// file of its corpus folders in the ordinary test run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/base/Log.h"

namespace fuzzsupport {

// Log lines cost more than the readers: only errors are written while fuzzing.
inline void quietLog() {
    static bool done = [] {
        kengine::setLogLevel(kengine::LogLevel::Error);
        return true;
    }();
    (void)done;
}

inline std::string text(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace fuzzsupport

// A failed invariant a target checks itself (not a sanitizer finding): abort so either driver reports.
#define FUZZ_CHECK(cond)                                                                   \
    do {                                                                                   \
        if (!(cond)) {                                                                     \
            fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
            abort();                                                                       \
        }                                                                                  \
    } while (0)
