// The shared levels' web pages on arbitrary records: the first five lines are a level's name, author,
// theme, record holder's car and a search, the rest a level file read as the server reads stored ones.
// Whatever the bytes, the pages open only their own elements, and the escape leaves no markup
// character and no byte that is not well-formed UTF-8.
#include <set>

#include "FuzzSupport.h"
#include "game/levelgeom/LevelGeometry.h"
#include "server/LevelPages.h"

namespace {

bool onlyText(const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '<' || c == '>' || c == '"' || c == '\'' || c == 0 || c == 0x7F) return false;
        if (c < 0x80) continue;
        // A well-formed sequence: its lead byte's count of continuation bytes, and no more.
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : -1;
        if (more < 0 || c > 0xF4) return false;
        for (int k = 1; k <= more; ++k)
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += more;
    }
    return true;
}

// Every "<name" in a document names one of the pages' own elements.
bool onlyPageElements(const std::string& doc) {
    static const std::set<std::string> allowed = {
        "html",       "head", "meta",    "title",    "style",  "body", "header", "h1",    "h2",
        "a",          "main", "form",    "input",    "button", "nav",  "p",      "table", "thead",
        "tbody",      "tr",   "th",      "td",       "small",  "dl",   "dt",     "dd",    "figure",
        "figcaption", "svg",  "polygon", "polyline", "g",      "line", "circle"};
    for (size_t at = doc.find('<'); at != std::string::npos; at = doc.find('<', at + 1)) {
        size_t end = at + 1;
        while (end < doc.size() && (isalnum(static_cast<unsigned char>(doc[end])) || doc[end] == '-')) ++end;
        if (end > at + 1 && isalpha(static_cast<unsigned char>(doc[at + 1])) &&
            !allowed.count(doc.substr(at + 1, end - at - 1)))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::quietLog();
    std::string rest = fuzzsupport::text(data, size);
    std::string fields[5];
    for (std::string& f : fields) {
        size_t eol = rest.find('\n');
        f = rest.substr(0, eol);
        rest = eol == std::string::npos ? std::string() : rest.substr(eol + 1);
        FUZZ_CHECK(onlyText(kserver::pages::escapeHtml(f)));
    }
    kserver::LevelSummary level;
    level.level = std::string(64, 'c');
    level.name = fields[0];
    level.author = fields[1];
    level.theme = fields[2];
    level.record = kserver::LevelRecord{fields[1], 61.5, fields[3]};
    kserver::LevelPage page;
    page.levels = {level};
    page.next = 2;
    kserver::pages::ListView view = kserver::pages::listViewOf("popular", fields[4], "1");
    FUZZ_CHECK(onlyPageElements(kserver::pages::listPage(page, view)));
    LevelGeometry geometry = LevelGeometry::read(rest, "shared:fuzz");
    std::vector<kserver::LevelRun> runs = {{1, fields[1], 61.5, fields[3], 7}};
    FUZZ_CHECK(onlyPageElements(kserver::pages::levelPage(level, kserver::pages::shapeOf(geometry), runs)));
    return 0;
}
