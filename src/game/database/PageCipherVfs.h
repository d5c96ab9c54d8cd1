// The save file's page cipher, as an SQLite VFS shim over the default VFS ("kestrun-cipher").
// A database opened through open() with a passphrase has every 1024-byte block of its file enciphered
// as one XXTEA block (page 1 and its header included) by the connection's PageCodec, and so has every
// page image in its rollback journal (the journal's own header, record numbers and checksums stay plain,
// so crash recovery works unchanged). The page size must be 1024 for blocks and pages to coincide; set
// it before the first table is created. WAL is unavailable through the shim (it would bypass the
// cipher) and memory-mapped I/O is off. Files opened without a passphrase pass through unchanged.
#pragma once

#include <string>

struct sqlite3;

class PageCipherVfs {
public:
    static const int kPageSize = 1024;

    static const char* name();
    // Registers the shim once (not as the default VFS); false if SQLite has no default VFS to wrap.
    static bool ensureRegistered();

    // sqlite3_open_v2 through the shim, the main database keyed with the passphrase (length 0: plain).
    // Returns SQLite's result code; *db is set whenever SQLite allocated a handle (close it even then).
    static int open(const std::string& path, const void* passphrase, int length, int flags, sqlite3** db);

    // Whether the file's first block deciphers to an SQLite header under the passphrase, read without
    // SQLite (which would otherwise roll a journal back under a wrong key, truncating the file).
    // SQLITE_OK: it does, or the file is empty; SQLITE_NOTADB: it does not; SQLITE_CANTOPEN: unreadable.
    static int checkHeader(const std::string& path, const void* passphrase, int length);
};
