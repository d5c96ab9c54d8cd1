// The Debian packaging and the desktop files, checked without building packages (make deb does that):
// debian/control in step with scripts/install-deps, and the desktop entry and the metainfo as their
// validators see them.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "support/TestSupport.h"

using testsupport::runProcess;

namespace {

std::string source(const std::string& path) { return std::string(KESTRUN_SOURCE_DIR) + "/" + path; }

// A control file's field of one paragraph (continuation lines joined), "" when absent.
std::string field(const std::string& paragraph, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(paragraph, m, std::regex("(^|\n)" + name + ":([^\n]*(\n[ \t][^\n]*)*)")))
        return "";
    return m[2].str();
}

// Package names of a relation field: alternatives and version constraints dropped, substvars skipped.
std::set<std::string> packagesOf(const std::string& relations) {
    std::set<std::string> names;
    std::regex name(R"((^|[,|])\s*([a-z0-9][a-z0-9+.-]+))");
    for (auto it = std::sregex_iterator(relations.begin(), relations.end(), name);
         it != std::sregex_iterator(); ++it)
        names.insert((*it)[2].str());
    return names;
}

std::vector<std::string> paragraphs(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t at; (at = text.find("\n\n", start)) != std::string::npos; start = at + 2)
        out.push_back(text.substr(start, at - start));
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

TEST(PackagingTest, ControlIsInStepWithInstallDeps) {
    // What make test installs: the build, its tests and the headless runs.
    testsupport::ProcessResult list =
        runProcess({source("scripts/install-deps"), "--list"}, {"KESTRUN_TEST_DEPS=1"});
    ASSERT_EQ(list.exitCode, 0) << list.output;
    std::set<std::string> installed;
    std::istringstream lines(list.output);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) installed.insert(line);
    ASSERT_GT(installed.size(), 10u);

    std::vector<std::string> control = paragraphs(testsupport::readFile(source("debian/control")));
    ASSERT_GE(control.size(), 4u);
    std::set<std::string> buildDepends = packagesOf(field(control[0], "Build-Depends"));
    for (const std::string& p : installed)
        EXPECT_EQ(buildDepends.count(p), 1u) << p << " is not in Build-Depends";
    for (const std::string& p : buildDepends)
        if (p != "debhelper-compat") {
            EXPECT_EQ(installed.count(p), 1u) << p << " is not in scripts/install-deps";
        }

    // What the packages need at run time is what the tests ran with: every named package (besides the
    // libraries dpkg-shlibdeps finds and our own) comes from install-deps too.
    std::set<std::string> ours;
    for (size_t i = 1; i < control.size(); ++i)
        ours.insert(std::regex_replace(field(control[i], "Package"), std::regex("\\s"), ""));
    EXPECT_EQ(ours, (std::set<std::string>{"kestrun", "kestrun-data", "kestrun-server"}));
    for (size_t i = 1; i < control.size(); ++i)
        for (const char* relation : {"Depends", "Recommends", "Suggests"})
            for (const std::string& p : packagesOf(field(control[i], relation)))
                if (!ours.count(p)) {
                    EXPECT_EQ(installed.count(p), 1u) << field(control[i], "Package") << " " << relation
                                                      << " " << p << " is not in install-deps";
                }
}

TEST(PackagingTest, DesktopEntryAndMetainfoValidate) {
    bool ran = false;
    if (runProcess({"/bin/sh", "-c", "command -v desktop-file-validate"}).exitCode == 0) {
        testsupport::ProcessResult r =
            runProcess({"/usr/bin/env", "desktop-file-validate", source("dist/kestrun.desktop")});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output, "");
        ran = true;
    }
    if (runProcess({"/bin/sh", "-c", "command -v appstreamcli"}).exitCode == 0) {
        testsupport::ProcessResult r =
            runProcess({"/usr/bin/env", "appstreamcli", "validate", "--no-net", "--pedantic",
                        std::string(KESTRUN_BIN_DIR) + "/../dist/kestrun.metainfo.xml"});
        // The one warning left: the id is not reverse-DNS until the project has a domain of its own.
        std::string rest = std::regex_replace(
            r.output, std::regex("W: kestrun:3: cid-desktopapp-is-not-rdns kestrun\n"), "");
        EXPECT_EQ(rest.find("E: "), std::string::npos) << r.output;
        EXPECT_EQ(rest.find("W: "), std::string::npos) << r.output;
        EXPECT_EQ(rest.find("I: "), std::string::npos) << r.output;
        ran = true;
    }
    if (!ran)
        GTEST_SKIP()
            << "neither desktop-file-validate nor appstreamcli is installed (make deb installs them)";
}

}  // namespace
