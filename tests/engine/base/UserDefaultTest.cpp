#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/base/FileUtils.h"
#include "engine/base/UserDefault.h"
#include "support/TestSupport.h"

using kengine::UserDefault;

TEST(UserDefault, ValuesSurviveARestartWithTheirTypes) {
    testsupport::TempDir dir;
    UserDefault& ud = UserDefault::getInstance();
    ud.loadFrom(dir.path());
    EXPECT_TRUE(ud.getBoolForKey("music_on", true));  // absent: the default
    ud.setBoolForKey("music_on", false);
    ud.setIntegerForKey("coins", 1234);
    ud.setStringForKey("name", "Zoë");
    ud.setFloatForKey("volume", 0.25f);
    ASSERT_TRUE(ud.flush());
    ud.reset();
    ud.loadFrom(dir.path());
    EXPECT_FALSE(ud.getBoolForKey("music_on", true));
    EXPECT_EQ(ud.getIntegerForKey("coins", 0), 1234);
    EXPECT_EQ(ud.getStringForKey("name", ""), "Zoë");
    EXPECT_FLOAT_EQ(ud.getFloatForKey("volume", 1), 0.25f);
    // A value of another type reads as the default.
    EXPECT_EQ(ud.getIntegerForKey("name", 7), 7);
    ud.reset();
}

TEST(UserDefault, CorruptFileStartsWithDefaults) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("settings.json"), "{ not json");
    testsupport::LogCapture log;
    UserDefault& ud = UserDefault::getInstance();
    ud.loadFrom(dir.path());
    EXPECT_TRUE(ud.getBoolForKey("sound_on", true));
    EXPECT_TRUE(log.contains("settings"));
    ud.reset();
}

TEST(UserDefault, ProcessKilledWhileWritingLeavesAReadableFile) {
    testsupport::TempDir dir;
    for (int round = 0; round < 5; ++round) {
        pid_t pid = fork();
        if (pid == 0) {
            UserDefault& ud = UserDefault::getInstance();
            ud.loadFrom(dir.path());
            std::string big(4000, 'x');
            for (int i = 0;; ++i) {
                ud.setIntegerForKey("counter", i);
                ud.setStringForKey("padding", big);
                ud.flush();
            }
        }
        usleep(20000 + round * 7000);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        UserDefault& ud = UserDefault::getInstance();
        ud.loadFrom(dir.path());
        if (kengine::FileUtils::getInstance().isFileExist(dir.file("settings.json"))) {
            EXPECT_GE(ud.getIntegerForKey("counter", -1), 0) << "round " << round;
            EXPECT_EQ(ud.getStringForKey("padding", "").size(), 4000u);
        }
        ud.reset();
    }
}

TEST(UserDefault, HostileSettingsFilesReadAsDefaults) {
    // Nesting past the JSON reader's limit once threw out of the reader; a number beyond float range
    // was converted to float undefined.
    struct Case {
        const char* file;
        bool readable;
    } cases[] = {{"nesting-5000.json", false}, {"float-beyond-range.json", true}};
    UserDefault& ud = UserDefault::getInstance();
    for (const Case& c : cases) {
        testsupport::LogCapture log;
        std::string text = testsupport::readFile(testsupport::testDataDir() + "/fuzz/settings/" + c.file);
        ASSERT_FALSE(text.empty()) << c.file;
        EXPECT_EQ(ud.loadFromString(text, c.file), c.readable) << c.file;
        if (!c.readable) { EXPECT_TRUE(log.contains(std::string(c.file) + " is not a settings file")) << c.file; }
        EXPECT_FLOAT_EQ(ud.getFloatForKey("music_on", 0.5f), 0.5f) << c.file;
        EXPECT_TRUE(ud.getBoolForKey("sound_on", true)) << c.file;
    }
    ud.reset();
}
