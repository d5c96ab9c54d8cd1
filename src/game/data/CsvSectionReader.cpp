#include "game/data/CsvSectionReader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "engine/base/Log.h"
#include "game/util/EncipheredFile.h"
#include "game/util/GameUtil.h"

size_t CsvSectionReader::read(const std::vector<std::string>& lines,
                              const std::vector<std::string>& sectionNames, const RowHandler& onRow) {
    std::string section;
    size_t rows = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> columns = GameUtil::split(line, ",");
        if (columns[0].empty()) continue;
        if (std::find(sectionNames.begin(), sectionNames.end(), columns[0]) != sectionNames.end()) {
            section = columns[0];
            ++i;  // the column-title line
            continue;
        }
        if (section.empty()) continue;
        onRow(section, columns, static_cast<int>(i + 1));
        ++rows;
    }
    return rows;
}

size_t CsvSectionReader::loadCatalogue(const char* owner, const char* path,
                                       const std::function<size_t(const std::vector<std::string>&)>& load) {
    std::vector<std::string> lines = GameUtil::loadFile(path, true);
    if (lines.empty())
        kengine::log("%s: cannot read %s (stored as %s): missing, empty or not deciphered", owner, path,
                     EncipheredFile::storedPath(path).c_str());
    size_t rows = load(lines);
    if (!lines.empty() && rows == 0)
        kengine::log(
            "%s: %s has %zu lines but no row under a known section: damaged, or not enciphered "
            "with the data-file key",
            owner, path, lines.size());
    return rows;
}

int CsvSectionReader::toInt(const std::string& cell) {
    long long v = strtoll(cell.c_str(), nullptr, 10);  // saturates at the long long range
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

float CsvSectionReader::toFloat(const std::string& cell) {
    double v = strtod(cell.c_str(), nullptr);
    if (!std::isfinite(v) || std::fabs(v) > kMaxCellValue) return 0.0f;
    return static_cast<float>(v);
}

bool CsvSectionReader::hasColumns(const std::vector<std::string>& columns, size_t needed, const char* owner,
                                  const std::string& section, int line, const char* consequence) {
    if (columns.size() >= needed) return true;
    kengine::log("%s: line %d of %s has %zu columns, needs %zu; %s", owner, line, section.c_str(),
                 columns.size(), needed, consequence);
    return false;
}
