#include "engine/base/Md5.h"

#include <openssl/evp.h>

#include "engine/base/Log.h"

namespace kengine {

Md5Digest md5(const void* data, size_t size) {
    Md5Digest digest{};
    unsigned int len = 0;
    static const unsigned char kEmpty = 0;
    if (EVP_Digest(data ? data : &kEmpty, size, digest.data(), &len, EVP_md5(), nullptr) != 1 ||
        len != digest.size()) {
        // Only a broken OpenSSL set-up gets here; a zero digest never matches real data by accident.
        KLOG_ERROR("md5: EVP_Digest failed");
        digest.fill(0);
    }
    return digest;
}

std::string md5Hex(const void* data, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    Md5Digest d = md5(data, size);
    std::string hex;
    hex.reserve(32);
    for (unsigned char b : d) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

}  // namespace kengine
