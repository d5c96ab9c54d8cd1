// The engine log and the non-fatal assertion report.
// log() writes one line to the log destination (stderr by default, or a file); KASSERT reports a failed
// consistency check ("Assert failed: <msg>" to the log, "<file> function:<func> line:<n>" to the error
// log) and execution goes on. Tests can install a sink to capture lines.
#pragma once

#include <functional>
#include <string>

namespace kengine {

enum class LogLevel { Debug = 0, Info = 1, Warn = 2, Error = 3 };

void log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void logAt(LogLevel level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
#define KLOG_DEBUG(...) ::kengine::logAt(::kengine::LogLevel::Debug, __VA_ARGS__)
#define KLOG_WARN(...) ::kengine::logAt(::kengine::LogLevel::Warn, __VA_ARGS__)
#define KLOG_ERROR(...) ::kengine::logAt(::kengine::LogLevel::Error, __VA_ARGS__)

// printf-style text of any length, as the log formats its lines.
std::string formatted(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The platform's error log (stderr, and the log file when one is set).
void errorLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

void assertReport(const char* message, const char* file, const char* function, int line);

// Destination: empty path means stderr. Returns false when the file cannot be opened for appending.
bool setLogFile(const std::string& path);
void setLogLevel(LogLevel minimum);
LogLevel getLogLevel();

// A sink sees every line (after level filtering) in addition to the destination; pass {} to remove.
using LogSink = std::function<void(LogLevel, const std::string&)>;
void setLogSink(LogSink sink);

}  // namespace kengine

#define KASSERT(cond, msg)                                                         \
    do {                                                                           \
        if (!(cond)) ::kengine::assertReport((msg), __FILE__, __func__, __LINE__); \
    } while (0)
