// The settings store on an arbitrary settings file: every key read as every type.
#include <json/json.h>

#include "FuzzSupport.h"
#include "engine/base/UserDefault.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::quietLog();
    kengine::UserDefault& store = kengine::UserDefault::getInstance();
    store.reset();
    store.loadFromString(fuzzsupport::text(data, size), "settings.json");
    for (const char* key : {"music_on", "sound_on", "x"}) {
        store.getBoolForKey(key);
        store.getIntegerForKey(key);
        store.getFloatForKey(key);
        store.getDoubleForKey(key);
        store.getStringForKey(key);
    }
    store.reset();
    return 0;
}
