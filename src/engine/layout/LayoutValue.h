// A custom property value from a layout file: a number, a string or a flag, as the file wrote it.
#pragma once

#include <string>

namespace kengine {

class LayoutValue {
public:
    enum class Type { Int, Float, Bool, String };

    static LayoutValue fromInt(int v);
    static LayoutValue fromFloat(float v);
    static LayoutValue fromBool(bool v);
    static LayoutValue fromString(std::string v);

    Type getType() const { return m_type; }
    bool isNumber() const { return m_type == Type::Int || m_type == Type::Float; }
    // Conversions never fail: a string that is not a number gives 0; numbers format as "%g".
    float asFloat() const;
    int asInt() const;
    bool asBool() const;
    std::string asString() const;

private:
    Type m_type = Type::Int;
    double m_number = 0;
    std::string m_string;
};

}  // namespace kengine
