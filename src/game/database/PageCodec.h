// The page codec of one open save database: it enciphers every page written to the database file or the
// journal as one XXTEA block and deciphers every page read back, under a 16-byte key that is the MD5 of
// the passphrase (four little-endian words). The page in the caller's buffer is never changed by a write:
// the cipher text is built in a scratch buffer of pageSize + 8 bytes. With no passphrase there is no key
// and pages pass unchanged. The modes are those of SQLite's historical codec hook.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class PageCodec {
public:
    enum Mode {
        kModeJournalUndo = 0,    // a page read back from the journal
        kModeReload = 2,         // a page reloaded from the database file
        kModeLoad = 3,           // a page loaded from the database file
        kModeWriteDatabase = 6,  // a page about to be written to the database file
        kModeWriteJournal = 7,   // a page about to be written to the journal
    };

    explicit PageCodec(int pageSize);

    // MD5 of the passphrase bytes (no terminator); a length of 0 or no passphrase clears the key.
    void setKey(const void* passphrase, int length);
    bool hasKey() const { return m_pReadKey != nullptr; }
    static void deriveKey(const void* passphrase, int length, uint32_t key[4]);

    int pageSize() const { return m_nPageSize; }
    size_t bufferSize() const { return m_buffer.size(); }
    void setPageSize(int pageSize);

    // The codec callback: the bytes to use for page pageNumber in this mode, either pageData itself
    // (deciphered in place for the read modes) or the enciphered copy at buffer + 8 for the write modes.
    // pagerPageSize is the page size the caller works with; the scratch buffer follows it (except in
    // mode 2, as SQLite's hook does).
    void* transform(void* pageData, unsigned pageNumber, int mode, int pagerPageSize);

private:
    int m_nPageSize;
    uint32_t m_key[4] = {0, 0, 0, 0};
    const uint32_t* m_pReadKey = nullptr;   // deciphers database and journal pages, enciphers journal pages
    const uint32_t* m_pWriteKey = nullptr;  // enciphers database pages
    std::vector<unsigned char> m_buffer;
};
