#include "game/svgplain/SVGNormaliser.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "engine/base/SAXParser.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

using Attr = std::pair<std::string, std::string>;
using Attrs = std::vector<Attr>;

const std::string* find(const Attrs& attrs, const char* key) {
    for (const Attr& a : attrs)
        if (a.first == key) return &a.second;
    return nullptr;
}

std::string get(const Attrs& attrs, const char* key) {
    const std::string* v = find(attrs, key);
    return v ? *v : std::string();
}

void set(Attrs& attrs, const char* key, const std::string& value) {
    for (Attr& a : attrs)
        if (a.first == key) {
            a.second = value;
            return;
        }
    attrs.emplace_back(key, value);
}

void erase(Attrs& attrs, const char* key) {
    for (auto it = attrs.begin(); it != attrs.end(); ++it)
        if (it->first == key) {
            attrs.erase(it);
            return;
        }
}

bool isWsp(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Skips white space and at most one comma between numbers.
void skipSeparators(const std::string& s, size_t& i) {
    while (i < s.size() && isWsp(s[i])) ++i;
    if (i < s.size() && s[i] == ',') {
        ++i;
        while (i < s.size() && isWsp(s[i])) ++i;
    }
}

// An SVG number at i (sign, digits, one point, exponent); false when there is none. strtod alone would
// also take "inf", hex and a second point's digits.
bool readNumber(const std::string& s, size_t& i, double* out) {
    size_t j = i;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    size_t digits = 0;
    while (j < s.size() && isdigit(static_cast<unsigned char>(s[j]))) ++j, ++digits;
    if (j < s.size() && s[j] == '.') {
        ++j;
        while (j < s.size() && isdigit(static_cast<unsigned char>(s[j]))) ++j, ++digits;
    }
    if (digits == 0) return false;
    if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
        size_t k = j + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        if (k < s.size() && isdigit(static_cast<unsigned char>(s[k]))) {
            while (k < s.size() && isdigit(static_cast<unsigned char>(s[k]))) ++k;
            j = k;
        }
    }
    std::string text = s.substr(i, j - i);
    *out = strtod(text.c_str(), nullptr);
    i = j;
    return std::isfinite(*out);
}

// A length attribute in user units: a plain number or one with an absolute unit ("210mm").
bool readLength(const std::string& s, double* out) {
    size_t i = 0;
    while (i < s.size() && isWsp(s[i])) ++i;
    double v;
    if (!readNumber(s, i, &v)) return false;
    std::string unit = s.substr(i);
    while (!unit.empty() && isWsp(unit.back())) unit.pop_back();
    static const struct {
        const char* name;
        double px;
    } kUnits[] = {{"", 1},    {"px", 1},         {"mm", 96 / 25.4}, {"cm", 96 / 2.54},
                  {"in", 96}, {"pt", 96.0 / 72}, {"pc", 16}};
    for (const auto& u : kUnits)
        if (unit == u.name) {
            *out = v * u.px;
            return true;
        }
    return false;
}

std::string escape(const std::string& s, bool attribute) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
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
                out += attribute ? "&quot;" : "\"";
                break;
            // A line break written as a reference keeps every element on its source line.
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            case '\t':
                out += attribute ? "&#9;" : "\t";
                break;
            default:
                out += c;
        }
    }
    return out;
}

struct Point {
    double x, y;
};

class Writer : public kengine::SAXDelegator {
public:
    explicit Writer(SVGNormalised* result) : m_result(result) {}
    const kengine::SAXParser* m_sax = nullptr;

    void startElement(void*, const char* name, const char** atts) override {
        if (m_skip > 0) {
            ++m_skip;
            return;
        }
        std::string element = name;
        if (isActive(element)) {
            // A level is drawn, never run: what could run or fetch leaves with everything inside it.
            fileProblem("the <" + element + "> element is dropped: a level holds shapes only");
            m_skip = 1;
            return;
        }
        Attrs attrs;
        for (int i = 0; atts && atts[i] && atts[i + 1]; i += 2) {
            if (isActiveAttribute(atts[i], atts[i + 1])) {
                fileProblem(std::string("the attribute ") + atts[i] +
                            " is dropped: a level refers to nothing "
                            "outside itself and runs nothing");
                continue;
            }
            attrs.emplace_back(atts[i], atts[i + 1]);
        }
        bool inPhysicsLayer = !m_inPhysics.empty() && m_inPhysics.back();
        if (element == "g") {
            // The reader switches reading at every labelled group, layer or not, for all that follows.
            std::string label = get(attrs, "inkscape:label");
            if (!label.empty()) {
                m_physics = label.compare(0, 8, "physics:") == 0;
                if (!m_physics && inPhysicsLayer)
                    fileProblem("the group \"" + label + "\" inside a physics layer switches reading off for its "
                                "shapes and every shape after it (only labels beginning with physics: are read): "
                                "name it physics:" + label + ", or remove its label (Object > Object Properties)");
                inPhysicsLayer = inPhysicsLayer || m_physics;
            }
        }
        SVGMatrix parent = m_ctm.empty() ? SVGMatrix() : m_ctm.back();
        SVGMatrix own;
        std::string transform = get(attrs, "transform");
        if (!transform.empty()) {
            std::string why;
            if (!SVGNormaliser::parseTransform(transform, &own, &why))
                problem("the transform \"" + transform + "\" is not read (" + why +
                        "); the shape stays untransformed");
            erase(attrs, "transform");
        }
        SVGMatrix m = parent * own;

        if (element == "svg" && m_ctm.empty()) {
            root(attrs, &m);
        } else if (element == "g") {
            // Its transform is baked into its shapes; nothing else changes.
        } else if (element == "path") {
            path(attrs, m, &element);
        } else if (element == "rect") {
            rect(attrs, m, &element);
        } else if (element == "circle" || element == "ellipse") {
            ellipse(attrs, m, element == "circle", &element);
        } else if (element == "line" || element == "polyline" || element == "polygon") {
            poly(attrs, m, element, &element);
        } else if (m_physics && (element == "use" || element == "text" || element == "image" ||
                                 element == "flowRoot" || element == "svg")) {
            static const char* const kWhat[][2] = {
                {"use", "a clone (<use>) is not read: unlink it (Edit > Clone > Unlink Clone)"},
                {"text",
                 "text is not read: turn it into a path (Path > Object to Path) or move it to another layer"},
                {"flowRoot",
                 "text is not read: turn it into a path (Path > Object to Path) or move it to another layer"},
                {"image", "an image is not read: trace it (Path > Trace Bitmap) or draw the shape over it"},
                {"svg",
                 "a nested <svg>'s own x, y and viewBox are not applied to its shapes: paste them into the layer"}};
            for (const auto& w : kWhat)
                if (element == w[0]) problem(w[1]);
        }
        m_ctm.push_back(m);
        m_inPhysics.push_back(inPhysicsLayer);
        open(element, attrs);
    }

    void endElement(void*, const char*) override {
        if (m_skip > 0) {
            --m_skip;
            return;
        }
        m_out += "</" + m_names.back() + ">";
        m_names.pop_back();
        m_ctm.pop_back();
        m_inPhysics.pop_back();
    }

    void textHandler(void*, const char* s, int len) override {
        if (m_skip > 0) return;
        std::string text(s, size_t(len));
        bool blank = true;
        for (char c : text) blank = blank && isWsp(c);
        if (!blank) m_out += escape(text, false);
    }

    std::string take() { return std::move(m_out); }

private:
    int line() const { return m_sax ? m_sax->getCurrentLineNumber() : 0; }

    static std::string lower(std::string s) {
        for (char& c : s) c = char(tolower(static_cast<unsigned char>(c)));
        return s;
    }
    static std::string localName(const std::string& name) {
        size_t colon = name.rfind(':');
        return colon == std::string::npos ? name : name.substr(colon + 1);
    }
    // Elements that run script, embed other documents or change attributes over time (an animation may
    // set an href), and style sheets, which may import: none of them draws a shape the reader reads.
    static bool isActive(const std::string& element) {
        static const char* const kActive[] = {"script",  "foreignobject", "iframe",           "object",
                                              "embed",   "handler",       "listener",         "set",
                                              "animate", "animatemotion", "animatetransform", "animatecolor",
                                              "discard", "style"};
        const std::string local = lower(localName(element));
        for (const char* a : kActive)
            if (local == a) return true;
        return false;
    }
    // Event handlers, links that leave the document, and values that load from elsewhere.
    static bool isActiveAttribute(const std::string& name, const std::string& value) {
        const std::string local = lower(localName(name));
        if (local.compare(0, 2, "on") == 0) return true;
        const std::string v = lower(value);
        size_t start = v.find_first_not_of(" \t\r\n");
        if ((local == "href" || local == "src") && (start == std::string::npos || v[start] != '#'))
            return true;
        if (v.find("javascript:") != std::string::npos || v.find("@import") != std::string::npos) return true;
        for (size_t at = v.find("url("); at != std::string::npos; at = v.find("url(", at + 4)) {
            size_t k = v.find_first_not_of(" \t\r\n'\"", at + 4);
            if (k == std::string::npos || v[k] != '#') return true;
        }
        return false;
    }
    // What the reader would read (a shape while reading is on) is reported; the rest is a sketch.
    void problem(const std::string& text) {
        if (m_physics) fileProblem(text);
    }
    void fileProblem(const std::string& text) { m_result->problems.push_back({line(), text}); }

    void open(const std::string& name, const Attrs& attrs) {
        if (m_out.empty()) m_out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
        for (int want = line(); m_outLine < want; ++m_outLine) m_out += '\n';
        m_out += "<" + name;
        for (const Attr& a : attrs) m_out += " " + a.first + "=\"" + escape(a.second, true) + "\"";
        m_out += ">";
        m_names.push_back(name);
    }

    static std::string pair(double x, double y) {
        return SVGNormaliser::number(x) + "," + SVGNormaliser::number(y);
    }

    void root(Attrs& attrs, SVGMatrix* m) {
        double w = 0, h = 0;
        std::string viewBox = get(attrs, "viewBox");
        bool fromViewBox = false;
        if (!viewBox.empty()) {
            bool ok = false;
            std::vector<double> v = SVGNormaliser::parseNumbers(viewBox, &ok);
            if (ok && v.size() == 4 && v[2] > 0 && v[3] > 0) {
                // One user unit is one pixel of the level, whatever the page's display units.
                w = v[2], h = v[3];
                m->e = -v[0], m->f = -v[1];
                fromViewBox = true;
            } else {
                fileProblem("the viewBox \"" + viewBox +
                        "\" is not four numbers with a positive size; width and height are used");
            }
        }
        if (!fromViewBox) {
            bool ok = readLength(get(attrs, "width"), &w) && readLength(get(attrs, "height"), &h);
            if (!ok) {
                fileProblem("the document's width \"" + get(attrs, "width") + "\" and height \"" +
                        get(attrs, "height") +
                        "\" are not lengths (px, mm, cm, in, pt, pc) and there is no viewBox");
                return;
            }
        }
        set(attrs, "width", SVGNormaliser::number(w));
        set(attrs, "height", SVGNormaliser::number(h));
        set(attrs, "viewBox", "0 0 " + SVGNormaliser::number(w) + " " + SVGNormaliser::number(h));
    }

    bool isTerrain(const Attrs& attrs) const {
        return get(attrs, "game_data").find("terrain") != std::string::npos;
    }

    // The reader's path form of absolute segments under m: M, L, C and Z; in a terrain path, straight
    // segments become straight cubics.
    std::string pathData(const std::vector<SVGSegment>& segs, const SVGMatrix& m, bool terrain) const {
        std::string d;
        double cx = 0, cy = 0, sx = 0, sy = 0;
        for (const SVGSegment& s : segs) {
            double px[3], py[3];
            for (int k = 0; k < 3; ++k) m.apply(s.x[k], s.y[k], &px[k], &py[k]);
            if (!d.empty()) d += ' ';
            switch (s.kind) {
                case 'M':
                    d += "M " + pair(px[0], py[0]);
                    cx = sx = px[0], cy = sy = py[0];
                    break;
                case 'L':
                    if (terrain)
                        d += "C " + pair(cx + (px[0] - cx) / 3, cy + (py[0] - cy) / 3) + " " +
                             pair(cx + 2 * (px[0] - cx) / 3, cy + 2 * (py[0] - cy) / 3) + " " +
                             pair(px[0], py[0]);
                    else
                        d += "L " + pair(px[0], py[0]);
                    cx = px[0], cy = py[0];
                    break;
                case 'C':
                    d += "C " + pair(px[0], py[0]) + " " + pair(px[1], py[1]) + " " + pair(px[2], py[2]);
                    cx = px[2], cy = py[2];
                    break;
                case 'Z':
                    d += "Z";
                    cx = sx, cy = sy;
                    break;
            }
        }
        return d;
    }

    void path(Attrs& attrs, const SVGMatrix& m, std::string* element) {
        if (get(attrs, "sodipodi:type") == "arc") {
            // An editor's full circle or ellipse; a part of one (start and end given) is what its d draws.
            bool part = find(attrs, "sodipodi:start") && find(attrs, "sodipodi:end") &&
                        std::fabs(std::fabs(strtod(get(attrs, "sodipodi:end").c_str(), nullptr) -
                                            strtod(get(attrs, "sodipodi:start").c_str(), nullptr)) -
                                  2 * kPi) > 1e-6;
            if (!part) {
                double cx = strtod(get(attrs, "sodipodi:cx").c_str(), nullptr);
                double cy = strtod(get(attrs, "sodipodi:cy").c_str(), nullptr);
                double rx = strtod(get(attrs, "sodipodi:rx").c_str(), nullptr);
                double ry = strtod(get(attrs, "sodipodi:ry").c_str(), nullptr);
                circle(attrs, m, cx, cy, rx, ry, element);
                return;
            }
            erase(attrs, "sodipodi:type");
        }
        std::vector<SVGSegment> segs;
        std::string why;
        if (!SVGNormaliser::parsePathData(get(attrs, "d"), &segs, &why))
            problem("path data: " + why + "; the rest of the path is left out");
        set(attrs, "d", pathData(segs, m, isTerrain(attrs)));
    }

    void rect(Attrs& attrs, const SVGMatrix& m, std::string* element) {
        double x = 0, y = 0, w = 0, h = 0;
        readLength(get(attrs, "x"), &x);
        readLength(get(attrs, "y"), &y);
        bool sized = readLength(get(attrs, "width"), &w) && readLength(get(attrs, "height"), &h);
        double l1 = std::hypot(m.a, m.b), l2 = std::hypot(m.c, m.d);
        bool orthogonal = l1 > 0 && l2 > 0 && std::fabs(m.a * m.c + m.b * m.d) <= 1e-9 * l1 * l2;
        if (!sized || w <= 0 || h <= 0 || !orthogonal) {
            if (sized && w > 0 && h > 0)
                problem("a skewed rect is read as a closed path of four edges, not a box");
            else if (m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.e == 0 && m.f == 0)
                return;  // nothing to place: the reader reports the size
            if (!sized || w <= 0 || h <= 0) {
                double px, py;
                m.apply(x, y, &px, &py);
                set(attrs, "x", SVGNormaliser::number(px));
                set(attrs, "y", SVGNormaliser::number(py));
                return;
            }
            std::vector<SVGSegment> segs(5);
            const double cx[4] = {x, x + w, x + w, x}, cy[4] = {y, y, y + h, y + h};
            for (int k = 0; k < 4; ++k)
                segs[size_t(k)].kind = k ? 'L' : 'M', segs[size_t(k)].x[0] = cx[k],
                segs[size_t(k)].y[0] = cy[k];
            segs[4].kind = 'Z';
            for (const char* k : {"x", "y", "width", "height", "rx", "ry"}) erase(attrs, k);
            set(attrs, "d", pathData(segs, m, false));
            *element = "path";
            return;
        }
        // The reader's box hangs from its top-left corner along the body's axes, unscaled: find the corner
        // the box spans right and down from in the transformed frame.
        double ux = m.a / l1, uy = m.b / l1;
        // A quarter turn computed in floating point leaves 6e-17 where 0 is meant.
        if (std::fabs(ux) < 1e-12) ux = 0;
        if (std::fabs(uy) < 1e-12) uy = 0;
        double vx = -uy, vy = ux;
        double smin = 1e300, tmin = 1e300;
        for (double px : {x, x + w})
            for (double py : {y, y + h}) {
                double qx, qy;
                m.apply(px, py, &qx, &qy);
                smin = std::fmin(smin, qx * ux + qy * uy);
                tmin = std::fmin(tmin, qx * vx + qy * vy);
            }
        double ox = smin * ux + tmin * vx, oy = smin * uy + tmin * vy;
        if (ux == 1 && uy == 0) {
            set(attrs, "x", SVGNormaliser::number(ox));
            set(attrs, "y", SVGNormaliser::number(oy));
        } else {
            set(attrs, "x", "0");
            set(attrs, "y", "0");
            set(attrs, "transform",
                "matrix(" + SVGNormaliser::number(ux) + "," + SVGNormaliser::number(uy) + "," +
                    SVGNormaliser::number(-uy) + "," + SVGNormaliser::number(ux) + "," +
                    SVGNormaliser::number(ox) + "," + SVGNormaliser::number(oy) + ")");
        }
        set(attrs, "width", SVGNormaliser::number(w * l1));
        set(attrs, "height", SVGNormaliser::number(h * l2));
    }

    void ellipse(Attrs& attrs, const SVGMatrix& m, bool isCircle, std::string* element) {
        double cx = strtod(get(attrs, "cx").c_str(), nullptr), cy = strtod(get(attrs, "cy").c_str(), nullptr);
        double rx, ry;
        if (isCircle) {
            rx = ry = strtod(get(attrs, "r").c_str(), nullptr);
        } else {
            rx = strtod(get(attrs, "rx").c_str(), nullptr);
            ry = strtod(get(attrs, "ry").c_str(), nullptr);
        }
        for (const char* k : {"cx", "cy", "r", "rx", "ry"}) erase(attrs, k);
        circle(attrs, m, cx, cy, rx, ry, element);
    }

    // The reader's circle (an editor's arc path) at the transformed centre with the mean transformed radius.
    void circle(Attrs& attrs, const SVGMatrix& m, double cx, double cy, double rx, double ry,
                std::string* element) {
        double x, y;
        m.apply(cx, cy, &x, &y);
        double sx = rx * std::hypot(m.a, m.b), sy = ry * std::hypot(m.c, m.d);
        double r = (sx + sy) / 2;
        if (std::fabs(sx - sy) > 1e-6 * std::fmax(sx, sy)) {
            char buf[160];
            snprintf(buf, sizeof buf,
                     "an ellipse of %.2f x %.2f m is read as the circle of its mean radius, %.2f m",
                     2 * sx / 48, 2 * sy / 48, r / 48);
            problem(buf);
        }
        set(attrs, "sodipodi:type", "arc");
        set(attrs, "sodipodi:cx", SVGNormaliser::number(x));
        set(attrs, "sodipodi:cy", SVGNormaliser::number(y));
        set(attrs, "sodipodi:rx", SVGNormaliser::number(r));
        set(attrs, "sodipodi:ry", SVGNormaliser::number(r));
        for (const char* k : {"sodipodi:start", "sodipodi:end", "sodipodi:open", "sodipodi:arc-type"})
            erase(attrs, k);
        // The outline for other viewers; the reader takes the centre and the radius.
        std::vector<SVGSegment> segs;
        std::string why;
        SVGNormaliser::parsePathData("M " + pair(x + r, y) + " A " + pair(r, r) + " 0 1 1 " + pair(x - r, y) +
                                         " A " + pair(r, r) + " 0 1 1 " + pair(x + r, y) + " Z",
                                     &segs, &why);
        set(attrs, "d", pathData(segs, SVGMatrix(), false));
        *element = "path";
    }

    void poly(Attrs& attrs, const SVGMatrix& m, const std::string& kind, std::string* element) {
        std::vector<double> v;
        if (kind == "line") {
            for (const char* k : {"x1", "y1", "x2", "y2"})
                v.push_back(strtod(get(attrs, k).c_str(), nullptr));
            for (const char* k : {"x1", "y1", "x2", "y2"}) erase(attrs, k);
        } else {
            bool ok = false;
            v = SVGNormaliser::parseNumbers(get(attrs, "points"), &ok);
            if (!ok || v.size() % 2) {
                problem("the " + kind +
                        "'s points are not a list of number pairs; it is read up to the fault");
                v.resize(v.size() & ~size_t(1));
            }
            erase(attrs, "points");
        }
        std::vector<SVGSegment> segs;
        for (size_t k = 0; k + 1 < v.size(); k += 2) {
            SVGSegment s;
            s.kind = k ? 'L' : 'M';
            s.x[0] = v[k], s.y[0] = v[k + 1];
            segs.push_back(s);
        }
        if (kind == "polygon" && segs.size() > 1) segs.push_back(SVGSegment{'Z', {0, 0, 0}, {0, 0, 0}});
        set(attrs, "d", pathData(segs, m, isTerrain(attrs)));
        *element = "path";
    }

    SVGNormalised* m_result;
    std::string m_out;
    int m_outLine = 1;
    std::vector<SVGMatrix> m_ctm;
    std::vector<std::string> m_names;
    bool m_physics = false;         // as the reader switches it, for what it would not read
    int m_skip = 0;                 // depth inside a dropped element
    std::vector<bool> m_inPhysics;  // per open element: inside a group labelled physics:
};

}  // namespace

SVGMatrix SVGMatrix::operator*(const SVGMatrix& o) const {
    SVGMatrix r;
    r.a = a * o.a + c * o.b;
    r.b = b * o.a + d * o.b;
    r.c = a * o.c + c * o.d;
    r.d = b * o.c + d * o.d;
    r.e = a * o.e + c * o.f + e;
    r.f = b * o.e + d * o.f + f;
    return r;
}

void SVGMatrix::apply(double x, double y, double* ox, double* oy) const {
    *ox = a * x + c * y + e;
    *oy = b * x + d * y + f;
}

std::string SVGNormaliser::number(double v) {
    if (v == 0) return "0";  // no "-0"
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::vector<double> SVGNormaliser::parseNumbers(const std::string& text, bool* ok) {
    std::vector<double> out;
    size_t i = 0;
    *ok = true;
    while (i < text.size() && isWsp(text[i])) ++i;
    while (i < text.size()) {
        double v;
        if (!readNumber(text, i, &v)) {
            *ok = false;
            break;
        }
        out.push_back(v);
        skipSeparators(text, i);
    }
    return out;
}

bool SVGNormaliser::parseTransform(const std::string& text, SVGMatrix* out, std::string* error) {
    SVGMatrix m;
    size_t i = 0;
    auto fail = [&](const std::string& why) {
        *error = why;
        *out = SVGMatrix();
        return false;
    };
    while (true) {
        while (i < text.size() && (isWsp(text[i]) || text[i] == ',')) ++i;
        if (i >= text.size()) break;
        size_t nameStart = i;
        while (i < text.size() && isalpha(static_cast<unsigned char>(text[i]))) ++i;
        std::string name = text.substr(nameStart, i - nameStart);
        while (i < text.size() && isWsp(text[i])) ++i;
        if (name.empty() || i >= text.size() || text[i] != '(')
            return fail("expected a function at character " + std::to_string(nameStart + 1));
        size_t close = text.find(')', i);
        if (close == std::string::npos) return fail("no ')' after " + name);
        bool ok = false;
        std::vector<double> v = parseNumbers(text.substr(i + 1, close - i - 1), &ok);
        if (!ok) return fail("bad numbers in " + name);
        i = close + 1;
        SVGMatrix f;
        size_t n = v.size();
        if (name == "matrix" && n == 6) {
            f = SVGMatrix{v[0], v[1], v[2], v[3], v[4], v[5]};
        } else if (name == "translate" && (n == 1 || n == 2)) {
            f.e = v[0], f.f = n == 2 ? v[1] : 0;
        } else if (name == "scale" && (n == 1 || n == 2)) {
            f.a = v[0], f.d = n == 2 ? v[1] : v[0];
        } else if (name == "rotate" && (n == 1 || n == 3)) {
            double t = v[0] * kPi / 180;
            SVGMatrix r{std::cos(t), std::sin(t), -std::sin(t), std::cos(t), 0, 0};
            if (n == 3) {
                SVGMatrix to{1, 0, 0, 1, v[1], v[2]}, back{1, 0, 0, 1, -v[1], -v[2]};
                f = to * r * back;
            } else {
                f = r;
            }
        } else if (name == "skewX" && n == 1) {
            f.c = std::tan(v[0] * kPi / 180);
        } else if (name == "skewY" && n == 1) {
            f.b = std::tan(v[0] * kPi / 180);
        } else {
            return fail(name + " with " + std::to_string(n) + " numbers");
        }
        m = m * f;
    }
    *out = m;
    return true;
}

namespace {

void arcToCubics(double x1, double y1, double rx, double ry, double angle, bool large, bool sweep, double x2,
                 double y2, std::vector<SVGSegment>* out) {
    if (x1 == x2 && y1 == y2) return;  // SVG: an arc to its own start draws nothing
    rx = std::fabs(rx), ry = std::fabs(ry);
    SVGSegment s;
    if (rx == 0 || ry == 0) {
        s.kind = 'L', s.x[0] = x2, s.y[0] = y2;
        out->push_back(s);
        return;
    }
    double phi = angle * kPi / 180, cs = std::cos(phi), sn = std::sin(phi);
    double dx = (x1 - x2) / 2, dy = (y1 - y2) / 2;
    double x1p = cs * dx + sn * dy, y1p = -sn * dx + cs * dy;
    double lambda = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
    if (lambda > 1) rx *= std::sqrt(lambda), ry *= std::sqrt(lambda);
    double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    double coef = den > 0 ? std::sqrt(std::fmax(0, num / den)) : 0;
    if (large == sweep) coef = -coef;
    double cxp = coef * rx * y1p / ry, cyp = -coef * ry * x1p / rx;
    double cx = cs * cxp - sn * cyp + (x1 + x2) / 2, cy = sn * cxp + cs * cyp + (y1 + y2) / 2;
    auto angleOf = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    double t1 = angleOf(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry);
    double dt = angleOf((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry);
    if (!sweep && dt > 0) dt -= 2 * kPi;
    if (sweep && dt < 0) dt += 2 * kPi;
    int n = int(std::ceil(std::fabs(dt) / (kPi / 2) - 1e-9));
    if (n < 1) n = 1;
    double step = dt / n, k = 4.0 / 3.0 * std::tan(step / 4);
    auto at = [&](double t, double* px, double* py, double* tx, double* ty) {
        double ex = rx * std::cos(t), ey = ry * std::sin(t);
        *px = cs * ex - sn * ey + cx, *py = sn * ex + cs * ey + cy;
        double dxe = -rx * std::sin(t), dye = ry * std::cos(t);
        *tx = cs * dxe - sn * dye, *ty = sn * dxe + cs * dye;
    };
    double px, py, tx, ty;
    at(t1, &px, &py, &tx, &ty);
    px = x1, py = y1;
    for (int i = 1; i <= n; ++i) {
        double qx, qy, ux, uy;
        at(t1 + step * i, &qx, &qy, &ux, &uy);
        if (i == n) qx = x2, qy = y2;
        s.kind = 'C';
        s.x[0] = px + k * tx, s.y[0] = py + k * ty;
        s.x[1] = qx - k * ux, s.y[1] = qy - k * uy;
        s.x[2] = qx, s.y[2] = qy;
        out->push_back(s);
        px = qx, py = qy, tx = ux, ty = uy;
    }
}

}  // namespace

bool SVGNormaliser::parsePathData(const std::string& d, std::vector<SVGSegment>* out, std::string* error) {
    out->clear();
    size_t i = 0;
    char cmd = 0;
    double cx = 0, cy = 0, sx = 0, sy = 0;
    double ctrlX = 0, ctrlY = 0;  // last cubic's second control point (S) or quadratic's control (T)
    char last = 0;                // the previous command, upper case
    auto fail = [&](const std::string& why) {
        *error = why + " at character " + std::to_string(i + 1);
        return false;
    };
    while (true) {
        while (i < d.size() && (isWsp(d[i]) || d[i] == ',')) ++i;
        if (i >= d.size()) break;
        char ch = d[i];
        if (isalpha(static_cast<unsigned char>(ch))) {
            if (!strchr("MmZzLlHhVvCcSsQqTtAa", ch)) return fail(std::string("unknown command '") + ch + "'");
            if (!cmd && ch != 'M' && ch != 'm')
                return fail(std::string("the path starts with '") + ch + "', not M");
            cmd = ch;
            ++i;
            if (cmd == 'Z' || cmd == 'z') {
                SVGSegment s;
                s.kind = 'Z';
                out->push_back(s);
                cx = sx, cy = sy;
                last = 'Z';
            }
            continue;
        }
        if (!cmd) return fail("the path starts with a number, not M");
        if (cmd == 'Z' || cmd == 'z') return fail("a number after Z");
        bool rel = islower(static_cast<unsigned char>(cmd));
        char up = char(toupper(static_cast<unsigned char>(cmd)));
        static const struct {
            char c;
            int n;
        } kArity[] = {{'M', 2}, {'L', 2}, {'H', 1}, {'V', 1}, {'C', 6},
                      {'S', 4}, {'Q', 4}, {'T', 2}, {'A', 7}};
        int n = 0;
        for (const auto& a : kArity)
            if (a.c == up) n = a.n;
        double v[7];
        for (int k = 0; k < n; ++k) {
            if (k) skipSeparators(d, i);
            if (up == 'A' && (k == 3 || k == 4)) {
                // Flags are one character each and may touch what follows ("0110").
                if (i >= d.size() || (d[i] != '0' && d[i] != '1'))
                    return fail("an arc flag that is not 0 or 1");
                v[k] = d[i] - '0';
                ++i;
            } else if (!readNumber(d, i, &v[k])) {
                return fail(std::string("a missing number for '") + cmd + "'");
            }
        }
        skipSeparators(d, i);
        double ox = rel ? cx : 0, oy = rel ? cy : 0;
        SVGSegment s;
        switch (up) {
            case 'M':
                s.kind = 'M', s.x[0] = cx = sx = v[0] + ox, s.y[0] = cy = sy = v[1] + oy;
                out->push_back(s);
                cmd = rel ? 'l' : 'L';  // further pairs are lines
                break;
            case 'L':
            case 'H':
            case 'V':
                if (up == 'L') cx = v[0] + ox, cy = v[1] + oy;
                if (up == 'H') cx = v[0] + ox;
                if (up == 'V') cy = v[0] + oy;
                s.kind = 'L', s.x[0] = cx, s.y[0] = cy;
                out->push_back(s);
                break;
            case 'C':
            case 'S': {
                double c1x, c1y;
                int k = 0;
                if (up == 'C') {
                    c1x = v[0] + ox, c1y = v[1] + oy, k = 2;
                } else {
                    c1x = last == 'C' ? 2 * cx - ctrlX : cx;
                    c1y = last == 'C' ? 2 * cy - ctrlY : cy;
                }
                s.kind = 'C';
                s.x[0] = c1x, s.y[0] = c1y;
                s.x[1] = ctrlX = v[k] + ox, s.y[1] = ctrlY = v[k + 1] + oy;
                s.x[2] = cx = v[k + 2] + ox, s.y[2] = cy = v[k + 3] + oy;
                out->push_back(s);
                up = 'C';
                break;
            }
            case 'Q':
            case 'T': {
                double qx, qy, ex, ey;
                if (up == 'Q') {
                    qx = v[0] + ox, qy = v[1] + oy, ex = v[2] + ox, ey = v[3] + oy;
                } else {
                    qx = last == 'Q' ? 2 * cx - ctrlX : cx;
                    qy = last == 'Q' ? 2 * cy - ctrlY : cy;
                    ex = v[0] + ox, ey = v[1] + oy;
                }
                s.kind = 'C';
                s.x[0] = cx + 2.0 / 3 * (qx - cx), s.y[0] = cy + 2.0 / 3 * (qy - cy);
                s.x[1] = ex + 2.0 / 3 * (qx - ex), s.y[1] = ey + 2.0 / 3 * (qy - ey);
                s.x[2] = ex, s.y[2] = ey;
                out->push_back(s);
                ctrlX = qx, ctrlY = qy, cx = ex, cy = ey;
                up = 'Q';
                break;
            }
            case 'A': {
                double ex = v[5] + ox, ey = v[6] + oy;
                arcToCubics(cx, cy, v[0], v[1], v[2], v[3] != 0, v[4] != 0, ex, ey, out);
                cx = ex, cy = ey;
                break;
            }
        }
        last = up;
    }
    return true;
}

SVGNormalised SVGNormaliser::normalise(const std::string& svg) {
    SVGNormalised result;
    Writer writer(&result);
    kengine::SAXParser sax;
    sax.init("UTF-8");
    sax.setDelegator(&writer);
    writer.m_sax = &sax;
    result.ok = sax.parse(svg.data(), svg.size());
    writer.m_sax = nullptr;
    if (!result.ok) {
        result.error = sax.getError();
        result.problems.clear();
        return result;
    }
    result.svg = writer.take() + "\n";
    return result;
}
