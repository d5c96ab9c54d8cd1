// One HTTP request for HttpClient: a GET or a POST (raw form body or multipart parts), optional extra
// headers, an optional target file for the body, and the callback that receives the response on the
// main thread. The request retains its callback target while it is in flight, so the target outlives
// the transfer; it is fixed once sent (the worker thread only reads it).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/Ref.h"

namespace kengine {
namespace network {

class HttpClient;
class HttpResponse;

class HttpRequest : public Ref {
public:
    enum class Type { GET, POST };
    using Callback = std::function<void(HttpClient*, HttpResponse*)>;

    // One part of a multipart/form-data body: a text field, or a file part from memory when fileName
    // is set.
    struct Part {
        std::string name;
        std::string data;
        std::string fileName;
        std::string contentType;
    };

    static HttpRequest* create();  // autoreleased
    // A form POST of body to url (autoreleased).
    static HttpRequest* createFormPost(const std::string& url, const std::string& body);

    void setRequestType(Type t) { m_type = t; }
    Type getRequestType() const { return m_type; }
    void setUrl(const std::string& url) { m_url = url; }
    const std::string& getUrl() const { return m_url; }
    // A POST body sent as application/x-www-form-urlencoded.
    void setRequestData(const char* data, size_t size) { m_body.assign(data, size); }
    const std::string& getRequestData() const { return m_body; }
    // Header lines "Name: value"; "Name:" with nothing after it removes a header curl would add.
    void setHeaders(const std::vector<std::string>& headers) { m_headers = headers; }
    const std::vector<std::string>& getHeaders() const { return m_headers; }
    void setTag(const std::string& tag) { m_tag = tag; }
    const std::string& getTag() const { return m_tag; }

    // Makes the POST multipart/form-data with these parts, in order.
    void addTextPart(const std::string& name, const std::string& value);
    void addFilePart(const std::string& name, const std::string& fileName, const std::string& contentType,
                     const void* data, size_t size);
    const std::vector<Part>& getParts() const { return m_parts; }

    // The body goes to "<path>.part" as it arrives; on HTTP 200 that file replaces path, otherwise it is
    // deleted and path is left as it was.
    void setOutputFile(const std::string& path) { m_outputFile = path; }
    const std::string& getOutputFile() const { return m_outputFile; }

    // target (may be null) is retained from send until the callback has run or the client shut down.
    void setResponseCallback(Ref* target, Callback cb);
    Ref* getTarget() const { return m_target.get(); }
    const Callback& getCallback() const { return m_callback; }

private:
    HttpRequest() = default;

    Type m_type = Type::GET;
    std::string m_url;
    std::string m_body;
    std::vector<std::string> m_headers;
    std::string m_tag;
    std::vector<Part> m_parts;
    std::string m_outputFile;
    RefPtr<Ref> m_target;
    Callback m_callback;
};

// What came back: the HTTP code (0 when no response arrived), the body (empty when it went to a file),
// and an error text for transfer failures.
class HttpResponse : public Ref {
public:
    // The outcome as plain data: the client's worker fills one in without touching a Ref.
    struct Outcome {
        long code = 0;
        bool succeed = false;
        std::vector<char> data;
        std::string error;
        long retryAfter = -1;
        std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    };

    HttpResponse(HttpRequest* request, Outcome outcome) : m_request(request), m_outcome(std::move(outcome)) {}

    HttpRequest* getHttpRequest() const { return m_request.get(); }
    long getResponseCode() const { return m_outcome.code; }
    // True when the transfer completed (any HTTP code); false for connection errors and time-outs.
    bool isSucceed() const { return m_outcome.succeed; }
    const std::vector<char>* getResponseData() const { return &m_outcome.data; }
    std::string getResponseDataString() const {
        return std::string(m_outcome.data.begin(), m_outcome.data.end());
    }
    const std::string& getErrorBuffer() const { return m_outcome.error; }
    // The answer's "Retry-After" in seconds from now (delta-seconds or an HTTP date); -1 without one.
    long getRetryAfter() const { return m_outcome.retryAfter; }
    // The final answer's first header field of that name (lower case), or null.
    const std::string* getHeader(const std::string& lowerName) const {
        for (const auto& h : m_outcome.headers)
            if (h.first == lowerName) return &h.second;
        return nullptr;
    }

private:
    RefPtr<HttpRequest> m_request;
    Outcome m_outcome;
};

}  // namespace network
}  // namespace kengine
