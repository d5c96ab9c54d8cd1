#include "game/data/CsvSectionReader.h"

#include <algorithm>

#include "engine/base/Log.h"
#include "game/util/GameUtil.h"

void CsvSectionReader::read(const std::vector<std::string>& lines,
                            const std::vector<std::string>& sectionNames, const RowHandler& onRow) {
    std::string section;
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
    }
}

bool CsvSectionReader::hasColumns(const std::vector<std::string>& columns, size_t needed, const char* owner,
                                  const std::string& section, int line, const char* consequence) {
    if (columns.size() >= needed) return true;
    kengine::log("%s: line %d of %s has %zu columns, needs %zu; %s", owner, line, section.c_str(),
                 columns.size(), needed, consequence);
    return false;
}
