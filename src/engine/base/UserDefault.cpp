#include "engine/base/UserDefault.h"

#include <cfloat>
#include <cmath>
#include <memory>

#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"

namespace kengine {

namespace {

// Settings are one object of scalars. A document nested deeper than this is not one, and is refused
// before the recursive JSON reader spends its stack (and, past its own limit, throws) on it.
constexpr int kMaxSettingsNesting = 32;

bool nestedDeeperThan(const std::string& text, int limit) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

}  // namespace

UserDefault& UserDefault::getInstance() {
    static UserDefault instance;
    return instance;
}

void UserDefault::reset() {
    m_values = Json::Value(Json::objectValue);
    m_dirty = false;
}

void UserDefault::loadFrom(const std::string& dir) {
    reset();
    m_path = dir + "settings.json";
    FileUtils& fu = FileUtils::getInstance();
    if (!fu.isFileExist(m_path)) return;
    loadFromString(fu.getStringFromFile(m_path), m_path);
}

bool UserDefault::loadFromString(const std::string& text, const std::string& name) {
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    Json::Value root;
    std::string errs;
    bool parsed = false;
    if (nestedDeeperThan(text, kMaxSettingsNesting)) {
        errs = "nested deeper than " + std::to_string(kMaxSettingsNesting) + " levels";
    } else {
        try {
            parsed = reader->parse(text.data(), text.data() + text.size(), &root, &errs);
        } catch (const Json::Exception& e) {
            errs = e.what();  // jsoncpp throws past its nesting limit
        }
    }
    if (!parsed || !root.isObject()) {
        log("UserDefault: %s is not a settings file (%s); starting with defaults", name.c_str(),
            errs.c_str());
        m_values = Json::Value(Json::objectValue);
        return false;
    }
    m_values = root;
    return true;
}

bool UserDefault::getBoolForKey(const char* key, bool def) const {
    const Json::Value& v = m_values[key];
    return v.isBool() ? v.asBool() : def;
}

int UserDefault::getIntegerForKey(const char* key, int def) const {
    const Json::Value& v = m_values[key];
    return v.isInt() ? v.asInt() : def;
}

float UserDefault::getFloatForKey(const char* key, float def) const {
    const Json::Value& v = m_values[key];
    if (!v.isNumeric() || v.isBool()) return def;
    // A double beyond float range has no float (jsoncpp's asFloat would convert it undefined).
    double d = v.asDouble();
    return std::isfinite(d) && std::fabs(d) <= double(FLT_MAX) ? static_cast<float>(d) : def;
}

double UserDefault::getDoubleForKey(const char* key, double def) const {
    const Json::Value& v = m_values[key];
    return v.isNumeric() && !v.isBool() ? v.asDouble() : def;
}

std::string UserDefault::getStringForKey(const char* key, const std::string& def) const {
    const Json::Value& v = m_values[key];
    return v.isString() ? v.asString() : def;
}

void UserDefault::setBoolForKey(const char* key, bool value) {
    m_values[key] = value;
    m_dirty = true;
}
void UserDefault::setIntegerForKey(const char* key, int value) {
    m_values[key] = value;
    m_dirty = true;
}
void UserDefault::setFloatForKey(const char* key, float value) {
    m_values[key] = value;
    m_dirty = true;
}
void UserDefault::setDoubleForKey(const char* key, double value) {
    m_values[key] = value;
    m_dirty = true;
}
void UserDefault::setStringForKey(const char* key, const std::string& value) {
    m_values[key] = value;
    m_dirty = true;
}
void UserDefault::removeKey(const char* key) {
    if (!m_values.isMember(key)) return;
    m_values.removeMember(key);
    m_dirty = true;
}

bool UserDefault::flush() {
    if (!m_dirty) return true;
    if (m_path.empty()) {
        log("UserDefault: no writable directory; settings not saved");
        return false;
    }
    Json::StreamWriterBuilder w;
    w["indentation"] = "  ";
    w["emitUTF8"] = true;
    std::string text = Json::writeString(w, m_values) + "\n";
    if (!FileUtils::getInstance().writeStringToFile(m_path, text, true)) return false;
    m_dirty = false;
    return true;
}

}  // namespace kengine
