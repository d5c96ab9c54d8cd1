#include "game/util/GameUtil.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/layout/LayoutReader.h"
#include "engine/layout/NodeLoaderLibrary.h"
#include "engine/scene/Director.h"
#include "engine/scene/Node.h"
#include "game/app/GameConstants.h"
#include "game/util/EncipheredFile.h"
#include "protocol/Rc4.h"

using kengine::FileUtils;

std::string GameUtil::loadEncryptedData(const char* path) {
    if (!path) return std::string();
    bool ok = false;
    std::vector<unsigned char> data =
        FileUtils::getInstance().getFileData(EncipheredFile::storedPath(path), &ok);
    if (!ok || data.empty()) return std::string();
    std::string key = kConfigFileKey();
    if (key.empty()) {
        // Without a key the bytes cannot be read; say so once instead of handing out cipher text.
        static bool reported = false;
        if (!reported)
            kengine::log("GameUtil: the data-file key setting is empty; data files cannot be read");
        reported = true;
        return std::string();
    }
    std::string plain(data.size(), '\0');
    Rc4 rc4(key);
    rc4.process(data.data(), &plain[0], data.size());
    return plain;
}

std::vector<std::string> GameUtil::loadFile(const char* path, bool encrypted) {
    if (!path) return {};
    if (encrypted) return splitLines(loadEncryptedData(path));
    bool ok = false;
    std::vector<unsigned char> data = FileUtils::getInstance().getFileData(path, &ok);
    if (!ok) return {};
    return splitLines(std::string(data.begin(), data.end()));
}

std::vector<std::string> GameUtil::splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

std::vector<std::string> GameUtil::split(const std::string& text, const std::string& delimiters) {
    std::vector<std::string> out;
    split(text, delimiters, &out);
    return out;
}

void GameUtil::split(const std::string& text, const std::string& delimiters, std::vector<std::string>* out) {
    if (!out) return;
    size_t start = 0;
    for (;;) {
        size_t cut = text.find_first_of(delimiters, start);
        if (cut == std::string::npos) {
            out->push_back(text.substr(start));
            return;
        }
        out->push_back(text.substr(start, cut - start));
        start = cut + 1;
    }
}

std::string GameUtil::replaceStrChar(std::string text, const std::string& pattern, char c) {
    if (pattern.empty()) return text;
    size_t pos = 0;
    while ((pos = text.find(pattern, pos)) != std::string::npos) {
        text.replace(pos, pattern.size(), 1, c);
        pos += 1;
    }
    return text;
}

// lrand48() is in [0, 2^31); scaled to [0, 1] in float, as the placement rules were tuned with.
static float drawUnit() { return static_cast<float>(lrand48()) * (1.0f / 2147483648.0f); }

float GameUtil::randomNumber(float a, float b) {
    if (a == b) return a;
    float lo = a < b ? a : b, hi = a < b ? b : a;
    return lo + drawUnit() * (hi - lo);
}

int GameUtil::randomNumber(int a, int b) {
    if (a == b) return a;
    float lo = static_cast<float>(a < b ? a : b), hi = static_cast<float>(a < b ? b : a);
    return static_cast<int>(drawUnit() * (hi - lo) + lo);
}

kengine::Vec2 GameUtil::rotate(const kengine::Vec2& p, const kengine::Vec2& origin, const float& degrees) {
    return kengine::rotateAbout(p, origin, degrees);
}

int GameUtil::getCoinNum(int total, std::vector<int>& values) {
    static const int kDenominations[] = {5, 25, 50, 100, 200, 500};
    static const int kCount = 6;
    values.clear();
    if (total < kDenominations[0]) return 0;
    // Larger totals take fewer pieces of each size per pass, so a group keeps a handful of coins.
    int d = total <= 99 ? 4 : total <= 149 ? 8 : total <= 199 ? 16 : 32;
    int i = 0;
    for (;;) {
        int q = total / kDenominations[i];
        if (q == 0) {
            if (i == 0) break;
            i = 0;
            continue;
        }
        int k = (q + d - 1) / d;  // q / d rounded up, at least 1
        for (int n = 0; n < k; ++n) {
            total -= kDenominations[i];
            values.push_back(kDenominations[i]);
        }
        i = (i + 1) % kCount;
    }
    return static_cast<int>(values.size());
}

std::string GameUtil::getUnsentPVPRepKey(int pvpId, int round) {
    char buf[32];
    snprintf(buf, sizeof buf, "%d_%d", pvpId, round);
    return buf;
}

kengine::Node* GameUtil::loadLayoutNode(const char* file) {
    if (!file) return nullptr;
    kengine::LayoutReader reader(kengine::NodeLoaderLibrary::newDefaultLibrary());
    return reader.readNodeGraphFromFile(file, nullptr);
}

kengine::Node* GameUtil::layoutNodeInVisible(const char* className, kengine::NodeLoader* loader,
                                             const char* file, kengine::NodeLoaderLibrary* library) {
    if (!file) return nullptr;
    kengine::NodeLoaderLibrary* lib = library ? library : kengine::NodeLoaderLibrary::newDefaultLibrary();
    if (className && loader) lib->registerNodeLoader(className, loader);
    kengine::LayoutReader reader(lib);
    kengine::Director* director = kengine::Director::getInstance();
    kengine::Node* root = reader.readNodeGraphFromFile(file, nullptr, director->getVisibleSize());
    if (root) root->setPosition(director->getVisibleOrigin());
    return root;
}
