// The game server's form reader on arbitrary bytes: the first line is the Content-Type, the rest the
// body, read both as a url-encoded form and as a multipart one. Parts never hold more than the body.
#include "FuzzSupport.h"
#include "server/HttpForm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::quietLog();
    std::string all = fuzzsupport::text(data, size);
    size_t eol = all.find('\n');
    std::string type = eol == std::string::npos ? all : all.substr(0, eol);
    std::string body = eol == std::string::npos ? std::string() : all.substr(eol + 1);
    std::map<std::string, std::string> fields;
    kserver::parseUrlEncoded(body, &fields);
    for (const auto& f : fields) FUZZ_CHECK(f.first.size() + f.second.size() <= body.size());
    std::vector<kserver::FormPart> parts;
    bool ok = kserver::parseMultipart(type, body, &parts);
    if (ok) {
        size_t total = 0;
        for (const kserver::FormPart& p : parts) total += p.content.size();
        FUZZ_CHECK(total <= body.size());
    }
    // The reading without copies takes the same bodies and gives the same parts, inside the body.
    std::vector<kserver::FormPartView> views;
    FUZZ_CHECK(kserver::parseMultipart(std::string_view(type), std::string_view(body), &views) == ok);
    if (ok) {
        FUZZ_CHECK(views.size() == parts.size());
        const char* begin = body.data();
        const char* end = begin + body.size();
        for (size_t i = 0; i < views.size() && i < parts.size(); ++i) {
            FUZZ_CHECK(views[i].name == parts[i].name && views[i].fileName == parts[i].fileName &&
                       views[i].contentType == parts[i].contentType && views[i].content == parts[i].content);
            FUZZ_CHECK(views[i].content.data() >= begin &&
                       views[i].content.data() + views[i].content.size() <= end);
        }
    }
    return 0;
}
