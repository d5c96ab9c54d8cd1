// The transport's form reader from strings: url-encoded fields and multipart bodies, well-formed and not.
#include <gtest/gtest.h>

#include "server/HttpForm.h"

using kserver::FormPart;

namespace {

// Both "%20" and "+" become a space, while a broken escape such as "%zz" or a cut-off "%4" stays
// in the value as it was sent and does not spoil the rest of the body.
TEST(HttpFormTest, UrlEncodedFieldsDecodeAndTheFirstOfARepeatedNameWins) {
    std::map<std::string, std::string> f;
    kserver::parseUrlEncoded("query=true&data=a%20b+c&data=second&flag&&bad=%zz%4", &f);
    EXPECT_EQ(f["query"], "true");
    EXPECT_EQ(f["data"], "a b c");
    EXPECT_EQ(f.count("flag"), 1u);
    EXPECT_EQ(f["bad"], "%zz%4");
    // The keys are query, data, flag and bad. The second data adds none, and the nothing between
    // the two "&" must not become a fifth entry with an empty name.
    EXPECT_EQ(f.size(), 4u);
}

TEST(HttpFormTest, MultipartPartsKeepTheirBytesAndFileNames) {
    // The length is given because the bytes start with a NUL, at which a plain C string would end.
    // "\r\n--" inside them looks like the start of a delimiter, but without the boundary after it
    // the part must go on.
    std::string bin("\x00\r\n--notit\xff", 11);
    std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"1_0_2.rep\"\r\n"
                       "Content-Type: application/octet-stream\r\n\r\n" +
                       bin + "\r\n--XyZ\r\ncontent-disposition: form-data; name=data\r\n\r\nabcd\r\n--XyZ--\r\n";
    std::vector<FormPart> parts;
    // The boundary is quoted here and bare in the body, so the quotes have to come off before the
    // two are compared.
    ASSERT_TRUE(kserver::parseMultipart("multipart/form-data; boundary=\"XyZ\"", body, &parts));
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "file");
    EXPECT_EQ(parts[0].fileName, "1_0_2.rep");
    EXPECT_EQ(parts[0].contentType, "application/octet-stream");
    EXPECT_EQ(parts[0].content, bin);
    EXPECT_EQ(parts[1].name, "data");
    EXPECT_EQ(parts[1].fileName, "");
    EXPECT_EQ(parts[1].content, "abcd");
}

TEST(HttpFormTest, MalformedMultipartBodiesAreRefused) {
    const std::string ok = "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n--b--";
    struct Case {
        const char* why;
        std::string type, body;
    } cases[] = {
        {"not multipart", "text/plain; boundary=b", ok},
        {"no boundary", "multipart/form-data", ok},
        {"empty boundary", "multipart/form-data; boundary=", ok},
        {"no closing delimiter", "multipart/form-data; boundary=b",
         "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx"},
        {"a part without a name", "multipart/form-data; boundary=b",
         "--b\r\nContent-Disposition: form-data\r\n\r\nx\r\n--b--"},
        {"headers never end", "multipart/form-data; boundary=b", "--b\r\nContent-Disposition: form-data"},
        {"no delimiter at all", "multipart/form-data; boundary=b", "just text"},
    };
    for (const Case& c : cases) {
        std::vector<FormPart> parts;
        EXPECT_FALSE(kserver::parseMultipart(c.type, c.body, &parts)) << c.why;
    }
    // The control for the table: with the right type the same body parses, so its first three
    // cases are refused for their type alone.
    std::vector<FormPart> parts;
    EXPECT_TRUE(kserver::parseMultipart("multipart/form-data; boundary=b", ok, &parts));
}

}  // namespace
