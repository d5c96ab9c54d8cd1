// Turns the bytes of a request into checked records, apart from the handlers: the "data" text is
// decoded (BodyCodec), parsed as JSON and every field type- and range-checked. Anything else is a
// refusal with a reason, never an exception. Tested and fuzzable from strings.
#pragma once

#include <string>

#include "protocol/BodyCodec.h"

namespace kserver {

struct QueryRequest {
    int id = 0;
};
struct MatchRequest {
    int id = 0;
    std::string name;
};
struct NameRequest {
    std::string name;
};
struct UploadRequest {
    int pvpId = 0;
    int round = 0;
    int userId = 0;
    double time = 0;  // seconds, -1 for a run that did not finish
};
struct DownloadRequest {
    int pvpId = 0;
    int round = 0;
    int userId = 0;  // the replay's driver
};

class RequestReader {
public:
    static constexpr size_t kMaxDataHex = 2048;  // a hex "data" field; the longest template is far below

    explicit RequestReader(const kprotocol::BodyCodec& codec) : m_codec(codec) {}

    bool readQuery(const std::string& dataHex, QueryRequest* out, std::string* why) const;
    bool readMatch(const std::string& dataHex, MatchRequest* out, std::string* why) const;
    bool readName(const std::string& dataHex, NameRequest* out, std::string* why) const;
    bool readUpload(const std::string& dataHex, UploadRequest* out, std::string* why) const;
    bool readDownload(const std::string& dataHex, DownloadRequest* out, std::string* why) const;

    // A player name as the game's name pop-up accepts it: once normalised (blanks trimmed and collapsed),
    // valid UTF-8 of 2 to 12 UTF-16 units without control characters.
    static bool isValidName(const std::string& name);
    // "<pvpId>_<round>_<userId>.rep" of the upload, exactly.
    static bool isExpectedFileName(const std::string& fileName, const UploadRequest& up);

private:
    const kprotocol::BodyCodec& m_codec;
};

}  // namespace kserver
