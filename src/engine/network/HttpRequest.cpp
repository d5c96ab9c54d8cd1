#include "engine/network/HttpRequest.h"

namespace kengine {
namespace network {

HttpRequest* HttpRequest::create() {
    auto* r = new HttpRequest();
    r->autorelease();
    return r;
}

HttpRequest* HttpRequest::createFormPost(const std::string& url, const std::string& body) {
    HttpRequest* r = create();
    r->setUrl(url);
    r->setRequestType(Type::POST);
    r->setRequestData(body.data(), body.size());
    return r;
}

void HttpRequest::addTextPart(const std::string& name, const std::string& value) {
    m_parts.push_back(Part{name, value, std::string(), std::string()});
}

void HttpRequest::addFilePart(const std::string& name, const std::string& fileName,
                              const std::string& contentType, const void* data, size_t size) {
    m_parts.push_back(Part{name, std::string(static_cast<const char*>(data), size), fileName, contentType});
}

void HttpRequest::setResponseCallback(Ref* target, Callback cb) {
    m_target = target;
    m_callback = std::move(cb);
}

}  // namespace network
}  // namespace kengine
