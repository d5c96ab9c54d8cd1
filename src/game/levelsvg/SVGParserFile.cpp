// The level reader's file entry: a level of the game's resource tree, plain or enciphered under the
// game's data-file key. It lives with the game (it reads through the game's data-file layer); the
// reader itself is in the graphics-free level library, which the server feeds with deciphered text.
#include <vector>

#include "engine/base/FileUtils.h"
#include "game/levelgeom/SVGParser.h"
#include "game/util/GameUtil.h"

using kengine::FileUtils;

SVGParser* SVGParser::parserWithSVGFilename(const std::string& path, b2World* world,
                                            const SVGParserSettings& settings, Callback callback,
                                            bool encrypted) {
    auto* p = new SVGParser(world, settings, std::move(callback));
    p->autorelease();
    std::string data;
    if (encrypted) {
        data = GameUtil::loadEncryptedData(path.c_str());
    } else {
        bool ok = false;
        std::vector<unsigned char> bytes = FileUtils::getInstance().getFileData(path, &ok);
        data.assign(bytes.begin(), bytes.end());
    }
    if (data.empty()) {
        p->problem("SVGParser: cannot read the level %s", path.c_str());
        p->m_bReadOk = false;
        return p;
    }
    p->parseData(data.data(), data.size(), path);
    return p;
}
