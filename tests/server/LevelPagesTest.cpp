// The shared levels' web pages from records: escaping, number formats, the ground's SVG, paging links and
// the policy the pages are sent with.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cctype>
#include <clocale>
#include <cmath>
#include <limits>
#include <regex>
#include <set>

#include "game/levelgeom/LevelGeometry.h"
#include "server/LevelPages.h"
#include "server/ServerTestSupport.h"
#include "server/Store.h"

namespace pages = kserver::pages;
using kserver::LevelPage;
using kserver::LevelRecord;
using kserver::LevelRun;
using kserver::LevelSort;
using kserver::LevelSummary;

namespace {

// Sixty-four lower-case hex digits make a well-formed level id. level() gives it to its records,
// the expected links are built from it, and the source in the page address test knows this id
// alone.
const std::string kId(64, 'a');

// Every element the pages may hold; anything else in a document came from a record.
const std::set<std::string>& allowedElements() {
    // Names are compared as the document writes them, so an element in upper case fails the check
    // too. An element newly used by a page must be added here before expectOnlyPageMarkup accepts
    // it.
    static const std::set<std::string> names = {
        "html",       "head", "meta",    "title",    "style",  "body", "header", "h1",    "h2",
        "a",          "main", "form",    "input",    "button", "nav",  "p",      "table", "thead",
        "tbody",      "tr",   "th",      "td",       "small",  "dl",   "dt",     "dd",    "figure",
        "figcaption", "svg",  "polygon", "polyline", "g",      "line", "circle"};
    return names;
}

// Every tag a document opens: its element's name and its attribute names (lower case).
struct Tag {
    // Kept in the document's own case; just the attribute names are lowered.
    std::string name;
    std::vector<std::string> attributes;
};
std::vector<Tag> tags(const std::string& doc) {
    std::vector<Tag> out;
    // A letter must follow the '<' directly, so closing tags, a doctype and escaped text such as
    // &lt;b&gt; are not counted. A tag ends at the first '>', which relies on the pages escaping
    // that character inside attribute values.
    static const std::regex tag("<([A-Za-z][A-Za-z0-9-]*)([^>]*)>"), quoted("\"[^\"]*\"|'[^']*'"),
        attribute("([A-Za-z_:][-A-Za-z0-9_:.]*)");
    for (std::sregex_iterator it(doc.begin(), doc.end(), tag), end; it != end; ++it) {
        Tag t{(*it)[1], {}};
        // Quoted values are blanked first, or the words in them would count as attribute names:
        // class="num" becomes class= and yields only "class". A quote that broke out of its value
        // would leave the rest of the record's text standing here as attributes.
        std::string rest = std::regex_replace((*it)[2].str(), quoted, " ");
        // The iterator points into rest, so rest has to be a named string that outlives the loop.
        // The outer loop's end serves here as well, since a default-built iterator marks the end
        // of any sequence.
        for (std::sregex_iterator a(rest.begin(), rest.end(), attribute); a != end; ++a) {
            std::string name = (*a)[1];
            for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            t.attributes.push_back(name);
        }
        out.push_back(t);
    }
    return out;
}

// Works on the parsed tags rather than on the raw text, so a record's escaped markup passes as
// text, while one unescaped tag from it shows up as an unknown element or an extra attribute.
void expectOnlyPageMarkup(const std::string& doc) {
    for (const Tag& t : tags(doc)) {
        EXPECT_TRUE(allowedElements().count(t.name)) << "element <" << t.name << ">";
        // Event handler attributes all begin with "on". Two characters are compared, and tags()
        // has already lowered the names, so onLoad is caught like onload.
        for (const std::string& a : t.attributes)
            EXPECT_NE(a.compare(0, 2, "on"), 0) << "<" << t.name << " " << a;
    }
    // This searches the whole document, visible text included, so a record used with this check
    // must not contain the word itself.
    EXPECT_EQ(doc.find("javascript:"), std::string::npos);
}

// A record with plain values that the page tests then change. No record run is set, so a list row
// shows none until the test assigns one; the length of 412.6 is expected on the pages as "413 m".
LevelSummary level(const std::string& name) {
    LevelSummary l;
    l.level = kId;
    l.name = name;
    l.author = "Ann";
    l.theme = "countryside";
    l.lengthM = 412.6;
    l.runs = 3;
    l.sharedAt = 1798761600;  // 2027-01-01
    return l;
}

// EF BF BD is U+FFFD, the replacement character. A well-formed but unwanted control gives one of
// them, while ill-formed input gives one for each bad byte: the three bytes of the surrogate
// become three. A bad byte must not swallow what follows, so FF and '<' still give an escaped '<'.
// The NUL case passes its length of 9, as a plain literal would end at the NUL, and its expected
// text is split because the 'b' of "bell" would otherwise be read into the hex escape.
TEST(LevelPagesTest, EscapingCoversMarkupQuotesAndKeepsOnlyWellFormedText) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"<>&\"'", "&lt;&gt;&amp;&quot;&#39;"},
        {"plain text 123", "plain text 123"},
        {"Zo\xC3\xAB \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x9A\x97",
         "Zo\xC3\xAB \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x9A\x97"},
        {"&amp;", "&amp;amp;"},
        {"tab\tand\nline", "tab\tand\nline"},
        {std::string("nul\0bell\x07", 9),
         "nul\xEF\xBF\xBD"
         "bell\xEF\xBF\xBD"},
        {"\x7F", "\xEF\xBF\xBD"},
        {"\xC2\x85", "\xEF\xBF\xBD"},                                              // a C1 control
        {"\xC0\xBC", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // an overlong '<'
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // a surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
        {"cut \xE6\x97", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xFF<", "\xEF\xBF\xBD&lt;"},
    };
    for (const Case& c : cases) EXPECT_EQ(pages::escapeHtml(c.in), c.out) << c.in;
}

TEST(LevelPagesTest, HostileRecordsShowAsTextOnEveryPage) {
    // Each string holds at least one character that escaping changes. That is needed below, where
    // the raw form must be absent and the escaped form present.
    const std::vector<std::string> hostile = {"<script>alert(1)</script>", "\"><img src=x onerror=alert(1)>",
                                              "' onmouseover='alert(1)",   "</title><iframe src=//x>",
                                              "<svg onload=alert(1)>",     "]]><style>*{}</style>"};
    for (const std::string& h : hostile) {
        LevelSummary l = level(h);
        l.author = h;
        l.theme = h;
        l.record = LevelRecord{h, 42.5, h};
        LevelPage page;
        page.levels = {l};
        // Page 2 with a next page 3 brings out both paging links, so the search text is also
        // tested inside link addresses and not just in the search field.
        page.next = 3;
        pages::ListView view;
        view.q = h;
        view.page = 2;
        std::vector<LevelRun> runs = {{1, h, 42.5, h, 7}};
        // The empty shape leaves the drawing out, so what is checked on the level page is its text
        // and its table of runs.
        for (const std::string& doc :
             {pages::listPage(page, view), pages::levelPage(l, pages::LevelShape(), runs)}) {
            SCOPED_TRACE(h);
            EXPECT_EQ(doc.find(h), std::string::npos);
            // Absence of the raw text alone would also pass if the page dropped the value, so the
            // escaped form has to be there.
            EXPECT_NE(doc.find(pages::escapeHtml(h)), std::string::npos);
            expectOnlyPageMarkup(doc);
        }
    }
}

// -2.25 is exact in binary, so it is a true tie, and "-2.3" fixes rounding away from zero. A small
// negative that rounds to zero loses its sign, a huge value is held at 9000000000000000, and NaN
// or infinity becomes a dash.
TEST(LevelPagesTest, NumbersHaveOneFormatWhateverTheLocale) {
    struct Fixed {
        double v;
        int decimals;
        const char* out;
    } fixedCases[] = {
        {0, 2, "0.00"},
        {1234.5678, 1, "1234.6"},
        {-2.25, 1, "-2.3"},
        {412.6, 0, "413"},
        {0.005, 3, "0.005"},
        {-0.0001, 2, "0.00"},
        {1e300, 0, "9000000000000000"},
        {std::nan(""), 2, "-"},
        {std::numeric_limits<double>::infinity(), 1, "-"},
    };
    // The time is rounded before its form is chosen: 59.994 stays "59.99 s", but 59.996 rounds to
    // 60.00 and must turn into "1:00.00", never "60.00 s". Negative and NaN times give a dash,
    // whereas zero is a real time.
    struct Time {
        double s;
        const char* out;
    } times[] = {{42.371, "42.37 s"}, {0, "0.00 s"},     {59.994, "59.99 s"}, {59.996, "1:00.00"},
                 {62.37, "1:02.37"},  {600, "10:00.00"}, {-1, "-"},           {std::nan(""), "-"}};
    // Kept as a lambda so that the same expectations run twice, first in the starting locale and
    // then in another one.
    auto check = [&] {
        for (const Fixed& c : fixedCases) EXPECT_EQ(pages::fixed(c.v, c.decimals), c.out) << c.v;
        for (const Time& c : times) EXPECT_EQ(pages::raceTime(c.s), c.out) << c.s;
        EXPECT_EQ(pages::utcDate(1798761600), "2027-01-01");
        EXPECT_EQ(pages::utcDate(0), "1970-01-01");
    };
    check();
    // A locale with a decimal comma, where the machine has one.
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "C.UTF-8"}) {
        // setlocale returns null for a locale the machine lacks. The first one that can be set is
        // used and the rest are skipped; with none, the first check stands alone.
        if (!std::setlocale(LC_ALL, name)) continue;
        SCOPED_TRACE(name);
        check();
        break;
    }
    // The locale belongs to the whole process. Left at a decimal comma, std::stod in the SVG
    // helpers below would read "2.5" as 2 in the tests that follow.
    std::setlocale(LC_ALL, "C");
}

// The path-like cases are padded to exactly 64 characters ("../" plus 61, or 32 + 3 + 29), so they
// can be refused only for their characters and not for their length.
TEST(LevelPagesTest, OnlyLowerCaseHexOfTheRightLengthIsALevelId) {
    struct Case {
        std::string id;
        bool ok;
    } cases[] = {{kId, true},
                 {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", true},
                 {std::string(63, 'a'), false},
                 {std::string(65, 'a'), false},
                 {std::string(64, 'A'), false},
                 {std::string(63, 'a') + "g", false},
                 {std::string(63, 'a') + ".", false},
                 {"../" + std::string(61, 'a'), false},
                 {std::string(32, 'a') + "%2F" + std::string(29, 'a'), false},
                 {"", false}};
    for (const Case& c : cases) EXPECT_EQ(pages::isLevelId(c.id), c.ok) << c.id;
}

// Pages count from 0. A page that is negative, has trailing characters or overflows falls back to
// 0 as a whole, so "2x" is not read as 2. Sort words match by exact case, and an unknown one such
// as "NAME" means newest first.
TEST(LevelPagesTest, ListRequestsReadIntoAView) {
    struct Case {
        const char *sort, *q, *page;
        LevelSort wantSort;
        std::string wantQ;
        int wantPage;
    } cases[] = {
        {"", "", "", LevelSort::New, "", 0},
        {"popular", "hill", "3", LevelSort::Popular, "hill", 3},
        {"name", "", "1", LevelSort::Name, "", 1},
        {"NAME", "", "0", LevelSort::New, "", 0},
        {"new", "", "-2", LevelSort::New, "", 0},
        {"new", "", "2x", LevelSort::New, "", 0},
        {"new", "", "99999999999999999999", LevelSort::New, "", 0},
        {"new", "", "999999", LevelSort::New, "", 999999},
    };
    for (const Case& c : cases) {
        pages::ListView v = pages::listViewOf(c.sort, c.q, c.page);
        EXPECT_EQ(v.sort, c.wantSort) << c.sort;
        EXPECT_EQ(v.q, c.wantQ);
        EXPECT_EQ(v.page, c.wantPage) << c.page;
    }
    // A long search is cut before the character that would cross the bound.
    std::string q = std::string(pages::kMaxQuery - 1, 'a') + "\xC3\xAB" + "tail";
    // The bound counts bytes. The two-byte character starts at the last allowed byte and would end
    // one past it, so it is dropped whole and the result is one byte short of the bound; half a
    // character would be ill-formed text.
    EXPECT_EQ(pages::listViewOf("", q, "").q, std::string(pages::kMaxQuery - 1, 'a'));
    q = std::string(pages::kMaxQuery, 'a') + "b";
    // With one-byte characters the cut falls exactly on the bound, so the full length is kept.
    EXPECT_EQ(pages::listViewOf("", q, "").q, std::string(pages::kMaxQuery, 'a'));
}

// What parseSvg reads back from a drawing. Whatever it does not find stays zero or empty, so tests
// assert the size and the point counts before they index into the lists.
struct Svg {
    double width = 0, height = 0;
    std::vector<pages::Point> outline, fill;
    std::map<std::string, pages::Point> poles;  // marker class → the pole's foot
};

// Reads "0,12.5 10,14" as (0, 12.5) and (10, 14). Only plain decimals match, so a number with an
// exponent would be split up or lost and show as a wrong point.
std::vector<pages::Point> pointList(const std::string& s) {
    std::vector<pages::Point> out;
    static const std::regex pair("(-?[0-9.]+),(-?[0-9.]+)");
    for (std::sregex_iterator it(s.begin(), s.end(), pair), end; it != end; ++it)
        out.push_back({std::stod((*it)[1]), std::stod((*it)[2])});
    return out;
}

// Takes the first match of each element, so it works on a bare drawing and on a whole page that
// contains one. The patterns depend on attribute order and spacing, so a change to the SVG's
// markup may need a change here.
Svg parseSvg(const std::string& svg) {
    Svg out;
    std::smatch m;
    if (std::regex_search(svg, m, std::regex("viewBox=\"0 0 ([0-9.]+) ([0-9.]+)\""))) {
        out.width = std::stod(m[1]);
        out.height = std::stod(m[2]);
    }
    if (std::regex_search(svg, m, std::regex("<polyline[^>]* points=\"([^\"]*)\"")))
        out.outline = pointList(m[1]);
    if (std::regex_search(svg, m, std::regex("<polygon[^>]* points=\"([^\"]*)\"")))
        out.fill = pointList(m[1]);
    // The foot is the line's first end, x1 and y1. No minus sign is accepted, so a marker placed
    // left of or above the view box is not collected, and the tests then miss it.
    static const std::regex pole(
        "<g class=\"([a-z]+)\"><title>[^<]*</title><line x1=\"([0-9.]+)\" y1=\"([0-9.]+)\"");
    for (std::sregex_iterator it(svg.begin(), svg.end(), pole), end; it != end; ++it)
        out.poles[(*it)[1]] = {std::stod((*it)[2]), std::stod((*it)[3])};
    return out;
}

TEST(LevelPagesTest, TheGroundMapsIntoTheViewBoxWithYFlipped) {
    // The ground runs from x = -10 to 90 and from y = -4 to 12, so it covers negative coordinates
    // on both axes and is 100 m wide by 16 m high.
    pages::LevelShape shape;
    shape.ground = {{-10, 2}, {0, 0}, {30, 12}, {60, -4}, {90, 1}};
    shape.start = {0, 0.5};
    shape.hasEnd = true;
    shape.end = {85, 0.6};
    Svg svg = parseSvg(pages::groundSvg(shape));
    // The ground alone is 100 m wide, so a greater width shows that there is a margin at the
    // sides.
    ASSERT_GT(svg.width, 100);
    // Low ground still gets a view at least a sixth as high as it is wide; here that is more than
    // the 16 m the ground itself spans.
    ASSERT_GE(svg.height, svg.width / 6);
    ASSERT_EQ(svg.outline.size(), shape.ground.size());
    for (size_t i = 0; i < svg.outline.size(); ++i) {
        const pages::Point& p = svg.outline[i];
        EXPECT_GE(p.x, 0);
        EXPECT_LE(p.x, svg.width);
        EXPECT_GE(p.y, 0);
        EXPECT_LE(p.y, svg.height);
        // One metre is one unit: distances along x hold, and y runs the other way.
        EXPECT_NEAR(p.x - svg.outline[0].x, shape.ground[i].x - shape.ground[0].x, 0.01);
        // Differences from the first point are compared, so the margins need not be known. For the
        // third point, (30, 12) against (-10, 2), x grows by 40 and y falls by 10, as SVG's y runs
        // downwards.
        EXPECT_NEAR(p.y - svg.outline[0].y, -(shape.ground[i].y - shape.ground[0].y), 0.01);
    }
    // The fill is the outline closed along the bottom edge.
    ASSERT_EQ(svg.fill.size(), shape.ground.size() + 2);
    // The two points added after the outline are the bottom corners: first the one at the far end,
    // then the one below the outline's first point, from where the polygon closes itself.
    EXPECT_NEAR(svg.fill[svg.fill.size() - 2].y, svg.height, 0.01);
    EXPECT_NEAR(svg.fill.back().y, svg.height, 0.01);
    EXPECT_NEAR(svg.fill.back().x, svg.outline.front().x, 0.01);
    // The markers stand on their points.
    ASSERT_TRUE(svg.poles.count("start") && svg.poles.count("end"));
    // The start at (0, 0.5) lies 10 to the right of the first ground point and 1.5 below it. Its
    // own y is used, not the ground's height of 0 at that x.
    EXPECT_NEAR(svg.poles["start"].x - svg.outline[0].x, shape.start.x - shape.ground[0].x, 0.01);
    EXPECT_NEAR(svg.poles["start"].y - svg.outline[0].y, -(shape.start.y - shape.ground[0].y), 0.01);
    EXPECT_NEAR(svg.poles["end"].x - svg.outline[0].x, shape.end.x - shape.ground[0].x, 0.01);

    // The end's coordinates are still set, so this shows that the flag alone decides whether the
    // marker is drawn.
    shape.hasEnd = false;
    EXPECT_FALSE(parseSvg(pages::groundSvg(shape)).poles.count("end"));
    // Without ground points there is no svg element at all, which lets a level page be built from
    // an empty shape.
    EXPECT_EQ(pages::groundSvg(pages::LevelShape()).find("<svg"), std::string::npos);
}

TEST(LevelPagesTest, AShippedLevelIsDrawnFromItsParsedOutline) {
    // The whole path is followed on a real level: its text is parsed, shapeOf turns the geometry
    // into a shape, groundSvg draws it, and parseSvg reads the drawing back for comparison with
    // the geometry.
    LevelGeometry g = LevelGeometry::read(servertest::levelText("pvp_meadow"), "pvp_meadow");
    ASSERT_TRUE(g.ok()) << g.error();
    pages::LevelShape shape = pages::shapeOf(g);
    ASSERT_EQ(shape.ground.size(), g.ground().size());
    ASSERT_TRUE(shape.hasEnd && g.hasStart());
    EXPECT_FLOAT_EQ(shape.end.x, g.endX());
    EXPECT_FLOAT_EQ(shape.start.x, g.start().x);
    EXPECT_FLOAT_EQ(shape.start.y, g.start().y);
    Svg svg = parseSvg(pages::groundSvg(shape));
    ASSERT_EQ(svg.outline.size(), g.ground().size());
    for (const pages::Point& p : svg.outline) {
        EXPECT_TRUE(p.x >= 0 && p.x <= svg.width && p.y >= 0 && p.y <= svg.height);
    }
    // The end pole must stand on the ground below endX. The height is asked from the geometry, so
    // the check does not lean on the y that shapeOf worked out.
    float y = 0;
    ASSERT_TRUE(g.groundAt(g.endX(), &y));
    EXPECT_NEAR(svg.poles["end"].y - svg.outline[0].y, -(y - g.ground()[0].y), 0.01);
}

// One level has a record and the other has no runs, so every page holds both kinds of row. The
// cases cover a single page, a first page, middle pages and a last page.
TEST(LevelPagesTest, ListPageRowsRecordsAndPagingLinks) {
    LevelSummary held = level("Hill & Dale");
    held.record = LevelRecord{"Bob", 62.37, "rally"};
    LevelSummary fresh = level("Flat");
    fresh.level = std::string(64, 'b');
    fresh.runs = 0;
    struct Case {
        // Counted from 0, so page 1 is the second page and the first to have a previous link.
        int page;
        std::optional<int> next;
        bool prev;
    } cases[] = {
        {0, std::nullopt, false}, {0, 1, false}, {1, 2, true}, {2, 3, true}, {5, std::nullopt, true}};
    for (const Case& c : cases) {
        LevelPage page;
        page.levels = {held, fresh};
        page.next = c.next;
        pages::ListView view;
        view.sort = LevelSort::Popular;
        view.q = "a b&c";
        view.page = c.page;
        std::string doc = pages::listPage(page, view);
        SCOPED_TRACE(c.page);
        EXPECT_NE(doc.find("<a href=\"/kestrun/levels/" + kId + "\">Hill &amp; Dale</a>"), std::string::npos);
        EXPECT_NE(
            doc.find("<td class=\"num\">413 m</td><td class=\"num\">3</td><td class=\"num\">1:02.37</td>"
                     "<td>Bob <small>(rally)</small></td>"),
            std::string::npos);
        EXPECT_NE(
            doc.find("<td class=\"num\">0</td><td class=\"num\">&#8212;</td><td class=\"empty\">no runs yet"),
            std::string::npos);
        // The search is encoded twice over: "a b&c" becomes a%20b%26c for the address, and the '&'
        // between the parameters becomes &amp; for the attribute. In the search field below, only
        // the second step applies.
        std::string query = "?sort=popular&amp;q=a%20b%26c";
        // A link back to the first page leaves the page number out: page 1 links to the bare
        // query, page 2 to page=1. The closing quote is part of the searched text, so an address
        // with anything added does not match.
        EXPECT_EQ(doc.find("rel=\"prev\" href=\"/kestrun/levels/" + query +
                           (c.page - 1 > 0 ? "&amp;page=" + std::to_string(c.page - 1) : "") + "\"") !=
                      std::string::npos,
                  c.prev);
        // The check above looks for one exact address. This one also rules out a previous link
        // with another address on pages that should have none.
        EXPECT_EQ(doc.find("rel=\"prev\"") != std::string::npos, c.prev);
        EXPECT_EQ(doc.find("rel=\"next\" href=\"/kestrun/levels/" + query +
                           "&amp;page=" + std::to_string(c.next.value_or(0)) + "\"") != std::string::npos,
                  c.next.has_value());
        EXPECT_EQ(doc.find("rel=\"next\"") != std::string::npos, c.next.has_value());
        // Sorting starts again at the first page and keeps the search; the search keeps the sort.
        EXPECT_NE(doc.find("<a href=\"/kestrun/levels/?q=a%20b%26c\">new</a>"), std::string::npos);
        EXPECT_NE(doc.find("<a href=\"/kestrun/levels/" + query + "\" aria-current=\"page\">popular</a>"),
                  std::string::npos);
        // A submitted form sends only its own fields, so the chosen sort must travel as a hidden
        // one. For the default sort the field is left out, as the empty page below shows.
        EXPECT_NE(doc.find("<input type=\"hidden\" name=\"sort\" value=\"popular\">"), std::string::npos);
        EXPECT_NE(doc.find("name=\"q\" maxlength=\"100\""), std::string::npos);
        EXPECT_NE(doc.find("value=\"a b&amp;c\""), std::string::npos);
    }
    std::string none = pages::listPage(LevelPage(), pages::ListView());
    EXPECT_NE(none.find("No levels here."), std::string::npos);
    EXPECT_EQ(none.find("<table"), std::string::npos);
    EXPECT_EQ(none.find("<nav class=\"pages\""), std::string::npos);
    EXPECT_EQ(none.find("name=\"sort\""), std::string::npos);
}

TEST(LevelPagesTest, LevelPageShowsItsFactsDownloadAndRuns) {
    LevelSummary l = level("Ridge");
    pages::LevelShape shape;
    shape.ground = {{0, 0}, {50, 3}};
    shape.start = {0, 0};
    shape.hasEnd = true;
    shape.end = {48, 2.9};
    // The last number names the run and goes into the replay's address, while the first is its
    // place: place 1 links to 12.rep. The times show both forms, 41.24 s and 1:15.50.
    std::vector<LevelRun> runs = {{1, "Bob", 41.237, "rally", 12}, {2, "Ann", 75.5, "jeep", 9}};
    std::string doc = pages::levelPage(l, shape, runs);
    EXPECT_NE(doc.find("<h1 class=\"level-name\">Ridge</h1>"), std::string::npos);
    EXPECT_NE(
        doc.find("<dt>Author</dt><dd>Ann</dd><dt>Theme</dt><dd>countryside</dd><dt>Length</dt><dd>413 m</dd>"
                 "<dt>Runs</dt><dd>3</dd><dt>Shared</dt><dd>2027-01-01</dd>"),
        std::string::npos);
    EXPECT_NE(doc.find("<svg class=\"ground\""), std::string::npos);
    EXPECT_NE(doc.find("Start at x = 0.0 m, end at x = 48.0 m."), std::string::npos);
    EXPECT_NE(doc.find("href=\"/kestrun/levels/" + kId + ".svg\" download=\"" + kId + ".svg\""),
              std::string::npos);
    EXPECT_NE(doc.find("<tr><td class=\"num\">1</td><td>Bob</td><td class=\"num\">41.24 s</td><td>rally</td>"
                       "<td><a href=\"/kestrun/levels/" +
                       kId + "/runs/12.rep\">replay</a></td></tr>"),
              std::string::npos);
    EXPECT_NE(doc.find("<td class=\"num\">2</td><td>Ann</td><td class=\"num\">1:15.50</td><td>jeep</td>"),
              std::string::npos);
    expectOnlyPageMarkup(doc);

    // With no runs a sentence replaces the table, while the rest of the page is still built.
    std::string empty = pages::levelPage(l, shape, {});
    EXPECT_EQ(empty.find("<table"), std::string::npos);
    EXPECT_NE(empty.find("No runs yet"), std::string::npos);
}

// The page for an unknown level is held to the same headers as an ordinary one, so an error answer
// cannot slip out with a looser policy.
TEST(LevelPagesTest, AnswersCarryAPolicyThatAllowsOnlyThePagesOwnStylesheet) {
    for (int status : {200, 404}) {
        std::string doc =
            status == 200 ? pages::listPage(LevelPage(), pages::ListView()) : pages::notFoundPage();
        kserver::HttpResponse r = pages::htmlAnswer(status, doc);
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(r.contentType, "text/html; charset=utf-8");
        EXPECT_EQ(r.body, doc);
        // Looking up a header that is missing gives an empty string here, so its absence fails the
        // comparisons below instead of stopping the test.
        std::map<std::string, std::string> headers(r.headers.begin(), r.headers.end());
        EXPECT_EQ(headers["X-Content-Type-Options"], "nosniff");
        const std::string& csp = headers["Content-Security-Policy"];
        for (const char* directive : {"default-src 'none'", "img-src 'self' data:", "form-action 'self'",
                                      "base-uri 'none'", "frame-ancestors 'none'"})
            EXPECT_NE(csp.find(directive), std::string::npos) << directive;
        // With no script directive, scripts fall under default-src 'none' and are refused by the
        // browser; "unsafe" would show an inline exception.
        EXPECT_EQ(csp.find("unsafe"), std::string::npos);
        EXPECT_EQ(csp.find("script"), std::string::npos);
        // The style-src hash is the page's one <style> element's.
        size_t open = doc.find("<style>"), close = doc.find("</style>");
        ASSERT_NE(close, std::string::npos);
        // The policy carries the hash of one stylesheet, so a second style element would be
        // ignored by the browser.
        EXPECT_EQ(doc.find("<style", open + 1), std::string::npos);
        // 7 is the length of "<style>". The browser hashes the exact bytes between the tags,
        // whitespace included, so the text must not be trimmed.
        std::string style = doc.substr(open + 7, close - open - 7);
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const unsigned char*>(style.data()), style.size(), digest);
        // The 32 digest bytes encode to 44 characters and a closing NUL, which fit in 64.
        // EVP_EncodeBlock returns the length without the NUL, so n is right for building the
        // string.
        unsigned char b64[64];
        int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
        EXPECT_NE(csp.find("style-src 'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "';"),
                  std::string::npos)
            << csp;
        EXPECT_EQ(doc.find("style="), std::string::npos);  // inline style attributes would be refused
        expectOnlyPageMarkup(doc);
    }
}

}  // namespace

namespace {

TEST(LevelPagesTest, PageAddressesAreAnsweredAndMalformedIdsNeverReachTheSource) {
    // Records each id handed to the source, which is how the test tells an address refused
    // beforehand from one that was looked up and not found.
    std::vector<std::string> asked;
    pages::ListView listed;
    pages::LevelSource source;
    // Keeps the view it was asked for, so the end of the test can check what was read from the
    // query.
    source.list = [&](const pages::ListView& view) {
        listed = view;
        LevelPage page;
        page.levels = {level("Ridge")};
        return page;
    };
    LevelGeometry meadow = LevelGeometry::read(servertest::levelText("pvp_meadow"), "pvp_meadow");
    bool storeDown = false;
    // Stands in for the store: false means the id is unknown and leads to a 404, a StoreError
    // means the store cannot be read. Only on true are the outputs filled in.
    source.level = [&](const std::string& id, LevelSummary* l, pages::LevelShape* shape,
                       std::vector<LevelRun>* runs) {
        asked.push_back(id);
        if (storeDown) throw kserver::StoreError("database gone", true, false, true);
        if (id != kId) return false;
        *l = level("Ridge");
        *shape = pages::shapeOf(meadow);
        runs->push_back({1, "Bob", 40, "rally", 5});
        return true;
    };
    struct Case {
        std::string method, path;
        int status;  // 0: not a page address
        bool reachesSource;
    } cases[] = {
        {"GET", "/kestrun/levels/", 200, false},
        {"GET", "/kestrun/levels/" + kId, 200, true},
        {"GET", "/kestrun/levels/" + std::string(64, 'b'), 404, true},
        {"GET", "/kestrun/levels/" + std::string(64, 'A'), 404, false},
        {"GET", "/kestrun/levels/" + kId + "x", 404, false},
        {"GET", "/kestrun/levels/..", 404, false},
        {"GET", "/kestrun/levels/%00", 404, false},
        {"GET", "/kestrun/levels/" + kId + ".svg", 0, false},
        {"GET", "/kestrun/levels/" + kId + "/runs", 0, false},
        {"GET", "/kestrun/levels", 0, false},
        {"POST", "/kestrun/levels/", 0, false},
        {"GET", "/kestrun/pvp", 0, false},
    };
    // An empty result means the address is not a page's, as with .svg, /runs, a POST or a missing
    // final slash. Both kinds of 404 look the same to the reader; only the well-formed id has
    // reached the source.
    for (const Case& c : cases) {
        asked.clear();
        std::optional<kserver::HttpResponse> r = pages::pageAnswer(c.method, c.path, {}, source);
        SCOPED_TRACE(c.method + " " + c.path);
        ASSERT_EQ(r.has_value(), c.status != 0);
        EXPECT_EQ(asked.size(), c.reachesSource ? 1u : 0u);
        if (!r) continue;
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->contentType, "text/html; charset=utf-8");
        EXPECT_EQ(r->body.find("No such level") != std::string::npos, c.status == 404);
    }
    // The level page draws the stored file's ground; the list reads its view from the query.
    std::optional<kserver::HttpResponse> page =
        pages::pageAnswer("GET", "/kestrun/levels/" + kId, {}, source);
    ASSERT_TRUE(page);
    // The whole page is parsed here, and a point for each ground point shows that the shape from
    // the source was drawn.
    EXPECT_EQ(parseSvg(page->body).outline.size(), meadow.ground().size());
    EXPECT_NE(page->body.find("/runs/5.rep"), std::string::npos);
    // A store that cannot be read is a page that says so, to be tried again.
    storeDown = true;
    page = pages::pageAnswer("GET", "/kestrun/levels/" + kId, {}, source);
    ASSERT_TRUE(page);
    // The source's exception is turned into an answer inside pageAnswer; it must not escape to the
    // caller.
    EXPECT_EQ(page->status, 503);
    EXPECT_NE(page->body.find("cannot be shown right now"), std::string::npos);
    storeDown = false;
    // The answer is not needed; what counts is the view that reached the source's list function.
    pages::pageAnswer("GET", "/kestrun/levels/", {{"sort", "name"}, {"q", "ri"}, {"page", "2"}}, source);
    EXPECT_EQ(listed.sort, LevelSort::Name);
    EXPECT_EQ(listed.q, "ri");
    EXPECT_EQ(listed.page, 2);
}

}  // namespace

namespace {

// The pages served by the server beside the level API, from its level service and store.
TEST(LevelPagesTest, TheServerAnswersItsPagesBesideTheApiAndA503WhileTheStoreFails) {
    // The test above supplies its own source; here a running server answers over HTTP from a level
    // that was really shared.
    servertest::ServerHarness h(false);
    ASSERT_TRUE(h.ok()) << h.error();
    servertest::Client c(h.port());
    std::string key;
    ASSERT_GT(c.registerWithKey("Ann", &key), 0);
    httplib::Client http("127.0.0.1", h.port());
    // The name carries markup on purpose. It must come back escaped in the list and on the level
    // page after passing through upload and store.
    httplib::MultipartFormDataItems items = {
        {"file", servertest::levelText("pvp_meadow"), "level.svg", "image/svg+xml"},
        {"data", "{\"name\":\"Meadow <i>\", \"theme\":\"country\"}", "", ""}};
    auto shared = http.Post("/kestrun/levels", {{"Kestrun-Key", key}}, items);
    ASSERT_TRUE(shared && shared->status == 200) << (shared ? shared->body : "no answer");
    Json::Value v;
    Json::Reader().parse(shared->body, v);
    const std::string id = v["level"].asString();

    // The final slash divides the two: /kestrun/levels/ is the web page, /kestrun/levels the API's
    // JSON. The id with its first character cut off is malformed and the one of all zeros is well
    // formed but not stored; both get the same page.
    struct Case {
        std::string path;
        int status;
        std::string type, holds;
    } cases[] = {
        {"/kestrun/levels/", 200, "text/html; charset=utf-8",
         "<a href=\"/kestrun/levels/" + id + "\">Meadow &lt;i&gt;</a>"},
        {"/kestrun/levels/?sort=name&q=mead", 200, "text/html; charset=utf-8", "Meadow &lt;i&gt;</a>"},
        {"/kestrun/levels/?q=nothing", 200, "text/html; charset=utf-8", "No levels here."},
        {"/kestrun/levels/" + id, 200, "text/html; charset=utf-8",
         "<h1 class=\"level-name\">Meadow &lt;i&gt;</h1>"},
        {"/kestrun/levels/" + std::string(64, '0'), 404, "text/html; charset=utf-8", "No such level"},
        {"/kestrun/levels/" + id.substr(1), 404, "text/html; charset=utf-8", "No such level"},
        {"/kestrun/levels", 200, "application/json", "\"levels\""},
        {"/kestrun/levels/" + id + ".svg", 200, "image/svg+xml", "<svg"},
        {"/kestrun/levels/" + id + "/runs", 200, "application/json", "\"runs\""},
    };
    for (const Case& k : cases) {
        auto r = http.Get(k.path.c_str());
        ASSERT_TRUE(r) << k.path;
        EXPECT_EQ(r->status, k.status) << k.path;
        EXPECT_EQ(r->get_header_value("Content-Type"), k.type) << k.path;
        EXPECT_NE(r->body.find(k.holds), std::string::npos) << k.path << "\n" << r->body;
        // Only the HTML type begins with 't', so the policy of the pages is expected on them and
        // not on the JSON or SVG answers.
        if (k.type[0] == 't') {
            EXPECT_EQ(r->get_header_value("Content-Security-Policy"), pages::contentSecurityPolicy());
        }
    }
    h.faults().failNext(1000, 1, false);
    // Both the list and the level page need the store, so both must turn its failure into a
    // readable HTML page with status 503.
    for (const std::string& path : {std::string("/kestrun/levels/"), "/kestrun/levels/" + id}) {
        auto r = http.Get(path.c_str());
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 503) << path;
        EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8");
        EXPECT_NE(r->body.find("cannot be shown right now"), std::string::npos);
    }
    h.faults().failNext(0, 0, true);
}

}  // namespace
