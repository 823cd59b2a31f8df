#ifndef TARVEX_TEST_LOOPBACK_HTTP_SERVER_H
#define TARVEX_TEST_LOOPBACK_HTTP_SERVER_H

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A small HTTP/1.1 server on 127.0.0.1 for download tests. Each path has a
// canned response; the server honours "Range: bytes=N-" when the response
// allows ranges (and, with If-Range, only when that names the response's
// ETag or Last-Modified header; else the whole body), can leave out Content-Length, answer slowly, or cut the
// connection after a number of body bytes. A route may be replaced at any time
// (a file changed on the server). A TLS handshake is answered
// with a plain 400 at once (so https URLs fail fast). One connection at a time,
// "Connection: close" on every answer.
class LoopbackHttpServer
{
public:
    struct Response {
        int status = 200;
        std::string body;
        std::string contentType = "application/octet-stream";
        bool acceptRanges = true;
        bool sendLength = true;
        int delayMs = 0;              // before the headers
        long cutAfterBytes = -1;      // close after this many body bytes (-1: never)
        bool holdAfterCut = false;    // after the cut, keep the connection open (sending nothing)
                                      // until the client goes or the server stops
        bool endless = false;         // the body sent again and again until the client goes (no length)
        int trickleMs = 0;            // > 0: the body goes out a byte at a time, this many ms apart
                                      // (until the client goes or the server stops)
        bool honourIfRange = true;    // false: a range is sent whatever If-Range says
        // Unless headers name an ETag or a Last-Modified date: a strong ETag
        // made from the body (etagOf), as common servers send one. Every
        // answer carries the current Date unless headers give one.
        bool autoETag = true;
        std::map<std::string, std::string> headers;
    };
    struct Request {
        std::string method;
        std::string path;             // with the query string
        std::map<std::string, std::string> headers;   // names in lower case
        std::string body;
    };

    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const { return m_port; }
    // The ETag that autoETag gives a body.
    static std::string etagOf(const std::string& body);
    // "http://127.0.0.1:<port>" + path
    std::string url(const std::string& path) const;

    // Paths without a route answer 404. The query string is ignored for routing.
    void route(const std::string& path, const Response& response);
    // Applies to the next `times` requests of the path, then the route again.
    void routeOnce(const std::string& path, const Response& response, int times = 1);

    int requestCount() const;
    // Body bytes that trickling routes have sent so far.
    long trickledBytes() const { return m_trickled.load(); }
    // Answers that a holdAfterCut route has started to hold so far.
    long heldAnswers() const { return m_held.load(); }
    // Waits until the server has read n requests in all, at most timeoutMs;
    // true when it has.
    bool waitForRequests(int n, int timeoutMs) const;
    std::vector<Request> requests() const;

private:
    void run();
    void serve(int fd);

    int m_listenFd = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_trickled{0};
    std::atomic<long> m_held{0};

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_requestCond;
    std::map<std::string, Response> m_routes;
    std::map<std::string, std::vector<Response>> m_once;
    std::vector<Request> m_requests;
};

#endif
