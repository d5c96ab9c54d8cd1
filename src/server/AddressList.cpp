#include "server/AddressList.h"

#include <boost/asio/ip/address.hpp>
#include <cstdlib>

namespace kserver {

namespace {

namespace ip = boost::asio::ip;

bool toAddress(const std::string& text, ip::address* out) {
    boost::system::error_code ec;
    ip::address a = ip::make_address(text, ec);
    if (ec) return false;
    if (a.is_v6() && a.to_v6().is_v4_mapped()) a = ip::make_address_v4(ip::v4_mapped, a.to_v6());
    *out = a;
    return true;
}

}  // namespace

bool AddressList::parse(const std::string& entry, Range* out) {
    size_t slash = entry.find('/');
    ip::address a;
    if (!toAddress(entry.substr(0, slash), &a)) return false;
    out->v4 = a.is_v4();
    int max = out->v4 ? 32 : 128;
    out->bits = max;
    if (slash != std::string::npos) {
        std::string b = entry.substr(slash + 1);
        char* end = nullptr;
        long n = b.empty() ? -1 : strtol(b.c_str(), &end, 10);
        if (!end || *end || n < 0 || n > max) return false;
        out->bits = static_cast<int>(n);
    }
    out->bytes = {};
    if (out->v4) {
        auto v = a.to_v4().to_bytes();
        std::copy(v.begin(), v.end(), out->bytes.begin());
    } else {
        out->bytes = a.to_v6().to_bytes();
    }
    return true;
}

AddressList::AddressList(const std::vector<std::string>& entries) {
    for (const std::string& e : entries) {
        Range r;
        if (parse(e, &r)) m_ranges.push_back(r);
    }
}

bool AddressList::valid(const std::string& entry, std::string* why) {
    Range r;
    if (parse(entry, &r)) return true;
    *why = "expected an IP address or ADDRESS/BITS";
    return false;
}

bool AddressList::contains(const std::string& address) const {
    Range a;
    if (address.find('/') != std::string::npos || !parse(address, &a)) return false;
    for (const Range& r : m_ranges) {
        if (r.v4 != a.v4) continue;
        int whole = r.bits / 8, rest = r.bits % 8;
        bool same = std::equal(r.bytes.begin(), r.bytes.begin() + whole, a.bytes.begin());
        if (same && rest) {
            unsigned mask = (0xffu << (8 - rest)) & 0xffu;
            same = (r.bytes[whole] & mask) == (a.bytes[whole] & mask);
        }
        if (same) return true;
    }
    return false;
}

std::string AddressList::canonical(const std::string& address) {
    ip::address a;
    return toAddress(address, &a) ? a.to_string() : std::string();
}

}  // namespace kserver
