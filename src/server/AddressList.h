// A list of IP addresses and CIDR ranges ("10.0.0.5", "10.1.0.0/16", "fd00::/8"), for the trusted
// proxies. An IPv4 address seen as IPv6 ("::ffff:10.0.0.5") is the IPv4 address.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace kserver {

class AddressList {
public:
    AddressList() = default;
    // Entries that fail valid() are left out.
    explicit AddressList(const std::vector<std::string>& entries);
    static bool valid(const std::string& entry, std::string* why);
    bool contains(const std::string& address) const;
    bool empty() const { return m_ranges.empty(); }
    // The address as it would be compared, "" when it is none (for the client address taken from a header).
    static std::string canonical(const std::string& address);

private:
    struct Range {
        std::array<unsigned char, 16> bytes{};
        int bits = 0;
        bool v4 = false;
    };
    static bool parse(const std::string& entry, Range* out);
    std::vector<Range> m_ranges;
};

}  // namespace kserver
