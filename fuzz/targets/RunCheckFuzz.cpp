// The server's upload checks on arbitrary bytes: whatever the file holds, a verdict and nothing else.
#include "FuzzSupport.h"
#include "server/RunCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::quietLog();
    CARGAME::CCarGameRepObj rep;
    kserver::RunCheck::check(std::vector<unsigned char>(data, data + size), &rep);
    return 0;
}
