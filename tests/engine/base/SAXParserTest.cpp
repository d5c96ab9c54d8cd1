#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/SAXParser.h"

using kengine::SAXParser;

namespace {

// Records the events as text lines.
struct Recorder : kengine::SAXDelegator {
    std::vector<std::string> events;
    std::string text;
    void startElement(void*, const char* name, const char** atts) override {
        std::string e = std::string("<") + name;
        for (int i = 0; atts[i]; i += 2) e += std::string(" ") + atts[i] + "=" + atts[i + 1];
        events.push_back(e);
    }
    void endElement(void*, const char* name) override { events.push_back(std::string("/") + name); }
    void textHandler(void*, const char* s, int len) override { text.append(s, size_t(len)); }
};

}  // namespace

TEST(SAXParser, PrefixedNamesArriveAsWrittenAndTextIsWhole) {
    Recorder r;
    SAXParser p;
    ASSERT_TRUE(p.init("UTF-8"));
    p.setDelegator(&r);
    const std::string doc =
        "<svg xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\">"
        "<g inkscape:label=\"physics:ground\"><path d=\"M 0,0\"/></g>"
        "<title>Caf&#233; &amp; more</title></svg>";
    ASSERT_TRUE(p.parse(doc));
    std::vector<std::string> want = {"<svg xmlns:inkscape=http://www.inkscape.org/namespaces/inkscape",
                                     "<g inkscape:label=physics:ground",
                                     "<path d=M 0,0",
                                     "/path",
                                     "/g",
                                     "<title",
                                     "/title",
                                     "/svg"};
    EXPECT_EQ(r.events, want);
    EXPECT_EQ(r.text, "Caf\xc3\xa9 & more");
}

TEST(SAXParser, MalformedInputIsAFalseResultAfterTheEventsBeforeIt) {
    struct Case {
        const char* doc;
        size_t eventsBeforeFault;
    } cases[] = {
        {"<svg><g></svg>", 2},
        {"", 0},
        {"<svg", 0},
        {"<svg></svg><extra/>", 2},
    };
    for (const Case& c : cases) {
        Recorder r;
        SAXParser p;
        p.init("UTF-8");
        p.setDelegator(&r);
        EXPECT_FALSE(p.parse(c.doc, strlen(c.doc))) << c.doc;
        EXPECT_FALSE(p.getError().empty()) << c.doc;
        EXPECT_EQ(r.events.size(), c.eventsBeforeFault) << c.doc;
    }
}

TEST(SAXParser, WithoutADelegatorNothingIsParsed) {
    SAXParser p;
    p.init("UTF-8");
    EXPECT_FALSE(p.parse("<a/>"));
}
