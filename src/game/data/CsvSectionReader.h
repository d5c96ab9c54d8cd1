// Walks the lines of the game's section tables (the CSV catalogues): a line whose first column is one
// of the section names starts that section and the line after it (column titles) is skipped whatever
// it holds; a line with an empty first column is skipped; other lines are rows of the current section,
// and rows before the first section line are ignored. Columns are cut at ",".
// A CRLF file's trailing "\r" is dropped from each line first, so section lines and last columns read
// the same whichever line ends the file was saved with.
#pragma once

#include <functional>
#include <string>
#include <vector>

class CsvSectionReader {
public:
    // section: the current section name; columns: the row cut at ","; line: 1-based line number.
    using RowHandler =
        std::function<void(const std::string& section, const std::vector<std::string>& columns, int line)>;

    static void read(const std::vector<std::string>& lines, const std::vector<std::string>& sectionNames,
                     const RowHandler& onRow);

    // True when the row has at least `needed` columns; otherwise logs "<owner>: line <n> of <section>
    // has <k> columns, needs <needed>; <consequence>" and returns false.
    static bool hasColumns(const std::vector<std::string>& columns, size_t needed, const char* owner,
                           const std::string& section, int line, const char* consequence = "skipped");
};
