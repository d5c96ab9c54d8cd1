#include "game/database/PageCodec.h"

#include <cstring>

#include "engine/base/Md5.h"
#include "game/database/Xxtea.h"

PageCodec::PageCodec(int pageSize) : m_nPageSize(pageSize) {
    m_buffer.resize(static_cast<size_t>(pageSize) + 8);
}

void PageCodec::deriveKey(const void* passphrase, int length, uint32_t key[4]) {
    kengine::Md5Digest d = kengine::md5(passphrase, length > 0 ? static_cast<size_t>(length) : 0);
    for (int i = 0; i < 4; ++i)
        key[i] = static_cast<uint32_t>(d[4 * i]) | static_cast<uint32_t>(d[4 * i + 1]) << 8 |
                 static_cast<uint32_t>(d[4 * i + 2]) << 16 | static_cast<uint32_t>(d[4 * i + 3]) << 24;
}

void PageCodec::setKey(const void* passphrase, int length) {
    if (!passphrase || length <= 0) {
        memset(m_key, 0, sizeof m_key);
        m_pReadKey = m_pWriteKey = nullptr;
        return;
    }
    deriveKey(passphrase, length, m_key);
    m_pReadKey = m_pWriteKey = m_key;
}

void PageCodec::setPageSize(int pageSize) {
    m_nPageSize = pageSize;
    m_buffer.assign(static_cast<size_t>(pageSize) + 8, 0);
}

void* PageCodec::transform(void* pageData, unsigned /*pageNumber*/, int mode, int pagerPageSize) {
    if (mode != kModeReload && pagerPageSize != m_nPageSize) setPageSize(pagerPageSize);
    auto* page = static_cast<unsigned char*>(pageData);
    size_t size = static_cast<size_t>(m_nPageSize);
    switch (mode) {
        case kModeJournalUndo:
        case kModeReload:
        case kModeLoad:
            if (m_pReadKey) Xxtea::decipherBytes(page, size, m_pReadKey);
            return pageData;
        case kModeWriteDatabase:
        case kModeWriteJournal: {
            const uint32_t* key = mode == kModeWriteDatabase ? m_pWriteKey : m_pReadKey;
            if (!key) return pageData;
            unsigned char* copy = m_buffer.data() + 8;
            memcpy(copy, page, size);
            Xxtea::encipherBytes(copy, size, key);
            return copy;
        }
        default:
            return pageData;
    }
}
