// Converts a save file between its enciphered form (as the game stores "data.db") and a plain SQLite file,
// for support and debugging. The output is built under a temporary name and renamed into place only once
// it is complete and checked; an existing output is replaced only when asked. A crash journal next to an
// enciphered save is rolled back first, as the game would on its next start.
#pragma once

#include <string>

class SaveFileConverter {
public:
    static bool decipher(const std::string& savePath, const std::string& plainPath,
                         const std::string& passphrase, bool replace, std::string* error);
    static bool encipher(const std::string& plainPath, const std::string& savePath,
                         const std::string& passphrase, bool replace, std::string* error);
};
