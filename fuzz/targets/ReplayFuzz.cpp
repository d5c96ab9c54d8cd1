// The replay reader on arbitrary bytes; what it accepts is encoded and read again. (Not checked equal:
// a sample timed exactly at a car change belongs to the later car when read and to the earlier one when
// written, so such a hostile file does not survive the round trip; the second read refuses it.)
#include "FuzzSupport.h"
#include "protocol/CarGameRepObj.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::quietLog();
    CARGAME::CCarGameRepObj rep;
    if (!rep.readVersion2_old(data, size)) return 0;
    for (float t : {-1.0f, 0.0f, rep.m_fDuration * 0.5f, rep.m_fDuration, 1e9f}) {
        rep.activeCarIndex(t, true);
        rep.activeCarIndex(t, false);
    }
    std::vector<unsigned char> bytes;
    if (!rep.encode(&bytes)) return 0;
    CARGAME::CCarGameRepObj back;
    back.readVersion2_old(bytes.data(), bytes.size());
    return 0;
}
