#include "game/database/PageCipherVfs.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "game/database/PageCodec.h"

namespace {

const int kBlock = PageCipherVfs::kPageSize;

enum FileKind { kPlain = 0, kMainDb = 1, kJournal = 2 };

struct CipherFile {
    sqlite3_file base;   // must come first: SQLite sees only this
    sqlite3_file* real;  // the default VFS's file, in the bytes right after this struct
    int kind;
    PageCodec* codec;  // main database: owned; journal: the main database's
};

sqlite3_vfs* g_root = nullptr;
sqlite3_vfs g_vfs;
// Hands the codec of PageCipherVfs::open() to the main-database xOpen that sqlite3_open_v2 makes on
// the same thread, so the very first read of the file (its header) is already deciphered.
thread_local PageCodec* t_pendingCodec = nullptr;

CipherFile* cipher(sqlite3_file* f) { return reinterpret_cast<CipherFile*>(f); }
sqlite3_file* real(sqlite3_file* f) { return cipher(f)->real; }
bool keyed(const CipherFile* cf) { return cf->codec && cf->codec->hasKey(); }

// Page images of the journal are its only I/O of a whole number of blocks: the header is written in
// 512-byte sectors (the main file reports powersafe overwrite) and the other fields are 4 to 28 bytes.
bool isJournalPageImage(int amount) { return amount >= kBlock && amount % kBlock == 0 && amount <= 65536; }

int readMain(CipherFile* cf, void* buf, int amount, sqlite3_int64 offset) {
    sqlite3_int64 start = offset / kBlock * kBlock;
    sqlite3_int64 end = (offset + amount + kBlock - 1) / kBlock * kBlock;
    size_t span = static_cast<size_t>(end - start);
    bool aligned = start == offset && end == offset + amount;
    std::vector<unsigned char> tmp;
    unsigned char* area = static_cast<unsigned char*>(buf);
    if (!aligned) {
        tmp.resize(span);
        area = tmp.data();
    }
    int rc = cf->real->pMethods->xRead(cf->real, area, static_cast<int>(span), start);
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return rc;
    sqlite3_int64 present = static_cast<sqlite3_int64>(span);
    if (rc == SQLITE_IOERR_SHORT_READ) {
        // Only whole blocks can be deciphered; the zero fill past the end must stay zero for SQLite.
        sqlite3_int64 size = 0;
        if (cf->real->pMethods->xFileSize(cf->real, &size) != SQLITE_OK) return SQLITE_IOERR_READ;
        present = size - start;
        if (present < 0) present = 0;
        if (present > static_cast<sqlite3_int64>(span)) present = static_cast<sqlite3_int64>(span);
    }
    for (sqlite3_int64 b = 0; (b + 1) * kBlock <= present; ++b)
        cf->codec->transform(area + b * kBlock, static_cast<unsigned>((start / kBlock) + b + 1),
                             PageCodec::kModeLoad, kBlock);
    if (!aligned) memcpy(buf, area + (offset - start), static_cast<size_t>(amount));
    return offset + amount <= start + present ? SQLITE_OK : SQLITE_IOERR_SHORT_READ;
}

int writeBlocks(CipherFile* cf, const unsigned char* data, size_t size, sqlite3_int64 offset, int mode) {
    for (size_t done = 0; done < size; done += kBlock) {
        const void* out =
            cf->codec->transform(const_cast<unsigned char*>(data + done),
                                 static_cast<unsigned>((offset + done) / kBlock + 1), mode, kBlock);
        int rc = cf->real->pMethods->xWrite(cf->real, out, kBlock, offset + static_cast<sqlite3_int64>(done));
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

int writeMain(CipherFile* cf, const void* buf, int amount, sqlite3_int64 offset) {
    if (offset % kBlock == 0 && amount % kBlock == 0)
        return writeBlocks(cf, static_cast<const unsigned char*>(buf), static_cast<size_t>(amount), offset,
                           PageCodec::kModeWriteDatabase);
    // Not whole blocks (SQLite itself writes whole pages): patch the deciphered blocks and write them back.
    sqlite3_int64 start = offset / kBlock * kBlock;
    sqlite3_int64 end = (offset + amount + kBlock - 1) / kBlock * kBlock;
    std::vector<unsigned char> area(static_cast<size_t>(end - start));
    int rc = readMain(cf, area.data(), static_cast<int>(area.size()), start);
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return rc;
    memcpy(area.data() + (offset - start), buf, static_cast<size_t>(amount));
    return writeBlocks(cf, area.data(), area.size(), start, PageCodec::kModeWriteDatabase);
}

int xClose(sqlite3_file* f) {
    CipherFile* cf = cipher(f);
    int rc = SQLITE_OK;
    if (cf->real->pMethods) rc = cf->real->pMethods->xClose(cf->real);
    if (cf->kind == kMainDb) delete cf->codec;
    cf->codec = nullptr;
    return rc;
}

int xRead(sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset) {
    CipherFile* cf = cipher(f);
    if (keyed(cf) && cf->kind == kMainDb) return readMain(cf, buf, amount, offset);
    int rc = cf->real->pMethods->xRead(cf->real, buf, amount, offset);
    if (rc == SQLITE_OK && keyed(cf) && cf->kind == kJournal && isJournalPageImage(amount)) {
        for (int done = 0; done < amount; done += kBlock)
            cf->codec->transform(static_cast<unsigned char*>(buf) + done, 0, PageCodec::kModeJournalUndo,
                                 kBlock);
    }
    // A short journal read is a torn record: SQLite stops the playback there, so nothing to decipher.
    return rc;
}

int xWrite(sqlite3_file* f, const void* buf, int amount, sqlite3_int64 offset) {
    CipherFile* cf = cipher(f);
    if (keyed(cf) && cf->kind == kMainDb) return writeMain(cf, buf, amount, offset);
    if (keyed(cf) && cf->kind == kJournal && isJournalPageImage(amount))
        return writeBlocks(cf, static_cast<const unsigned char*>(buf), static_cast<size_t>(amount), offset,
                           PageCodec::kModeWriteJournal);
    return cf->real->pMethods->xWrite(cf->real, buf, amount, offset);
}

int xTruncate(sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
int xSync(sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); }
int xFileSize(sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); }
int xLock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
int xUnlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
int xCheckReservedLock(sqlite3_file* f, int* out) {
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int xFileControl(sqlite3_file* f, int op, void* arg) {
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int xSectorSize(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }

int xDeviceCharacteristics(sqlite3_file* f) {
    int caps = real(f)->pMethods->xDeviceCharacteristics(real(f));
    // Keeps the journal header in 512-byte sectors, never a whole block (see isJournalPageImage).
    if (keyed(cipher(f)) && cipher(f)->kind == kMainDb) caps |= SQLITE_IOCAP_POWERSAFE_OVERWRITE;
    return caps;
}

// Version 1: no shared memory (so no WAL) and no memory-mapped fetches that would bypass xRead.
const sqlite3_io_methods g_ioMethods = {1,
                                        xClose,
                                        xRead,
                                        xWrite,
                                        xTruncate,
                                        xSync,
                                        xFileSize,
                                        xLock,
                                        xUnlock,
                                        xCheckReservedLock,
                                        xFileControl,
                                        xSectorSize,
                                        xDeviceCharacteristics,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};

int vfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    CipherFile* cf = cipher(f);
    cf->base.pMethods = nullptr;
    cf->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + sizeof(CipherFile));
    cf->real->pMethods = nullptr;
    cf->kind = kPlain;
    cf->codec = nullptr;
    int rc = g_root->xOpen(g_root, name, cf->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        if (cf->real->pMethods) cf->real->pMethods->xClose(cf->real);
        return rc;
    }
    if (flags & SQLITE_OPEN_MAIN_DB) {
        if (t_pendingCodec) {
            cf->kind = kMainDb;
            cf->codec = t_pendingCodec;
            t_pendingCodec = nullptr;
        }
    } else if ((flags & SQLITE_OPEN_MAIN_JOURNAL) && name) {
        // The journal of a keyed database takes that database's codec.
        sqlite3_file* db = sqlite3_database_file_object(name);
        if (db && db->pMethods == &g_ioMethods && cipher(db)->kind == kMainDb) {
            cf->kind = kJournal;
            cf->codec = cipher(db)->codec;
        }
    }
    cf->base.pMethods = &g_ioMethods;
    return SQLITE_OK;
}

int vfsDelete(sqlite3_vfs*, const char* name, int syncDir) { return g_root->xDelete(g_root, name, syncDir); }
int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    return g_root->xAccess(g_root, name, flags, out);
}
int vfsFullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
    return g_root->xFullPathname(g_root, name, n, out);
}
void* vfsDlOpen(sqlite3_vfs*, const char* name) { return g_root->xDlOpen(g_root, name); }
void vfsDlError(sqlite3_vfs*, int n, char* msg) { g_root->xDlError(g_root, n, msg); }
void (*vfsDlSym(sqlite3_vfs*, void* h, const char* sym))(void) { return g_root->xDlSym(g_root, h, sym); }
void vfsDlClose(sqlite3_vfs*, void* h) { g_root->xDlClose(g_root, h); }
int vfsRandomness(sqlite3_vfs*, int n, char* out) { return g_root->xRandomness(g_root, n, out); }
int vfsSleep(sqlite3_vfs*, int us) { return g_root->xSleep(g_root, us); }
int vfsCurrentTime(sqlite3_vfs*, double* t) { return g_root->xCurrentTime(g_root, t); }
int vfsGetLastError(sqlite3_vfs*, int n, char* msg) { return g_root->xGetLastError(g_root, n, msg); }
int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* t) { return g_root->xCurrentTimeInt64(g_root, t); }

bool registerOnce() {
    g_root = sqlite3_vfs_find(nullptr);
    if (!g_root) return false;
    memset(&g_vfs, 0, sizeof g_vfs);
    g_vfs.iVersion = 2;
    g_vfs.szOsFile = static_cast<int>(sizeof(CipherFile)) + g_root->szOsFile;
    g_vfs.mxPathname = g_root->mxPathname;
    g_vfs.zName = PageCipherVfs::name();
    g_vfs.xOpen = vfsOpen;
    g_vfs.xDelete = vfsDelete;
    g_vfs.xAccess = vfsAccess;
    g_vfs.xFullPathname = vfsFullPathname;
    g_vfs.xDlOpen = vfsDlOpen;
    g_vfs.xDlError = vfsDlError;
    g_vfs.xDlSym = vfsDlSym;
    g_vfs.xDlClose = vfsDlClose;
    g_vfs.xRandomness = vfsRandomness;
    g_vfs.xSleep = vfsSleep;
    g_vfs.xCurrentTime = vfsCurrentTime;
    g_vfs.xGetLastError = vfsGetLastError;
    g_vfs.xCurrentTimeInt64 =
        g_root->iVersion >= 2 && g_root->xCurrentTimeInt64 ? vfsCurrentTimeInt64 : nullptr;
    if (!g_vfs.xCurrentTimeInt64) g_vfs.iVersion = 1;
    return sqlite3_vfs_register(&g_vfs, 0) == SQLITE_OK;
}

}  // namespace

const char* PageCipherVfs::name() { return "kestrun-cipher"; }

bool PageCipherVfs::ensureRegistered() {
    static const bool registered = registerOnce();
    return registered;
}

int PageCipherVfs::open(const std::string& path, const void* passphrase, int length, int flags,
                        sqlite3** db) {
    *db = nullptr;
    if (!ensureRegistered()) return SQLITE_ERROR;
    PageCodec* codec = nullptr;
    if (passphrase && length > 0) {
        codec = new PageCodec(kPageSize);
        codec->setKey(passphrase, length);
    }
    t_pendingCodec = codec;
    int rc = sqlite3_open_v2(path.c_str(), db, flags, name());
    bool unclaimed = codec && t_pendingCodec == codec;
    delete t_pendingCodec;  // still here when SQLite never opened the file
    t_pendingCodec = nullptr;
    if (unclaimed && rc == SQLITE_OK) {
        // The file would be read and written in clear: refuse rather than store plain pages.
        sqlite3_close(*db);
        *db = nullptr;
        rc = SQLITE_CANTOPEN;
    }
    return rc;
}

int PageCipherVfs::checkHeader(const std::string& path, const void* passphrase, int length) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return SQLITE_CANTOPEN;
    std::vector<unsigned char> block(kBlock);
    size_t n = fread(block.data(), 1, block.size(), f);
    bool readError = ferror(f) != 0;
    fclose(f);
    if (readError) return SQLITE_CANTOPEN;
    if (n == 0) return SQLITE_OK;
    if (n < block.size()) return SQLITE_NOTADB;  // a database file is whole pages
    PageCodec codec(kBlock);
    codec.setKey(passphrase, length);
    codec.transform(block.data(), 1, PageCodec::kModeLoad, kBlock);
    static const char kMagic[] = "SQLite format 3";  // with its terminating zero: 16 bytes
    return memcmp(block.data(), kMagic, sizeof kMagic) == 0 ? SQLITE_OK : SQLITE_NOTADB;
}
