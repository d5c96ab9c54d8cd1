// The engine's HTTP client on libcurl. One worker thread runs every transfer through a curl multi
// handle; finished responses wait in a queue until the main loop pumps the client, once per frame, and
// are delivered in completion order, so callbacks, their targets and everything they touch stay on the
// main thread. Time-outs come from the settings "http_connect_timeout" and "http_timeout" (seconds;
// defaults 10 and 30); https certificates are always checked, against "http_ca_file" (a PEM file of a private
// CA) when it is set. shutdown() stops the worker and drops what is in flight: no callback runs after it.
//
//   auto* r = HttpRequest::create();
//   r->setUrl(url); r->setRequestType(HttpRequest::Type::POST); r->setRequestData(body, n);
//   r->setResponseCallback(owner, [](HttpClient*, HttpResponse* res) { ... });
//   HttpClient::getInstance()->send(r);
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/network/HttpRequest.h"

namespace kengine {
namespace network {

class HttpClient {
public:
    static HttpClient* getInstance();
    // The client if anything has used it yet, else null: a frame without network use starts no curl.
    static HttpClient* existingInstance();

    static constexpr int kDefaultConnectTimeout = 10;
    static constexpr int kDefaultTimeout = 30;
    // Bodies above this size are cut off and the transfer fails (a server must not fill memory or disk).
    static constexpr size_t kDefaultMaxResponseBytes = 16u << 20;

    // Main thread. Retains the request until its callback has run.
    void send(HttpRequest* request);
    // Main thread: runs the callbacks of every finished transfer. The director's main loop calls it once
    // a frame (while not paused), before the scheduled updates.
    void pump();
    // Requests sent and not yet delivered.
    size_t getPendingCount() const { return m_inFlight; }

    void setMaxResponseBytes(size_t n) { m_maxResponseBytes = n; }
    // Main thread. Certificates of https servers are checked against the CAs in this PEM file instead
    // of the system's (a private CA); empty: the setting "http_ca_file", else the system's.
    void setCaFile(const std::string& path) { m_caFile = path; }

    // Main thread. Aborts every transfer, joins the worker, releases the requests without calling back.
    // The client can be used again afterwards (it starts a new worker).
    void shutdown();

    // Internal: a transfer as the worker sees it, and its outcome.
    struct Job;
    struct Result;

private:
    HttpClient();
    ~HttpClient();
    void workerMain();
    void finish(std::unique_ptr<Result> result);

    std::mutex m_mutex;
    std::deque<std::unique_ptr<Job>> m_incoming;     // sent, not yet picked up by the worker
    std::deque<std::unique_ptr<Result>> m_finished;  // done, waiting for the main thread
    void* m_multi = nullptr;                         // CURLM*
    std::thread m_worker;
    bool m_stop = false;
    size_t m_inFlight = 0;
    size_t m_maxResponseBytes = kDefaultMaxResponseBytes;
    std::string m_caFile;
};

}  // namespace network
}  // namespace kengine
