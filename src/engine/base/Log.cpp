#include "engine/base/Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace kengine {
namespace {

struct LogState {
    std::mutex mutex;  // the HTTP worker may log too
    FILE* file = nullptr;
    LogLevel level = LogLevel::Info;
    LogSink sink;
};

LogState& state() {
    static LogState s;
    return s;
}

std::string vformatted(const char* fmt, va_list ap) {
    char stackBuf[1024];
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(stackBuf, sizeof stackBuf, fmt, copy);
    va_end(copy);
    std::string line;
    if (n < 0) {
        line = fmt;
    } else if (static_cast<size_t>(n) < sizeof stackBuf) {
        line.assign(stackBuf, static_cast<size_t>(n));
    } else {
        line.resize(static_cast<size_t>(n) + 1);
        vsnprintf(&line[0], line.size(), fmt, ap);
        line.resize(static_cast<size_t>(n));
    }
    return line;
}

void emit(LogLevel level, bool toErrorLog, const char* fmt, va_list ap) {
    LogState& s = state();
    if (level < s.level && !toErrorLog) return;
    std::string line = vformatted(fmt, ap);
    std::lock_guard<std::mutex> lock(s.mutex);
    FILE* out = s.file ? s.file : stderr;
    fprintf(out, "%s\n", line.c_str());
    fflush(out);
    if (toErrorLog && s.file) {
        fprintf(stderr, "%s\n", line.c_str());
    }
    if (s.sink) s.sink(level, line);
}

}  // namespace

std::string formatted(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = vformatted(fmt, ap);
    va_end(ap);
    return text;
}

void log(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    emit(LogLevel::Info, false, fmt, ap);
    va_end(ap);
}

void logAt(LogLevel level, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    emit(level, false, fmt, ap);
    va_end(ap);
}

void errorLog(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    emit(LogLevel::Error, true, fmt, ap);
    va_end(ap);
}

void assertReport(const char* message, const char* file, const char* function, int line) {
    log("Assert failed: %s", message ? message : "");
    errorLog("%s function:%s line:%d", file, function, line);
}

bool setLogFile(const std::string& path) {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.file) {
        fclose(s.file);
        s.file = nullptr;
    }
    if (path.empty()) return true;
    s.file = fopen(path.c_str(), "a");
    return s.file != nullptr;
}

void setLogLevel(LogLevel minimum) { state().level = minimum; }
LogLevel getLogLevel() { return state().level; }

void setLogSink(LogSink sink) {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sink = std::move(sink);
}

}  // namespace kengine
