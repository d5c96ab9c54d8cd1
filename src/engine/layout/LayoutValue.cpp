#include "engine/layout/LayoutValue.h"

#include <cstdio>
#include <cstdlib>

namespace kengine {

LayoutValue LayoutValue::fromInt(int v) {
    LayoutValue x;
    x.m_type = Type::Int;
    x.m_number = v;
    return x;
}

LayoutValue LayoutValue::fromFloat(float v) {
    LayoutValue x;
    x.m_type = Type::Float;
    x.m_number = v;
    return x;
}

LayoutValue LayoutValue::fromBool(bool v) {
    LayoutValue x;
    x.m_type = Type::Bool;
    x.m_number = v ? 1 : 0;
    return x;
}

LayoutValue LayoutValue::fromString(std::string v) {
    LayoutValue x;
    x.m_type = Type::String;
    x.m_string = std::move(v);
    return x;
}

float LayoutValue::asFloat() const {
    if (m_type == Type::String) return std::strtof(m_string.c_str(), nullptr);
    return float(m_number);
}

int LayoutValue::asInt() const {
    if (m_type == Type::String) return int(std::strtol(m_string.c_str(), nullptr, 10));
    return int(m_number);
}

bool LayoutValue::asBool() const {
    if (m_type == Type::String) return m_string == "true" || m_string == "1";
    return m_number != 0;
}

std::string LayoutValue::asString() const {
    switch (m_type) {
        case Type::String:
            return m_string;
        case Type::Bool:
            return m_number != 0 ? "true" : "false";
        case Type::Int:
        case Type::Float:
            break;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", m_number);
    return buf;
}

}  // namespace kengine
