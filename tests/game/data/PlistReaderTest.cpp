#include <gtest/gtest.h>

#include "engine/base/PlistReader.h"

using kengine::PlistReader;
using kengine::PlistValue;
using kengine::Vec2;

namespace {

const char* kDoc = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple Computer//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>zeta</key><string>Caf&#233; &amp; more</string>
  <key>alpha</key><integer> 42 </integer>
  <key>list</key>
  <array>
    <real>1.5</real>
    <true/>
    <array><string>{ 1,2 }</string></array>
    <dict/>
  </array>
  <key>text number</key><string>7.25</string>
  <key>flag</key><false/>
</dict>
</plist>)";

TEST(PlistReaderTest, ReadsNestedValuesWithKeysInFileOrder) {
    PlistValue root;
    std::string error;
    ASSERT_TRUE(PlistReader::parse(kDoc, &root, &error)) << error;
    ASSERT_TRUE(root.isDict());
    ASSERT_EQ(root.size(), 5u);
    EXPECT_EQ(root.entries()[0].first, "zeta");
    EXPECT_EQ(root.entries()[1].first, "alpha");
    EXPECT_EQ(root["zeta"].asString(), "Caf\xc3\xa9 & more");
    EXPECT_EQ(root["alpha"].asInt(), 42);
    EXPECT_DOUBLE_EQ(root["alpha"].asDouble(), 42.0);
    const PlistValue& list = root["list"];
    ASSERT_TRUE(list.isArray());
    ASSERT_EQ(list.size(), 4u);
    EXPECT_DOUBLE_EQ(list.at(0).asDouble(), 1.5);
    EXPECT_TRUE(list.at(1).asBool());
    EXPECT_EQ(list.at(1).asInt(), 1);
    EXPECT_EQ(list.at(2).at(0).asString(), "{ 1,2 }");
    EXPECT_TRUE(list.at(3).isDict());
    EXPECT_EQ(list.at(3).size(), 0u);
    EXPECT_DOUBLE_EQ(root["text number"].asDouble(), 7.25);  // numbers read through their text
    EXPECT_FALSE(root["flag"].asBool(true));
    // Missing members and wrong kinds give the fallback.
    EXPECT_TRUE(root["missing"].isNull());
    EXPECT_EQ(root["missing"].asInt(-1), -1);
    EXPECT_TRUE(list.at(9).isNull());
    EXPECT_EQ(list["key"].asString("none"), "none");
    EXPECT_EQ(root["zeta"].asDouble(-2), -2);
}

TEST(PlistReaderTest, RejectsMalformedDocuments) {
    const char* bad[] = {
        "",
        "<plist><dict><key>a</key></dict></plist>",                     // key without a value
        "<plist><dict><string>x</string></dict></plist>",               // value without a key
        "<plist><dict><key>a</key><key>b</key><true/></dict></plist>",  // two keys in a row
        "<plist><array><blob/></array></plist>",                        // unknown element
        "<plist><string>a</string><string>b</string></plist>",          // two top-level values
        "<plist><integer>twelve</integer></plist>",                     // not a number
        "<plist><dict><key>a</key><string>x</dict></plist>",            // not well-formed
        "<plist><string>a<true/></string></plist>",                     // value inside a scalar
        "<key/>",  // an empty key outside a dictionary: expat still ends it after the parser stopped
        "<plist><array><key/></array></plist>",
    };
    for (const char* doc : bad) {
        PlistValue root;
        std::string error;
        EXPECT_FALSE(PlistReader::parse(doc, &root, &error)) << doc;
        EXPECT_FALSE(error.empty()) << doc;
    }
}

TEST(PlistReaderTest, PointStringsAcceptSpacesAndNothingElse) {
    const struct {
        const char* text;
        bool ok;
        float x, y;
    } cases[] = {
        {"{1,2}", true, 1, 2},
        {"{ 12.5000,-3.0000 }", true, 12.5f, -3.0f},
        {"  { 12 , 5 }  ", true, 12, 5},
        {"{1e2,-0.5}", true, 100, -0.5f},
        {"1,2", false, 0, 0},
        {"{1}", false, 0, 0},
        {"{1,2,3}", false, 0, 0},
        {"{a,2}", false, 0, 0},
        {"{,}", false, 0, 0},
        {"", false, 0, 0},
        {"{nan,1}", false, 0, 0},  // not finite or beyond float range: no point
        {"{1,inf}", false, 0, 0},
        {"{2e39,0}", false, 0, 0},
    };
    for (const auto& c : cases) {
        Vec2 p(-9, -9);
        EXPECT_EQ(PlistReader::pointFromString(c.text, &p), c.ok) << c.text;
        if (c.ok) {
            EXPECT_FLOAT_EQ(p.x, c.x) << c.text;
            EXPECT_FLOAT_EQ(p.y, c.y) << c.text;
        } else {
            EXPECT_EQ(p, Vec2(-9, -9)) << c.text;
        }
    }
}

}  // namespace
