#include "game/util/TenthsText.h"

#include <cmath>
#include <cstdio>

bool TenthsText::set(float seconds) {
    // "%.1f" rounds the exact value to the nearest tenth in the current rounding mode (ties to even, as
    // 0.25 gives "0.2"). Ten times a float is exact in double, so nearbyint of it is the tenth shown;
    // the sign is kept apart for "-0.0". NaN never equals itself, so it is always formatted.
    const double tenths = std::nearbyint(10.0 * double(seconds));
    if (m_set && tenths == m_tenths && std::signbit(tenths) == std::signbit(m_tenths)) return false;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", double(seconds));
    m_set = true;
    m_tenths = tenths;
    if (m_text == buf) return false;
    m_text = buf;
    return true;
}
