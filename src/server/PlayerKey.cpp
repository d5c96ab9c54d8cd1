/*
 * Parses, creates and checks player keys, and caches their hashes under a mutex. A key is a
 * decimal id, a colon and a lowercase hex secret; parse checks only that form, and matches then
 * compares the secret's SHA-256 with a stored hash.
 */
#include "server/PlayerKey.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstdlib>

namespace kserver {

CallerKey PlayerKey::parse(const std::string* value) {
    CallerKey k;
    if (!value) return k;
    const std::string& v = *value;
    if (v == "new") return k.kind = CallerKey::New, k;
    k.kind = CallerKey::Malformed;
    size_t colon = v.find(':');
    // Ten digits at most keep id from overflowing before the range check: 9999999999 fits a long
    // long and is then refused as above 0x7fffffff.
    if (colon == std::string::npos || colon == 0 || colon > 10) return k;
    long long id = 0;
    for (size_t i = 0; i < colon; ++i) {
        if (v[i] < '0' || v[i] > '9') return k;
        id = id * 10 + (v[i] - '0');
    }
    std::string secret = v.substr(colon + 1);
    if (id <= 0 || id > 0x7fffffff || secret.size() != 2 * kSecretBytes) return k;
    for (char c : secret)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return k;
    k.kind = CallerKey::Key;
    k.id = static_cast<int>(id);
    k.secret = secret;
    return k;
}

std::string PlayerKey::newSecret() {
    unsigned char bytes[kSecretBytes];
    // An empty result means that no random bytes were available, so callers must check for it.
    if (RAND_bytes(bytes, sizeof bytes) != 1) return std::string();
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    OPENSSL_cleanse(bytes, sizeof bytes);
    return out;
}

std::string PlayerKey::hashOf(const std::string& secret) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

bool PlayerKey::matches(const std::string& hash, const std::string& secret) {
    std::string h = hashOf(secret);
    // The size test keeps the comparison within both buffers and makes a keyless player's empty
    // hash match nothing.
    return hash.size() == h.size() && CRYPTO_memcmp(hash.data(), h.data(), h.size()) == 0;
}

bool KeyCache::find(int player, std::string* hash) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_hashes.find(player);
    if (it == m_hashes.end()) return false;
    *hash = it->second;
    return true;
}

void KeyCache::put(int player, const std::string& hash) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A full cache is emptied whole, so a miss in find says nothing about whether the player has a
    // key.
    if (m_hashes.size() >= m_capacity) m_hashes.clear();
    m_hashes[player] = hash;
}

}  // namespace kserver
