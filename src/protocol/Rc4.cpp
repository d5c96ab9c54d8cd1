/*
 * Enciphers and deciphers with the same routine, since XORing with the same keystream twice
 * restores the input. The constructor mixes the key into m_s; process then advances m_s, m_i and
 * m_j, so data passed in several calls comes out as in one, provided the order is kept.
 */
#include "protocol/Rc4.h"

#include <utility>

Rc4::Rc4(const void* key, size_t keyLength) {
    if (!key || keyLength == 0) return;
    const auto* k = static_cast<const uint8_t*>(key);
    for (int i = 0; i < 256; ++i) m_s[i] = static_cast<uint8_t>(i);
    uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        // A short key repeats through the modulo, and the sum wraps at 256 to stay an index into
        // m_s.
        j = static_cast<uint8_t>(j + m_s[i] + k[static_cast<size_t>(i) % keyLength]);
        std::swap(m_s[i], m_s[j]);
    }
    m_valid = true;
}

bool Rc4::process(const void* in, void* out, size_t n) {
    if (!m_valid) return false;
    const auto* src = static_cast<const uint8_t*>(in);
    auto* dst = static_cast<uint8_t*>(out);
    for (size_t n0 = 0; n0 < n; ++n0) {
        m_i = static_cast<uint8_t>(m_i + 1);
        m_j = static_cast<uint8_t>(m_j + m_s[m_i]);
        std::swap(m_s[m_i], m_s[m_j]);
        dst[n0] = src[n0] ^ m_s[static_cast<uint8_t>(m_s[m_i] + m_s[m_j])];
    }
    return true;
}

std::vector<unsigned char> Rc4::apply(const std::string& key, const void* data, size_t n) {
    Rc4 rc4(key);
    std::vector<unsigned char> out(n);
    if (!rc4.process(data, out.data(), n)) out.clear();
    return out;
}

std::string Rc4::apply(const std::string& key, const std::string& data) {
    Rc4 rc4(key);
    std::string out(data.size(), '\0');
    if (!rc4.process(data.data(), &out[0], data.size())) out.clear();
    return out;
}
