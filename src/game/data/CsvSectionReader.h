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

    // Returns the number of rows handed to onRow.
    static size_t read(const std::vector<std::string>& lines, const std::vector<std::string>& sectionNames,
                       const RowHandler& onRow);

    // Reads the enciphered catalogue `path` and gives its lines to load (which returns the rows it
    // took); logs, naming the file, when it is missing, empty or undecipherable, or has no row under
    // any section (damaged, or not enciphered with the data-file key). Returns the rows taken.
    static size_t loadCatalogue(const char* owner, const char* path,
                                const std::function<size_t(const std::vector<std::string>&)>& load);

    // Cell numbers with atoi / strtod reading (leading number, trailing text ignored, none is 0), but
    // never undefined: ints saturate at the int range; NaN, infinities and magnitudes beyond
    // kMaxCellValue read as 0.
    static int toInt(const std::string& cell);
    static float toFloat(const std::string& cell);
    static constexpr double kMaxCellValue = 1e9;

    // True when the row has at least `needed` columns; otherwise logs "<owner>: line <n> of <section>
    // has <k> columns, needs <needed>; <consequence>" and returns false.
    static bool hasColumns(const std::vector<std::string>& columns, size_t needed, const char* owner,
                           const std::string& section, int line, const char* consequence = "skipped");
};
