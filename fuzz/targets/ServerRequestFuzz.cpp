// The game server's request decoding on arbitrary bytes. The first byte picks the request kind and
// whether the rest is the "data" text as sent (hex) or a body to encipher first, so both the hex layer
// and the JSON checks behind it are reached.
#include "FuzzSupport.h"
#include "server/RequestReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::quietLog();
    if (size == 0) return 0;
    static const kprotocol::BodyCodec codec("lamp907312");
    kserver::RequestReader reader(codec);
    std::string rest = fuzzsupport::text(data + 1, size - 1);
    std::string hex = data[0] / 5 % 2 ? codec.encode(rest) : rest;
    std::string why;
    switch (data[0] % 5) {
        case 0: {
            kserver::QueryRequest r;
            if (!reader.readQuery(hex, &r, &why)) FUZZ_CHECK(!why.empty());
            break;
        }
        case 1: {
            kserver::MatchRequest r;
            if (reader.readMatch(hex, &r, &why)) kserver::RequestReader::isValidName(r.name);
            break;
        }
        case 2: {
            kserver::NameRequest r;
            if (reader.readName(hex, &r, &why)) kserver::RequestReader::isValidName(r.name);
            break;
        }
        case 3: {
            kserver::UploadRequest r;
            if (reader.readUpload(hex, &r, &why)) kserver::RequestReader::isExpectedFileName(rest, r);
            break;
        }
        default: {
            kserver::DownloadRequest r;
            if (!reader.readDownload(hex, &r, &why)) FUZZ_CHECK(!why.empty());
            break;
        }
    }
    kserver::RequestReader::isValidName(rest);
    return 0;
}
