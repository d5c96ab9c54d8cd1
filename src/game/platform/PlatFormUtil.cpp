#include "game/platform/PlatFormUtil.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "engine/base/Log.h"
#include "engine/base/Md5.h"
#include "engine/base/UserDefault.h"
#include "game/app/GameConstants.h"

bool PlatFormUtil::s_bBannerShown = false;
bool PlatFormUtil::s_bKeyboard = false;
int PlatFormUtil::s_nInterstitials = 0;

void PlatFormUtil::showAd() {
    kengine::log("showAd");
    s_bBannerShown = true;
}

void PlatFormUtil::hideAd() {
    kengine::log("hideAd");
    s_bBannerShown = false;
}

void PlatFormUtil::showInterstitialAd() {
    kengine::log("showInterstitialAd");
    ++s_nInterstitials;
}

std::string PlatFormUtil::defaultStoreUrl() {
    return "https://play.google.com/store/apps/details?id=com.orvande.vell.kestrun";
}

// First executable "xdg-open" on PATH, or "".
static std::string findOnPath(const char* program) {
    const char* path = getenv("PATH");
    if (!path) return std::string();
    std::string dirs = path;
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t colon = dirs.find(':', start);
        std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!dir.empty()) {
            std::string candidate = dir + "/" + program;
            struct stat st;
            if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return std::string();
}

void PlatFormUtil::rateApp() {
    std::string url =
        kengine::UserDefault::getInstance().getStringForKey(kSettingStoreUrl, defaultStoreUrl());
    // Only web addresses: anything else could be a local file or an option to the opener.
    if (url.compare(0, 8, "https://") != 0 && url.compare(0, 7, "http://") != 0) {
        kengine::log("rateApp: the store address is not an http(s) URL; nothing opened");
        return;
    }
    std::string opener = findOnPath("xdg-open");
    if (opener.empty()) {
        kengine::log("rateApp: no xdg-open on this system; the store page is %s", url.c_str());
        return;
    }
    // Double fork: the browser outlives us without leaving a zombie, and no shell ever sees the URL.
    pid_t pid = fork();
    if (pid < 0) {
        kengine::log("rateApp: fork failed");
        return;
    }
    if (pid == 0) {
        pid_t grandchild = fork();
        if (grandchild == 0) {
            execl(opener.c_str(), "xdg-open", url.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        _exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    kengine::log("rateApp: opening the store page");
}

int PlatFormUtil::charactorLength(const char* text) {
    if (!text) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    int units = 0;
    while (*p) {
        unsigned char c = *p;
        int extra;
        unsigned int cp;
        if (c < 0x80) {
            extra = 0;
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            ++units;  // a stray continuation or invalid lead byte decodes to one replacement character
            ++p;
            continue;
        }
        int k = 1;
        for (; k <= extra; ++k) {
            if ((p[k] & 0xC0) != 0x80) break;
            cp = (cp << 6) | (p[k] & 0x3F);
        }
        if (k <= extra) {  // truncated sequence: one replacement character for the lead byte
            ++units;
            ++p;
            continue;
        }
        units += cp >= 0x10000 ? 2 : 1;
        p += extra + 1;
    }
    return units;
}

std::string PlatFormUtil::openUDIDForIdentifier(const std::string& identifier) {
    return kengine::md5Hex(identifier);
}

std::string PlatFormUtil::getOpenUDID() { return openUDIDForIdentifier(kDbIdentifier()); }
