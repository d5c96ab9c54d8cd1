// The save file's page cipher on arbitrary bytes: a page enciphered and deciphered again is itself,
// and a save file made of these bytes is checked and opened through the cipher without harm.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "FuzzSupport.h"
#include "game/database/DBHandler.h"
#include "game/database/PageCipherVfs.h"
#include "game/database/PageCodec.h"

namespace {

// One scratch folder for the whole run, removed when the process exits normally.
class ScratchDir {
public:
    ScratchDir() {
        const char* tmp = getenv("TMPDIR");
        std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrun-fuzz-XXXXXX";
        std::vector<char> buf(dir.begin(), dir.end());
        buf.push_back('\0');
        if (const char* made = mkdtemp(buf.data())) m_path = made;
    }
    ~ScratchDir() {
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    // Empty when no folder could be made.
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

const std::string& scratchFile() {
    static const ScratchDir dir;
    static const std::string path = dir.path().empty() ? std::string() : dir.path() + "/";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::quietLog();
    const char kPass[] = "4b4eab41b3e0a76c301f58d1497ead7e";
    // Round trip of one page, under a passphrase taken from the input's first bytes.
    PageCodec codec(PageCipherVfs::kPageSize);
    size_t keyLen = size < 8 ? size : 8;
    codec.setKey(data, static_cast<int>(keyLen));
    std::vector<unsigned char> page(PageCipherVfs::kPageSize, 0);
    memcpy(page.data(), data + keyLen, std::min(size - keyLen, page.size()));
    std::vector<unsigned char> plain = page;
    void* out = codec.transform(page.data(), 1, PageCodec::kModeWriteDatabase, PageCipherVfs::kPageSize);
    std::vector<unsigned char> stored(static_cast<unsigned char*>(out),
                                      static_cast<unsigned char*>(out) + PageCipherVfs::kPageSize);
    FUZZ_CHECK(page == plain);  // writing leaves the pager's page as it was
    codec.transform(stored.data(), 1, PageCodec::kModeLoad, PageCipherVfs::kPageSize);
    FUZZ_CHECK(stored == plain);

    // The bytes as a whole save file, opened as the game opens its own (a damaged file is moved aside).
    const std::string& dir = scratchFile();
    if (dir.empty()) return 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) std::filesystem::remove(e.path(), ec);
    std::string path = dir + "data.db";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    PageCipherVfs::checkHeader(path, kPass, static_cast<int>(strlen(kPass)));
    DBHandler db;
    db.initWithFile(path, kPass);
    db.close();
    return 0;
}
