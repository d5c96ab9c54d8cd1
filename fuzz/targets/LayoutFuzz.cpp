// The layout reader on arbitrary text: the node tree is built and released.
#include "FuzzSupport.h"
#include "engine/base/Ref.h"
#include "engine/layout/LayoutReader.h"
#include "engine/scene/Node.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::quietLog();
    {
        kengine::LayoutReader reader;
        kengine::RefPtr<kengine::Node> root(reader.readNodeGraphFromString(
            fuzzsupport::text(data, size), "fuzz.ccbi", nullptr, kengine::Size(1136, 640)));
    }
    kengine::AutoreleasePool::instance().clear();
    return 0;
}
