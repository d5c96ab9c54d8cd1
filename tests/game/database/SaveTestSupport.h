// Helpers of the save-database tests: a small catalogue for the first start, an XXTEA written here from
// the published description (independently of the game's cipher) to read save files, and plain SQLite
// queries on a deciphered copy.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/Md5.h"
#include "game/data/GameDataLoader.h"
#include "game/data/MapInfoLoader.h"
#include "game/util/GameUtil.h"
#include "support/TestSupport.h"

namespace savetest {

// The passphrase of the shipped identifier ("mola!~dwr764").
inline const std::string& passphrase() {
    static const std::string p = "4b4eab41b3e0a76c301f58d1497ead7e";
    return p;
}

// "jeep" with a different lower end in every range, so a mixed-up column shows.
inline void loadCatalogues() {
    GameDataLoader::m_instance.loadLines(
        GameUtil::splitLines("#CARS\ntitles\n"
                             "jeep/Jeep,1,wheel1:yes/yes;wheel2:no/no,0.3,4.5,0.55,2/2,3/8,4/6,5/9,6/7,7/7,8/"
                             "8,9/9,10/10,11/11,coin:0,"
                             "car_jeep.ccbi,1,jeep.mp3,a/b,1.0\n"
                             "buggy/Buggy,2,wheel1:yes/yes;wheel2:no/no,0.4,3.8,0.45,3/10,3/11,2/8,4/4,1/6,1/"
                             "1,1/1,1/1,1/1,1/1,coin:900,"
                             "car_buggy.ccbi,0,buggy.mp3,a/b,0.8\n"));
    MapInfoLoader::m_instance.loadLines(
        GameUtil::splitLines("#MAPINFOS\ntitles\n"
                             "duelmap,Duel,pvp,1,versus,0\n"
                             "meadow,Meadow,endless,1,country,0\n"
                             "dunes,Dunes,endless,1,desert,500\n"));
}

inline void referenceDecipher(std::vector<uint32_t>& v, const uint32_t k[4]) {
    const size_t n = v.size();
    const uint32_t delta = 0x9e3779b9u;
    unsigned rounds = 6 + 52 / static_cast<unsigned>(n);
    uint32_t sum = rounds * delta;
    while (rounds--) {
        unsigned e = (sum >> 2) & 3;
        for (size_t p = n; p-- > 0;) {
            uint32_t z = v[(p + n - 1) % n], y = v[(p + 1) % n];
            v[p] -= (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
        }
        sum -= delta;
    }
}

// Every 1024-byte page of the file deciphered under MD5(pass); empty when the size is not whole pages.
inline std::string decipherFile(const std::string& path, const std::string& pass) {
    std::string bytes = testsupport::readFile(path);
    if (bytes.empty() || bytes.size() % 1024 != 0) return std::string();
    kengine::Md5Digest d = kengine::md5(pass);
    uint32_t key[4];
    for (int i = 0; i < 4; ++i)
        key[i] =
            d[4 * i] | d[4 * i + 1] << 8 | d[4 * i + 2] << 16 | static_cast<uint32_t>(d[4 * i + 3]) << 24;
    for (size_t off = 0; off < bytes.size(); off += 1024) {
        std::vector<uint32_t> words(256);
        for (size_t i = 0; i < 256; ++i) {
            const auto* b = reinterpret_cast<const unsigned char*>(&bytes[off + 4 * i]);
            words[i] = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
        }
        referenceDecipher(words, key);
        for (size_t i = 0; i < 256; ++i)
            for (int j = 0; j < 4; ++j) bytes[off + 4 * i + j] = static_cast<char>(words[i] >> (8 * j));
    }
    return bytes;
}

// Rows of a query on a plain SQLite file, columns joined with "|"; {"error: ..."} on failure.
inline std::vector<std::string> query(const std::string& plainPath, const std::string& sql) {
    sqlite3* db = nullptr;
    std::vector<std::string> rows;
    if (sqlite3_open_v2(plainPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        rows.push_back(std::string("error: ") + sqlite3_errmsg(db));
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        rows.push_back(std::string("error: ") + sqlite3_errmsg(db));
    } else {
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                if (c) row += "|";
                const unsigned char* t = sqlite3_column_text(st, c);
                row += t ? reinterpret_cast<const char*>(t) : "NULL";
            }
            rows.push_back(row);
        }
        if (rc != SQLITE_DONE) rows.push_back(std::string("error: ") + sqlite3_errmsg(db));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

}  // namespace savetest
