// kestrun-serverdocs: kestrun-server's man page and config file from its option table (see README.md).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "server/ServerOptions.h"

// Edits the text in place and returns false only if the marker never occurs. Each search resumes
// past the inserted text, so a replacement containing the marker isn't expanded again: "a" to "aa"
// turns "aba" into "aabaa" and stops.
static bool replaceAll(std::string* text, const std::string& from, const std::string& to) {
    size_t at = text->find(from);
    if (at == std::string::npos) return false;
    for (; at != std::string::npos; at = text->find(from, at + to.size())) text->replace(at, from.size(), to);
    return true;
}

static bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Closing flushes buffered data, so a late write error still shows in the stream state tested
    // next.
    out.close();
    return static_cast<bool>(out);
}

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    // A known mode with the wrong argument count falls through to the usage text and exit code 2;
    // file failures return 1.
    if (mode == "config" && argc == 3) {
        if (writeFile(argv[2], kserver::serverConfigTemplate())) return 0;
        fprintf(stderr, "kestrun-serverdocs: cannot write %s\n", argv[2]);
        return 1;
    }
    if (mode == "man" && argc == 5) {
        std::ifstream in(argv[2], std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string page = text.str();
        // An unopened template leaves the stream failed; an empty one has no marker. Both end
        // here, before any output is written.
        if (!in || !replaceAll(&page, "@OPTIONS@", kserver::serverManOptions())) {
            fprintf(stderr, "kestrun-serverdocs: %s is not a man page template with @OPTIONS@\n", argv[2]);
            return 1;
        }
        // Runs after the options go in, so a version marker inside them is replaced too. The
        // result is ignored, making this marker optional.
        replaceAll(&page, "@VERSION@", argv[4]);
        if (writeFile(argv[3], page)) return 0;
        fprintf(stderr, "kestrun-serverdocs: cannot write %s\n", argv[3]);
        return 1;
    }
    fprintf(stderr,
            "usage: kestrun-serverdocs man TEMPLATE OUT VERSION\n"
            "       kestrun-serverdocs config OUT\n");
    return 2;
}
