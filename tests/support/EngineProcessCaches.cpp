// The engine's process-wide state, released after a test binary's last test (see TestSupport.h).
#include <SDL_ttf.h>

#include "engine/base/Ref.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Director.h"
#include "engine/ui/BMFontConfiguration.h"
#include "engine/ui/LabelTTF.h"
#include "support/TestSupport.h"

namespace testsupport {

void releaseProcessCaches() {
    kengine::Director::getInstance()->reset();
    kengine::AutoreleasePool::instance().clear();
    kengine::TextureCache::getInstance().removeAllTextures();
    kengine::BMFontConfiguration::purgeCache();
    kengine::LabelTTF::purgeFontCache();
    if (TTF_WasInit()) TTF_Quit();
    kengine::AutoreleasePool::instance().clear();
}

}  // namespace testsupport
