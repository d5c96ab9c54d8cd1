// The BMFont descriptor reader on arbitrary text, and a string laid out with what it read.
#include "FuzzSupport.h"
#include "engine/base/Ref.h"
#include "engine/ui/BMFontConfiguration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::quietLog();
    {
        kengine::RefPtr<kengine::BMFontConfiguration> font(
            kengine::BMFontConfiguration::createWithString(fuzzsupport::text(data, size)));
        if (font) kengine::BMFontConfiguration::decodeUtf8(fuzzsupport::text(data, size));
    }
    kengine::BMFontConfiguration::purgeCache();
    kengine::AutoreleasePool::instance().clear();
    return 0;
}
