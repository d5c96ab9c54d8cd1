// The key-value settings store: typed values kept in "settings.json" in the writable directory.
// Values live in memory; flush() writes the whole file atomically (temp file, fsync, rename), so a crash
// mid-write keeps the previous file. A missing or unreadable file starts empty and is logged.
#pragma once

#include <json/json.h>

#include <string>

namespace kengine {

class UserDefault {
public:
    static UserDefault& getInstance();

    // Reads the file "<dir>/settings.json" (dir ends with '/'); values set before are discarded.
    void loadFrom(const std::string& dir);
    // The same from text in memory (name is what the log line calls it); false, and an empty store,
    // when it is not a JSON object.
    bool loadFromString(const std::string& text, const std::string& name);
    const std::string& getFilePath() const { return m_path; }

    bool getBoolForKey(const char* key, bool defaultValue = false) const;
    int getIntegerForKey(const char* key, int defaultValue = 0) const;
    float getFloatForKey(const char* key, float defaultValue = 0.0f) const;
    double getDoubleForKey(const char* key, double defaultValue = 0.0) const;
    std::string getStringForKey(const char* key, const std::string& defaultValue = "") const;
    bool hasKey(const char* key) const { return m_values.isMember(key); }

    void setBoolForKey(const char* key, bool value);
    void setIntegerForKey(const char* key, int value);
    void setFloatForKey(const char* key, float value);
    void setDoubleForKey(const char* key, double value);
    void setStringForKey(const char* key, const std::string& value);
    void removeKey(const char* key);

    // Writes pending changes; returns false (and logs) when the file cannot be written.
    bool flush();
    bool isDirty() const { return m_dirty; }

    // Forget everything in memory (tests).
    void reset();

private:
    Json::Value m_values{Json::objectValue};
    std::string m_path;
    bool m_dirty = false;
};

}  // namespace kengine
