// The shared levels' web pages: complete HTML documents rendered on the server from the records the
// level API answers (LevelTypes.h), for browsers without the game. No script anywhere, one inline
// stylesheet allowed by its hash, every text and attribute through escapeHtml(), numbers in one fixed
// format whatever the process's locale. The level's ground is an SVG drawn here from the parsed outline,
// never the uploaded file. Pure functions: the routes fetch the records and send what these return.
//
//   HttpResponse r = pages::htmlAnswer(200, pages::listPage(page, view));
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "server/HttpTransport.h"
#include "server/LevelTypes.h"

class LevelGeometry;

namespace kserver {
namespace pages {

// Text and attribute values alike (quotes of both kinds escaped). Invalid UTF-8 and control characters
// other than tab and line breaks become U+FFFD, so the document stays well-formed UTF-8.
std::string escapeHtml(const std::string& text);
// A query-string value (RFC 3986 unreserved characters kept, everything else %XX).
std::string urlEncode(const std::string& value);
// v rounded to that many decimals (0 to 6), '.' as the point, '-' for a value that is not finite.
std::string fixed(double v, int decimals);
// A race time: "42.37 s", or "1:02.37" from a minute on.
std::string raceTime(double seconds);
// A unix time as a UTC date, "2027-01-01".
std::string utcDate(int64_t unixSeconds);

// A level's id: 64 lower-case hex digits, nothing else.
bool isLevelId(const std::string& id);

// The list page's query: what the search form and the sort and page links carry.
struct ListView {
    static constexpr int kFirstPage = 0;  // as the API counts
    LevelSort sort = LevelSort::New;
    std::string q;
    int page = kFirstPage;
};
const char* sortName(LevelSort sort);  // "new", "popular", "name"
// The view a list request asks for: an unknown sort is the default, a page that is not a whole number
// from the first on is the first, the search is cut to kMaxQuery bytes (on a character boundary).
static constexpr size_t kMaxQuery = 100;
ListView listViewOf(const std::string& sort, const std::string& q, const std::string& page);
// The list route's address for that view (only non-default parameters), already URL-encoded.
std::string listHref(const ListView& view);

// The level as the page draws it, world metres with y up.
struct Point {
    double x = 0, y = 0;
};
struct LevelShape {
    std::vector<Point> ground;  // the outline in the terrain's order
    Point start;                // where the car starts
    bool hasEnd = false;
    Point end;  // the end's x on the ground
};
// The shape of a parsed level; ground empty when it has none.
LevelShape shapeOf(const LevelGeometry& geometry);

// The ground as an inline SVG: the viewBox spans the outline (and markers) with a margin, world y flipped
// to SVG's downward y, the ground filled below its outline, start and end marked.
std::string groundSvg(const LevelShape& shape);

// GET /kestrun/levels/ : the page of levels, the search form, sort and previous / next links.
std::string listPage(const LevelPage& page, const ListView& view);
// GET /kestrun/levels/<id> : the level, its ground, its download and its top runs.
std::string levelPage(const LevelSummary& level, const LevelShape& shape, const std::vector<LevelRun>& runs);
// The page for an unknown level or an address that names none.
std::string notFoundPage();
// The page while the levels' store cannot be read.
std::string unavailablePage();

// The policy every page is sent with: nothing may load or run but the page's own stylesheet.
const std::string& contentSecurityPolicy();
// An HTML answer with its type, policy and no-sniff headers.
HttpResponse htmlAnswer(int status, const std::string& document);

// What the pages read, from the level service: a page of the list; a level's summary, shape and top runs
// (false when there is no such level). Either may throw StoreError: the answer is then a 503 page.
struct LevelSource {
    std::function<LevelPage(const ListView& view)> list;
    std::function<bool(const std::string& id, LevelSummary* level, LevelShape* shape,
                       std::vector<LevelRun>* runs)>
        level;
};
// The answer to a GET of a page address ("/kestrun/levels/" or "/kestrun/levels/<name>" whose name has no
// '/' and no ".svg" ending: the API answers those), or none for any other request. A name that is no
// level id is a 404 page before anything reaches the source.
std::optional<HttpResponse> pageAnswer(const std::string& method, const std::string& path,
                                       const std::map<std::string, std::string>& params,
                                       const LevelSource& source);

}  // namespace pages
}  // namespace kserver
