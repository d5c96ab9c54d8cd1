// The touch-script reader on arbitrary text.
#include "FuzzSupport.h"
#include "engine/platform/InputScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<kengine::InputScriptEvent> events;
    std::string error;
    if (kengine::parseInputScript(fuzzsupport::text(data, size), &events, &error)) {
        for (const auto& e : events) FUZZ_CHECK(e.frame >= 0);
    } else {
        FUZZ_CHECK(error.rfind("line ", 0) == 0);
    }
    return 0;
}
