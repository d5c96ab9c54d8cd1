#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "engine/base/UserDefault.h"
#include "game/app/GameConstants.h"
#include "game/platform/PlatFormUtil.h"
#include "support/TestSupport.h"

using testsupport::LogCapture;
using testsupport::TempDir;

namespace {

TEST(PlatFormUtilTest, OpenUdidIsTheMd5HexOfTheIdentifierSetting) {
    kengine::UserDefault::getInstance().removeKey(kSettingDbIdentifier);
    EXPECT_EQ(PlatFormUtil::getOpenUDID(), "4b4eab41b3e0a76c301f58d1497ead7e");
    EXPECT_EQ(PlatFormUtil::getOpenUDID(), PlatFormUtil::getOpenUDID());
    kengine::UserDefault::getInstance().setStringForKey(kSettingDbIdentifier, "other");
    EXPECT_EQ(PlatFormUtil::getOpenUDID(), PlatFormUtil::openUDIDForIdentifier("other"));
    EXPECT_NE(PlatFormUtil::getOpenUDID(), "4b4eab41b3e0a76c301f58d1497ead7e");
    kengine::UserDefault::getInstance().removeKey(kSettingDbIdentifier);
}

TEST(PlatFormUtilTest, CharactorLengthCountsUtf16Units) {
    const struct {
        const char* text;
        int units;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"caf\xc3\xa9", 4},               // é: one unit
        {"\xe6\x97\xa5\xe6\x9c\xac", 2},  // two CJK characters
        {"\xf0\x9f\x98\x80", 2},          // an emoji beyond U+FFFF: a surrogate pair
        {"a\xf0\x9f\x98\x80z", 4},
        {"\xff", 1},      // invalid byte: one replacement character
        {"\xe6\x97", 2},  // truncated sequence: each byte one replacement
    };
    for (const auto& c : cases) EXPECT_EQ(PlatFormUtil::charactorLength(c.text), c.units) << c.text;
    EXPECT_EQ(PlatFormUtil::charactorLength(nullptr), 0);
}

TEST(PlatFormUtilTest, AdvertisementsOnlyLogAndTrackTheBanner) {
    LogCapture log;
    PlatFormUtil::showAd();
    EXPECT_TRUE(PlatFormUtil::isBannerShown());
    PlatFormUtil::hideAd();
    EXPECT_FALSE(PlatFormUtil::isBannerShown());
    int before = PlatFormUtil::interstitialCount();
    PlatFormUtil::showInterstitialAd();
    EXPECT_EQ(PlatFormUtil::interstitialCount(), before + 1);
    EXPECT_TRUE(log.contains("showAd"));
    EXPECT_TRUE(log.contains("hideAd"));
    EXPECT_TRUE(log.contains("showInterstitialAd"));
}

class RateAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = getenv("PATH");
        m_savedPath = path ? path : "";
    }
    void TearDown() override {
        setenv("PATH", m_savedPath.c_str(), 1);
        kengine::UserDefault::getInstance().removeKey(kSettingStoreUrl);
    }
    // A stand-in xdg-open that records its arguments, one per line.
    std::string installRecorder() {
        std::string script = m_dir.file("xdg-open");
        testsupport::writeFile(script, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > " +
                                           m_dir.file("args") + ".tmp && /bin/mv " + m_dir.file("args") +
                                           ".tmp " + m_dir.file("args") + "\n");
        chmod(script.c_str(), 0755);
        setenv("PATH", m_dir.path().c_str(), 1);
        return m_dir.file("args");
    }
    std::string waitForFile(const std::string& path) {
        for (int i = 0; i < 400; ++i) {
            std::string s = testsupport::readFile(path);
            if (!s.empty()) return s;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::string();
    }
    TempDir m_dir;
    std::string m_savedPath;
};

TEST_F(RateAppTest, OpensTheStoreUrlAsOneArgumentWithoutAShell) {
    std::string args = installRecorder();
    const std::string url = "https://example.com/app?id=1&x=$(touch pwned); echo 'q'";
    kengine::UserDefault::getInstance().setStringForKey(kSettingStoreUrl, url);
    PlatFormUtil::rateApp();
    EXPECT_EQ(waitForFile(args), url + "\n");
    EXPECT_FALSE(std::ifstream(m_dir.file("pwned")).good());
}

TEST_F(RateAppTest, RefusesNonWebAddressesAndLogsWithoutAnOpener) {
    std::string args = installRecorder();
    LogCapture log;
    kengine::UserDefault::getInstance().setStringForKey(kSettingStoreUrl, "--help");
    PlatFormUtil::rateApp();
    EXPECT_TRUE(log.contains("not an http(s) URL"));

    setenv("PATH", m_dir.file("nowhere").c_str(), 1);
    kengine::UserDefault::getInstance().removeKey(kSettingStoreUrl);
    PlatFormUtil::rateApp();
    EXPECT_TRUE(log.contains("no xdg-open"));
    EXPECT_TRUE(log.contains(PlatFormUtil::defaultStoreUrl()));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(testsupport::readFile(args), "");
}

}  // namespace
