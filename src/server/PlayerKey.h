// Player keys: a registration that asks ("Kestrun-Key: new") gets "<id>:<secret>", a random 256-bit secret
// in hex, and every later request of that player must carry it in the Kestrun-Key header. The server keeps
// only the secret's SHA-256 and compares digests in constant time. A secret this random needs no slow
// password hash: nobody can guess 2^256 values, so one hash per request costs microseconds, not a search.
// A player's key is set in the transaction that creates the player and never changes, so KeyCache may keep
// what it learnt for as long as it likes, on every instance alike.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

namespace kserver {

// What a request's Kestrun-Key header says.
struct CallerKey {
    enum Kind { None, New, Key, Malformed } kind = None;
    int id = 0;          // Key: the id before the colon
    std::string secret;  // Key: the hex after it (never logged)
};

class PlayerKey {
public:
    static constexpr const char* kHeader = "Kestrun-Key";
    static constexpr size_t kSecretBytes = 32;

    // Reads the header's value (null: no header).
    static CallerKey parse(const std::string* value);
    // A fresh secret of kSecretBytes random bytes as lowercase hex; empty when the system has no randomness.
    static std::string newSecret();
    // The stored form of a secret: its SHA-256 (32 bytes).
    static std::string hashOf(const std::string& secret);
    // Whether secret hashes to hash, in time independent of where they differ.
    static bool matches(const std::string& hash, const std::string& secret);
};

// Player id → its key's hash ("" for a keyless player), for players known to exist. Bounded: it forgets
// everything when full and learns again from the store.
class KeyCache {
public:
    explicit KeyCache(size_t capacity = 1 << 20) : m_capacity(capacity) {}
    bool find(int player, std::string* hash) const;
    void put(int player, const std::string& hash);

private:
    size_t m_capacity;
    mutable std::mutex m_mutex;
    std::unordered_map<int, std::string> m_hashes;
};

}  // namespace kserver
