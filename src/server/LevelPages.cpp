/*
 * Turns a GET for a shared-level address into a finished HTML answer. Control enters at
 * pageAnswer(), which declines addresses that are not pages, normalises the list parameters or
 * checks the id, asks the LevelSource for records and hands them to listPage() or levelPage().
 * Those build the body as one string, escaping text as they insert it; document() wraps it with
 * the stylesheet and htmlAnswer() adds the headers. The stylesheet and the hash in the policy both
 * come from kStyle, so they must stay byte for byte the same. Data kept between calls is constant.
 */
#include "server/LevelPages.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "game/levelgeom/LevelGeometry.h"
#include "server/Store.h"

namespace kserver {
namespace pages {

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// The bytes of one valid UTF-8 sequence at s[i] (not overlong, no surrogates, at most U+10FFFF), or 0.
size_t utf8Sequence(const std::string& s, size_t i) {
    // Reading past the end gives 0, which is no continuation byte, so a sequence cut off by the
    // end of the string fails the tests below without a length check of its own.
    auto at = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
    auto cont = [](unsigned char c) { return c >= 0x80 && c <= 0xBF; };
    unsigned char c = at(0);
    // Leads C0 and C1 are left out because they could only spell ASCII in an overlong form.
    if (c >= 0xC2 && c <= 0xDF) return cont(at(1)) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        // The second byte's range narrows for two leads: after E0 anything below A0 would be
        // overlong (under U+0800), after ED anything above 9F would be a surrogate.
        unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        return at(1) >= lo && at(1) <= hi && cont(at(2)) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        // Likewise, after F0 a second byte below 90 would be overlong (under U+10000), and after
        // F4 one above 8F would pass U+10FFFF.
        unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        return at(1) >= lo && at(1) <= hi && cont(at(2)) && cont(at(3)) ? 4 : 0;
    }
    // Stray continuation bytes and impossible leads end here, and so would ASCII, which
    // escapeHtml() therefore handles before it calls this.
    return 0;
}

// The pages' one stylesheet, allowed by its hash in the policy.
const char kStyle[] =
    "body{font-family:'DejaVu Sans',sans-serif;margin:0;background:#f4f1ea;color:#222}"
    "header{background:#2f3b2a;color:#fff;padding:0.6em 1.2em}"
    "header a{color:#fff;text-decoration:none}h1{margin:0.2em 0;font-size:1.5em}"
    "main{max-width:60em;margin:0 auto;padding:1em}"
    "table{border-collapse:collapse;width:100%;background:#fff}"
    "th,td{padding:0.35em 0.6em;border-bottom:1px solid #ddd;text-align:left}"
    "th{background:#e6e1d3}td.num,th.num{text-align:right;font-variant-numeric:tabular-nums}"
    "a{color:#1d5e8c}nav{margin:0.8em 0}nav a{margin-right:1em}"
    "nav a[aria-current]{font-weight:bold;color:#222;text-decoration:none}"
    "form{margin:0.8em 0}input[type=search]{width:20em;padding:0.3em}"
    "dl.facts{display:grid;grid-template-columns:max-content auto;gap:0.2em 1em}"
    "dl.facts dt{font-weight:bold}dl.facts dd{margin:0}"
    "svg.ground{display:block;width:100%;height:auto;max-height:60vh;background:#d8e9f5;"
    "border:1px solid #999}"
    ".empty{font-style:italic}";

// The digest must cover exactly what stands between <style> and </style>, so the terminating null
// is left out. If document() put even a space beside kStyle, browsers would refuse the stylesheet.
std::string styleHash() {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(kStyle), sizeof kStyle - 1, digest);
    // The 32 digest bytes become 44 base64 characters, and EVP_EncodeBlock() adds a null that its
    // return value does not count, so 64 bytes are enough.
    unsigned char b64[64];
    int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

// The title is escaped here and must arrive raw, or it would be escaped twice. The body goes in as
// it is, so callers must have escaped every text inside it.
std::string document(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<meta name=\"referrer\" content=\"no-referrer\">"
           "<title>" +
           escapeHtml(title) + "</title><style>" + kStyle +
           "</style></head>\n<body><header><h1><a href=\"/kestrun/levels/\">Kestrun shared levels</a></h1>"
           "</header>\n<main>\n" +
           body + "</main>\n</body></html>\n";
}

// The id is encoded as a single path segment: a '/' in it would become %2F and could not start
// another segment.
std::string levelHref(const std::string& id) { return "/kestrun/levels/" + urlEncode(id); }

// Both branches give exactly two cells, matching the Record and Holder columns of listPage(); a
// change here must keep the table's header in step.
std::string recordCells(const std::optional<LevelRecord>& record) {
    if (!record) return "<td class=\"num\">&#8212;</td><td class=\"empty\">no runs yet</td>";
    return "<td class=\"num\">" + escapeHtml(raceTime(record->time)) + "</td><td>" +
           escapeHtml(record->name) + " <small>(" + escapeHtml(record->car) + ")</small></td>";
}

}  // namespace

std::string escapeHtml(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // n is 0 for an invalid sequence, otherwise the length by which a whole character is
            // copied or replaced.
            size_t n = utf8Sequence(text, i);
            // C1 controls (U+0080 to U+009F) are no text either.
            if (!n || (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)) {
                out += kReplacement;
                // Only one byte is skipped after an invalid one, so a valid character right behind
                // it survives: E2 followed by 'A' gives U+FFFD and then 'A'. A C1 control is
                // skipped whole and leaves one replacement, not two.
                i += n ? n : 1;
            } else {
                out.append(text, i, n);
                i += n;
            }
            continue;
        }
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)
                    out += kReplacement;
                else
                    out += static_cast<char>(c);
        }
        ++i;
    }
    return out;
}

// Works byte by byte, so a character outside ASCII becomes several escapes: U+00E9 (C3 A9) gives
// %C3%A9. A space becomes %20, not '+'.
std::string urlEncode(const std::string& value) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : value) {
        // Without the unsigned type, a byte from 0x80 on could be negative and c >> 4 would index
        // before kHex.
        unsigned char c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Rounds to a whole number of last-decimal units and prints the integer parts, so no locale's
// decimal comma can appear. fixed(3.05, 2) makes 305 units: 305 / 100 is "3", 305 % 100 is "5",
// padded to "05", giving "3.05".
std::string fixed(double v, int decimals) {
    if (!std::isfinite(v)) return "-";
    decimals = std::max(0, std::min(6, decimals));
    int64_t scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    // Beyond this a double no longer holds every unit of the last decimal anyway.
    double limit = 9e15 / static_cast<double>(scale);
    // The clamp also keeps llround() inside int64_t's range. With two decimals the bound is 9e13,
    // and larger values print as that bound.
    v = std::max(-limit, std::min(limit, v));
    int64_t units = std::llround(v * static_cast<double>(scale));
    // The sign comes from the rounded units, not from v, so -0.001 with two decimals prints "0.00"
    // and not "-0.00".
    std::string out = units < 0 ? "-" : "";
    uint64_t magnitude = units < 0 ? static_cast<uint64_t>(-units) : static_cast<uint64_t>(units);
    out += std::to_string(magnitude / static_cast<uint64_t>(scale));
    if (decimals) {
        std::string frac = std::to_string(magnitude % static_cast<uint64_t>(scale));
        out += "." + std::string(decimals - frac.size(), '0') + frac;
    }
    return out;
}

// A time just under a minute may round up to it: 59.996 gives "60.00" from fixed(), is not
// returned there, and goes on as 6000 hundredths to become "1:00.00".
std::string raceTime(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) return "-";
    if (seconds < 60) {
        std::string s = fixed(seconds, 2);
        if (s != "60.00") return s + " s";
    }
    // Rounding once, before minutes and seconds are split, keeps the seconds below 60. 62.37 gives
    // 6237 hundredths: 1 minute and 237 left, "2.37", padded to "1:02.37". Minutes never roll into
    // hours, so 3600 gives "60:00.00". The cap keeps the product in range.
    int64_t hundredths = std::llround(std::min(seconds, 1e9) * 100);
    std::string rest = fixed(static_cast<double>(hundredths % 6000) / 100, 2);
    return std::to_string(hundredths / 6000) + ":" + (rest.size() < 5 ? "0" : "") + rest;
}

// gmtime_r() fills the local tm, where gmtime() would share one buffer between threads rendering
// pages at once. It returns null when the year does not fit, and the date is then "-".
std::string utcDate(int64_t unixSeconds) {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return "-";
    char buf[32];
    snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

// Upper-case hex is refused, so an id has a single spelling. pageAnswer() relies on this test
// before it asks the source for a level.
bool isLevelId(const std::string& id) {
    return id.size() == 64 && std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// These words serve as link labels and as the sort parameter, so they must match what listViewOf()
// compares with; a word changed only here would make its link fall back to the default order.
const char* sortName(LevelSort sort) {
    switch (sort) {
        case LevelSort::Popular:
            return "popular";
        case LevelSort::Name:
            return "name";
        case LevelSort::New:
            break;
    }
    return "new";
}

// Never fails: whatever is not recognised leaves the ListView's default in place, so raw request
// parameters can be passed in.
ListView listViewOf(const std::string& sort, const std::string& q, const std::string& page) {
    ListView view;
    if (sort == "popular") view.sort = LevelSort::Popular;
    if (sort == "name") view.sort = LevelSort::Name;
    view.q = q;
    if (view.q.size() > kMaxQuery) {
        // view.q[cut] is the first byte to be dropped. While it is a continuation byte the cut
        // moves back to that character's lead: with a two-byte character at bytes 99 and 100, the
        // cut goes from 100 to 99 and the character is dropped whole.
        size_t cut = kMaxQuery;
        while (cut > 0 && (static_cast<unsigned char>(view.q[cut]) & 0xC0) == 0x80) --cut;
        view.q.resize(cut);
    }
    // std::stoi() throws on text without digits and on overflow. The empty test (all_of() accepts
    // an empty string), the digits-only test and the limit of six digits rule out both; "-1" and
    // "2x" stay on the first page.
    if (!page.empty() && page.size() <= 6 &&
        std::all_of(page.begin(), page.end(), [](char c) { return c >= '0' && c <= '9'; }))
        view.page = std::max(ListView::kFirstPage, std::stoi(page));
    return view;
}

// The inverse of listViewOf(): sort by name, q "a b" and page 2 give "?sort=name&q=a%20b&page=2".
// The '&' is raw, so callers pass the result through escapeHtml() before it goes into an
// attribute.
std::string listHref(const ListView& view) {
    std::string query;
    auto add = [&](const std::string& field) { query += (query.empty() ? "?" : "&") + field; };
    if (view.sort != LevelSort::New) add(std::string("sort=") + sortName(view.sort));
    if (!view.q.empty()) add("q=" + urlEncode(view.q));
    if (view.page != ListView::kFirstPage) add("page=" + std::to_string(view.page));
    return "/kestrun/levels/" + query;
}

LevelShape shapeOf(const LevelGeometry& geometry) {
    LevelShape shape;
    // A point that is not finite would end the browser's reading of the whole outline.
    for (const b2Vec2& p : geometry.ground())
        if (std::isfinite(p.x) && std::isfinite(p.y)) shape.ground.push_back({p.x, p.y});
    // Without a start of its own the level starts at its first ground point, and without ground
    // either at the Point default, 0,0.
    if (geometry.hasStart())
        shape.start = {geometry.start().x, geometry.start().y};
    else if (!shape.ground.empty())
        shape.start = shape.ground.front();
    shape.hasEnd = geometry.hasEnd();
    // groundAt() supplies the height at the end's x; when it finds none, the end is drawn at the
    // start's height.
    if (shape.hasEnd) {
        float y = 0;
        shape.end = {geometry.endX(), geometry.groundAt(geometry.endX(), &y) ? y : shape.start.y};
    }
    return shape;
}

// Finds the box around ground and markers, then writes each point relative to its top left corner.
// Ground from (0,0) to (100,0) with the start at (0,0) gives margin 4, width 108 and top 12.64;
// bottom is the lower of -4 and 12.64 - 18 = -5.36, so the height is 18.
std::string groundSvg(const LevelShape& shape) {
    // The code below needs at least one point: it takes front() and back() and cuts the last
    // character off the points string.
    if (shape.ground.empty()) return "<p class=\"empty\">This level has no ground to draw.</p>\n";
    // The box grows from the start rather than from zero, so a level far from the origin does not
    // stretch the drawing back to it.
    double minX = shape.start.x, maxX = minX, minY = shape.start.y, maxY = minY;
    auto extend = [&](const Point& p) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    };
    for (const Point& p : shape.ground) extend(p);
    if (shape.hasEnd) extend(shape.end);
    // The minimum of 1 keeps the width above zero even when all points coincide; a viewBox without
    // width would show nothing.
    double margin = std::max(1.0, 0.04 * std::max(maxX - minX, maxY - minY));
    double width = maxX - minX + 2 * margin;
    // Room above the ground for the markers, and a strip at least a sixth as high as it is wide.
    double top = maxY + margin + 0.08 * width;
    double bottom = std::min(minY - margin, top - width / 6);
    double height = top - bottom;
    double left = minX - margin;
    auto sx = [&](double x) { return fixed(x - left, 2); };
    auto sy = [&](double y) { return fixed(top - y, 2); };
    auto xy = [&](const Point& p) { return sx(p.x) + "," + sy(p.y); };

    std::string points;
    for (const Point& p : shape.ground) points += xy(p) + " ";
    // After the last ground point the outline drops to the bottom edge, runs back below the first
    // point, and the polygon closes itself up to it.
    std::string fill = points + sx(shape.ground.back().x) + "," + sy(bottom) + " " +
                       sx(shape.ground.front().x) + "," + sy(bottom);
    std::string w = fixed(width, 2), h = fixed(height, 2);
    // Pole and circle together reach 0.068 of the width above their point, within the 0.08
    // reserved above the highest one, so markers are not clipped.
    double pole = 0.06 * width, r = 0.008 * width;
    std::string svg = "<svg class=\"ground\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + w + " " +
                      h + "\" width=\"" + w + "\" height=\"" + h +
                      "\" role=\"img\" aria-label=\"The level's ground, start and end\">";
    svg += "<polygon class=\"earth\" fill=\"#5a8f29\" stroke=\"none\" points=\"" + fill + "\"/>";
    // The viewBox is in metres, so a plain stroke width of 2 would be two metres thick;
    // non-scaling-stroke makes it screen pixels. substr() drops the space after the last point.
    svg +=
        "<polyline class=\"outline\" fill=\"none\" stroke=\"#2e4d12\" stroke-width=\"2\" "
        "vector-effect=\"non-scaling-stroke\" stroke-linejoin=\"round\" points=\"" +
        points.substr(0, points.size() - 1) + "\"/>";
    // cls, colour and title go in unescaped, so pass only literals.
    auto marker = [&](const char* cls, const char* colour, const char* title, const Point& p) {
        return std::string("<g class=\"") + cls + "\"><title>" + title + "</title><line x1=\"" + sx(p.x) +
               "\" y1=\"" + sy(p.y) + "\" x2=\"" + sx(p.x) + "\" y2=\"" + sy(p.y + pole) + "\" stroke=\"" +
               colour + "\" stroke-width=\"3\" vector-effect=\"non-scaling-stroke\"/><circle cx=\"" +
               sx(p.x) + "\" cy=\"" + sy(p.y + pole) + "\" r=\"" + fixed(r, 2) + "\" fill=\"" + colour +
               "\"/></g>";
    };
    svg += marker("start", "#1f6fd1", "Start", shape.start);
    if (shape.hasEnd) svg += marker("end", "#d1261f", "End", shape.end);
    return svg + "</svg>\n";
}

// page holds the records to show, view the request they answer; every link is a changed copy of
// view, so search and order carry over.
std::string listPage(const LevelPage& page, const ListView& view) {
    std::string body =
        "<form method=\"get\" action=\"/kestrun/levels/\" role=\"search\">"
        "<input type=\"search\" name=\"q\" maxlength=\"100\" placeholder=\"Name or author\" "
        "aria-label=\"Search levels\" value=\"" +
        escapeHtml(view.q) + "\">";
    // Submitting a GET form replaces the query of its action, so the order has to travel as a
    // field. The page number is left out, and a new search starts on the first page.
    if (view.sort != LevelSort::New)
        body += "<input type=\"hidden\" name=\"sort\" value=\"" + std::string(sortName(view.sort)) + "\">";
    body += " <button type=\"submit\">Search</button></form>\n<nav class=\"sort\">Sort by: ";
    for (LevelSort s : {LevelSort::New, LevelSort::Popular, LevelSort::Name}) {
        ListView v = view;
        v.sort = s;
        // A page number means nothing in another order, so changing the order goes back to the
        // first page.
        v.page = ListView::kFirstPage;
        body += "<a href=\"" + escapeHtml(listHref(v)) + "\"" +
                (s == view.sort ? " aria-current=\"page\"" : "") + ">" + sortName(s) + "</a>";
    }
    body += "</nav>\n";
    if (!view.q.empty())
        body += "<p class=\"query\">Levels matching &#8220;" + escapeHtml(view.q) + "&#8221;</p>\n";
    if (page.levels.empty()) {
        body += "<p class=\"empty\">No levels here.</p>\n";
    } else {
        body +=
            "<table class=\"levels\"><thead><tr><th>Level</th><th>Author</th><th>Theme</th>"
            "<th class=\"num\">Length</th><th class=\"num\">Runs</th><th class=\"num\">Record</th>"
            "<th>Holder</th></tr></thead>\n<tbody>\n";
        for (const LevelSummary& l : page.levels)
            body += "<tr><td><a href=\"" + escapeHtml(levelHref(l.level)) + "\">" + escapeHtml(l.name) +
                    "</a></td><td>" + escapeHtml(l.author) + "</td><td>" + escapeHtml(l.theme) +
                    "</td><td class=\"num\">" + fixed(l.lengthM, 0) + " m</td><td class=\"num\">" +
                    std::to_string(l.runs) + "</td>" + recordCells(l.record) + "</tr>\n";
        body += "</tbody></table>\n";
    }
    std::string links;
    // Does not depend on page.levels, so a page past the end still offers a way back.
    if (view.page > ListView::kFirstPage) {
        ListView prev = view;
        prev.page = view.page - 1;
        links += "<a rel=\"prev\" href=\"" + escapeHtml(listHref(prev)) + "\">&#8592; Previous</a>";
    }
    // Whether there is a next page, and its number, come from the source; an empty page.next means
    // there is no link.
    if (page.next) {
        ListView next = view;
        next.page = *page.next;
        links += "<a rel=\"next\" href=\"" + escapeHtml(listHref(next)) + "\">Next &#8594;</a>";
    }
    if (!links.empty()) body += "<nav class=\"pages\">" + links + "</nav>\n";
    return document("Shared levels", body);
}

std::string levelPage(const LevelSummary& level, const LevelShape& shape, const std::vector<LevelRun>& runs) {
    std::string body = "<h1 class=\"level-name\">" + escapeHtml(level.name) + "</h1>\n<dl class=\"facts\">";
    // Escapes the value but not the term, which must be a literal.
    auto fact = [&](const char* term, const std::string& value) {
        body += std::string("<dt>") + term + "</dt><dd>" + escapeHtml(value) + "</dd>";
    };
    fact("Author", level.author);
    fact("Theme", level.theme);
    fact("Length", fixed(level.lengthM, 0) + " m");
    fact("Runs", std::to_string(level.runs));
    fact("Shared", utcDate(level.sharedAt));
    body +=
        "</dl>\n<figure>" + groundSvg(shape) + "<figcaption>Start at x = " + fixed(shape.start.x, 1) + " m";
    body += shape.hasEnd ? ", end at x = " + fixed(shape.end.x, 1) + " m." : ", no end.";
    // The ".svg" ending makes pageAnswer() decline this address, so the download is left to
    // another route. The replay links below are declined too, for their extra '/'.
    body += "</figcaption></figure>\n<p><a class=\"download\" href=\"" + escapeHtml(levelHref(level.level)) +
            ".svg\" download=\"" + escapeHtml(level.level) + ".svg\">Download the level (SVG)</a></p>\n";
    body += "<h2>Top runs</h2>\n";
    if (runs.empty()) {
        body += "<p class=\"empty\">No runs yet: race it in the game to set the record.</p>\n";
    } else {
        body +=
            "<table class=\"runs\"><thead><tr><th class=\"num\">Rank</th><th>Driver</th>"
            "<th class=\"num\">Time</th><th>Car</th><th>Replay</th></tr></thead>\n<tbody>\n";
        for (const LevelRun& r : runs)
            body += "<tr><td class=\"num\">" + std::to_string(r.rank) + "</td><td>" + escapeHtml(r.name) +
                    "</td><td class=\"num\">" + escapeHtml(raceTime(r.time)) + "</td><td>" +
                    escapeHtml(r.car) + "</td><td><a href=\"" + escapeHtml(levelHref(level.level)) +
                    "/runs/" + std::to_string(r.run) + ".rep\">replay</a></td></tr>\n";
        body += "</tbody></table>\n";
    }
    body += "<p><a href=\"/kestrun/levels/\">&#8592; All levels</a></p>\n";
    // The name is passed raw because document() escapes its title.
    return document(level.name + " - shared level", body);
}

std::string notFoundPage() {
    return document("No such level",
                    "<h1>No such level</h1>\n<p>There is no shared level at this address. "
                    "<a href=\"/kestrun/levels/\">All levels</a></p>\n");
}

std::string unavailablePage() {
    return document("Levels unavailable",
                    "<h1>The levels cannot be shown right now</h1>\n<p>Please try again "
                    "in a moment.</p>\n");
}

// Built on the first call and then shared; initialising a local static is thread-safe. The hash
// admits the <style> element but not style attributes, so new markup must use classes or SVG
// attributes such as fill. form-action, base-uri and frame-ancestors are named because default-src
// does not cover them.
const std::string& contentSecurityPolicy() {
    static const std::string policy = "default-src 'none'; style-src " + styleHash() +
                                      "; img-src 'self' data:; form-action 'self'; base-uri 'none'; "
                                      "frame-ancestors 'none'";
    return policy;
}

// Error pages pass through here as well, so they carry the same policy as the others.
HttpResponse htmlAnswer(int status, const std::string& doc) {
    HttpResponse r;
    r.status = status;
    r.contentType = "text/html; charset=utf-8";
    r.body = doc;
    r.headers.emplace_back("Content-Security-Policy", contentSecurityPolicy());
    r.headers.emplace_back("X-Content-Type-Options", "nosniff");
    r.headers.emplace_back("Referrer-Policy", "no-referrer");
    return r;
}

// An empty result means the address is not a page and the caller may try other routes; that
// differs from a 404 page, which is a final answer. HEAD is declined like every method but GET.
std::optional<HttpResponse> pageAnswer(const std::string& method, const std::string& path,
                                       const std::map<std::string, std::string>& params,
                                       const LevelSource& source) {
    static const std::string kPrefix = "/kestrun/levels/";
    if (method != "GET" || path.compare(0, kPrefix.size(), kPrefix) != 0) return std::nullopt;
    std::string name = path.substr(kPrefix.size());
    // The size test comes first because size() - 4 would wrap around for a shorter name.
    bool file = name.size() >= 4 && name.compare(name.size() - 4, 4, ".svg") == 0;
    if (name.find('/') != std::string::npos || file) return std::nullopt;
    // A missing parameter reads as an empty string, which listViewOf() turns into the default.
    auto param = [&](const char* key) {
        auto it = params.find(key);
        return it == params.end() ? std::string() : it->second;
    };
    // Covers both the source's calls and the rendering. Only StoreError becomes a 503 page; other
    // exceptions go on to the caller.
    try {
        if (name.empty()) {
            ListView view = listViewOf(param("sort"), param("q"), param("page"));
            // The source gets the normalised view, and the same view draws the links, so records
            // and links agree.
            return htmlAnswer(200, listPage(source.list(view), view));
        }
        LevelSummary level;
        LevelShape shape;
        std::vector<LevelRun> runs;
        // The order matters: || stops at a malformed name, so the source is asked only for
        // well-formed ids. An id it does not know gets the same 404 page.
        if (!isLevelId(name) || !source.level(name, &level, &shape, &runs))
            return htmlAnswer(404, notFoundPage());
        return htmlAnswer(200, levelPage(level, shape, runs));
    } catch (const StoreError&) {
        HttpResponse r = htmlAnswer(503, unavailablePage());
        r.headers.emplace_back("Retry-After", "5");
        return r;
    }
}

}  // namespace pages
}  // namespace kserver
