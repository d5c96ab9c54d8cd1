// A number of seconds shown to a tenth, as printf's "%.1f" writes it, formatted again only when the shown
// tenth changes: the race clock's label is set every frame but reads differently every sixth.
//
//   TenthsText clock;
//   if (clock.set(raceTime)) label->setString(clock.text());
#pragma once

#include <string>

class TenthsText {
public:
    // True when the text changed (the first call always); text() is then the new one.
    bool set(float seconds);
    const std::string& text() const { return m_text; }

private:
    double m_tenths = 0;
    bool m_set = false;
    std::string m_text;
};
