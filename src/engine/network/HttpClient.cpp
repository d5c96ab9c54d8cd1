#include "engine/network/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <map>

#include "engine/base/Log.h"
#include "engine/base/UserDefault.h"

namespace kengine {
namespace network {

// What the worker needs of a request, copied on the main thread so the worker never touches a Ref.
// The curl state is the job's own and goes with it; the request is handed on to the job's Result before
// the worker lets the job go, so its reference is only ever dropped on the main thread.
struct HttpClient::Job {
    RefPtr<HttpRequest> request;
    std::string url;
    bool post = false;
    std::string body;
    std::vector<std::string> headers;
    std::vector<HttpRequest::Part> parts;
    std::string outputFile;
    std::string caFile;  // empty: the system's CAs
    long connectTimeout = kDefaultConnectTimeout;
    long timeout = kDefaultTimeout;
    size_t maxBytes = kDefaultMaxResponseBytes;

    // Worker state.
    CURLM* multi = nullptr;  // set while the easy handle is added to it
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    curl_mime* mime = nullptr;
    FILE* file = nullptr;
    size_t received = 0;
    bool tooLarge = false;
    HttpResponse::Outcome outcome;  // code, success and error are filled in when the transfer ends
    char error[CURL_ERROR_SIZE] = {};

    Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    ~Job();
};

struct HttpClient::Result {
    RefPtr<HttpRequest> request;
    HttpResponse::Outcome outcome;
    std::string logLine;  // logged on the main thread before the callback

    explicit Result(RefPtr<HttpRequest> r) : request(std::move(r)) {}
};

namespace {

size_t onBody(char* ptr, size_t size, size_t n, void* user) {
    auto* job = static_cast<HttpClient::Job*>(user);
    size_t len = size * n;
    if (job->received + len > job->maxBytes) {
        job->tooLarge = true;
        return 0;  // aborts the transfer
    }
    job->received += len;
    if (job->file) return fwrite(ptr, 1, len, job->file);
    job->outcome.data.insert(job->outcome.data.end(), ptr, ptr + len);
    return len;
}

// Keeps the last response's "Retry-After" (an interim response's headers are forgotten at its status
// line): delta-seconds, or an HTTP date turned into seconds from now.
size_t onHeader(char* ptr, size_t size, size_t n, void* user) {
    auto* job = static_cast<HttpClient::Job*>(user);
    size_t len = size * n;
    std::string line(ptr, len);
    if (line.compare(0, 5, "HTTP/") == 0) {
        job->outcome.retryAfter = -1;
        job->outcome.headers.clear();
    }
    size_t colon = line.find(':');
    if (colon != std::string::npos && colon > 0 && line.compare(0, 5, "HTTP/") != 0 &&
        job->outcome.headers.size() < 64) {
        std::string name = line.substr(0, colon), value = line.substr(colon + 1);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        size_t a = value.find_first_not_of(" \t"), b = value.find_last_not_of(" \t\r\n");
        job->outcome.headers.emplace_back(
            name, a == std::string::npos ? std::string() : value.substr(a, b - a + 1));
    }
    static const char kName[] = "retry-after:";
    if (line.size() > sizeof kName - 1) {
        bool match = true;
        for (size_t i = 0; i + 1 < sizeof kName && match; ++i)
            match = std::tolower(static_cast<unsigned char>(line[i])) == kName[i];
        if (match) {
            std::string value = line.substr(sizeof kName - 1);
            size_t a = value.find_first_not_of(" \t"), b = value.find_last_not_of(" \t\r\n");
            value = a == std::string::npos ? std::string() : value.substr(a, b - a + 1);
            if (!value.empty() && value.size() <= 9 &&
                value.find_first_not_of("0123456789") == std::string::npos) {
                job->outcome.retryAfter = std::stol(value);
            } else if (!value.empty()) {
                time_t at = curl_getdate(value.c_str(), nullptr);
                if (at != -1)
                    job->outcome.retryAfter = std::max<long>(0, static_cast<long>(at - time(nullptr)));
            }
        }
    }
    return len;
}

std::string partPath(const std::string& path) { return path + ".part"; }

// False when the output file cannot be created; the job then fails without a transfer.
bool startJob(CURLM* multi, HttpClient::Job* job) {
    if (!job->outputFile.empty()) {
        job->file = fopen(partPath(job->outputFile).c_str(), "wb");
        if (!job->file) return false;
    }
    CURL* e = curl_easy_init();
    job->easy = e;
    curl_easy_setopt(e, CURLOPT_URL, job->url.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, job);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    if (!job->caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, job->caFile.c_str());
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, job->connectTimeout);
    curl_easy_setopt(e, CURLOPT_TIMEOUT, job->timeout);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, job->error);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, job);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, job);
    for (const std::string& h : job->headers) job->headerList = curl_slist_append(job->headerList, h.c_str());
    if (job->headerList) curl_easy_setopt(e, CURLOPT_HTTPHEADER, job->headerList);
    if (job->post) {
        if (!job->parts.empty()) {
            job->mime = curl_mime_init(e);
            for (const HttpRequest::Part& p : job->parts) {
                curl_mimepart* part = curl_mime_addpart(job->mime);
                curl_mime_name(part, p.name.c_str());
                curl_mime_data(part, p.data.data(), p.data.size());
                if (!p.fileName.empty()) curl_mime_filename(part, p.fileName.c_str());
                if (!p.contentType.empty()) curl_mime_type(part, p.contentType.c_str());
            }
            curl_easy_setopt(e, CURLOPT_MIMEPOST, job->mime);
        } else {
            curl_easy_setopt(e, CURLOPT_POST, 1L);
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, job->body.data());
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(job->body.size()));
        }
    } else {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }
    curl_multi_add_handle(multi, e);
    job->multi = multi;
    return true;
}

HttpClient* s_instance = nullptr;

}  // namespace

HttpClient::Job::~Job() {
    if (easy) {
        if (multi) curl_multi_remove_handle(multi, easy);
        curl_easy_cleanup(easy);
    }
    if (mime) curl_mime_free(mime);
    if (headerList) curl_slist_free_all(headerList);
    if (file) {
        fclose(file);
        remove(partPath(outputFile).c_str());
    }
}

HttpClient* HttpClient::getInstance() {
    // Never destroyed: shutdown() is the orderly end; a worker left running at exit only holds curl state.
    static HttpClient* instance = s_instance = new HttpClient();
    return instance;
}

HttpClient* HttpClient::existingInstance() { return s_instance; }

HttpClient::HttpClient() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m_multi = curl_multi_init();
}

HttpClient::~HttpClient() {
    shutdown();
    curl_multi_cleanup(static_cast<CURLM*>(m_multi));
}

void HttpClient::send(HttpRequest* request) {
    if (!request) return;
    auto job = std::make_unique<Job>();
    job->request = request;
    job->url = request->getUrl();
    job->post = request->getRequestType() == HttpRequest::Type::POST;
    job->body = request->getRequestData();
    job->headers = request->getHeaders();
    job->parts = request->getParts();
    job->outputFile = request->getOutputFile();
    UserDefault& ud = UserDefault::getInstance();
    job->connectTimeout = ud.getIntegerForKey("http_connect_timeout", kDefaultConnectTimeout);
    job->timeout = ud.getIntegerForKey("http_timeout", kDefaultTimeout);
    if (job->connectTimeout <= 0) job->connectTimeout = kDefaultConnectTimeout;
    if (job->timeout <= 0) job->timeout = kDefaultTimeout;
    job->maxBytes = m_maxResponseBytes;
    job->caFile = m_caFile.empty() ? ud.getStringForKey("http_ca_file", "") : m_caFile;
    ++m_inFlight;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_worker.joinable()) {
            m_stop = false;
            m_worker = std::thread(&HttpClient::workerMain, this);
        }
        m_incoming.push_back(std::move(job));
    }
    curl_multi_wakeup(static_cast<CURLM*>(m_multi));
}

void HttpClient::finish(std::unique_ptr<Result> result) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_finished.push_back(std::move(result));
}

void HttpClient::workerMain() {
    CURLM* multi = static_cast<CURLM*>(m_multi);
    std::vector<std::unique_ptr<Job>> active;
    for (;;) {
        std::deque<std::unique_ptr<Job>> fresh;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop) break;
            fresh.swap(m_incoming);
        }
        for (std::unique_ptr<Job>& job : fresh) {
            if (startJob(multi, job.get())) {
                active.push_back(std::move(job));
                continue;
            }
            auto r = std::make_unique<Result>(std::move(job->request));
            r->outcome.error = "can not creat file " + job->outputFile;
            r->logLine = r->outcome.error;
            job.reset();
            finish(std::move(r));
        }
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Job* done = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&done));
            CURLcode rc = msg->data.result;
            auto it = std::find_if(active.begin(), active.end(),
                                   [done](const std::unique_ptr<Job>& j) { return j.get() == done; });
            std::unique_ptr<Job> job = std::move(*it);
            active.erase(it);
            auto r = std::make_unique<Result>(std::move(job->request));
            HttpResponse::Outcome& out = r->outcome;
            out = std::move(job->outcome);
            if (rc == CURLE_OK) {
                out.succeed = true;
                curl_easy_getinfo(job->easy, CURLINFO_RESPONSE_CODE, &out.code);
            } else {
                out.error = job->tooLarge
                                ? std::string("response body too large")
                                : (job->error[0] ? std::string(job->error) : curl_easy_strerror(rc));
            }
            if (job->file) {
                bool written = fclose(job->file) == 0;
                job->file = nullptr;
                std::string part = partPath(job->outputFile);
                if (written && out.succeed && out.code == 200) {
                    if (rename(part.c_str(), job->outputFile.c_str()) != 0) {
                        remove(part.c_str());
                        out.succeed = false;
                        out.error = "cannot replace " + job->outputFile;
                    }
                } else {
                    remove(part.c_str());
                }
            }
            job.reset();
            finish(std::move(r));
        }
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // Stopped: the unfinished requests go back to the main thread, which lets them go uncalled.
    for (std::unique_ptr<Job>& job : active) {
        auto r = std::make_unique<Result>(std::move(job->request));
        job.reset();
        finish(std::move(r));
    }
}

void HttpClient::pump() {
    std::deque<std::unique_ptr<Result>> done;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        done.swap(m_finished);
    }
    for (std::unique_ptr<Result>& r : done) {
        if (!r->logLine.empty()) log("%s", r->logLine.c_str());
        RefPtr<HttpRequest> request = std::move(r->request);
        auto* response = new HttpResponse(request.get(), std::move(r->outcome));
        r.reset();
        --m_inFlight;
        if (request->getCallback()) request->getCallback()(this, response);
        response->release();
    }
}

void HttpClient::shutdown() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    curl_multi_wakeup(static_cast<CURLM*>(m_multi));
    if (m_worker.joinable()) m_worker.join();
    // A fresh multi handle closes the kept-alive connections too.
    curl_multi_cleanup(static_cast<CURLM*>(m_multi));
    m_multi = curl_multi_init();
    // Nothing is delivered any more; the requests (and with them their targets) are let go here.
    std::deque<std::unique_ptr<Job>> incoming;
    std::deque<std::unique_ptr<Result>> finished;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        incoming.swap(m_incoming);
        finished.swap(m_finished);
        m_stop = false;
    }
    incoming.clear();
    finished.clear();
    m_inFlight = 0;
}

}  // namespace network
}  // namespace kengine
