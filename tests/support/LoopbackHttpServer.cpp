#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <thread>

namespace {

const char* reasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

bool sendAll(int fd, const char* data, size_t len)
{
    size_t off = 0;
    while (off < len) {
        // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that
        // has gone away into an error return; the signal would end the test program.
        ssize_t n = ::send(fd, data + off, len - off, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        off += (size_t)n;
    }
    return true;
}

std::string lower(std::string s)
{
    // tolower() is undefined for negative values, so the characters go in as unsigned.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return (char)tolower(c); });
    return s;
}

// The name must be given in lower case, as only the stored names are lowered. An absent header and
// an empty one both give "".
std::string headerValue(const LoopbackHttpServer::Response& resp, const std::string& name)
{
    for (const auto& h : resp.headers) {
        if (lower(h.first) == name) return h.second;
    }
    return std::string();
}

// If-Range holds an entity tag (compared strongly: a weak one never
// matches) or a date (compared exactly with Last-Modified).
bool matchesIfRange(const LoopbackHttpServer::Response& resp, const std::string& value)
{
    // headerValue() gives "" for a missing Last-Modified, which an empty value would otherwise
    // match.
    if (value.empty()) return false;
    if (value[0] == '"' || value.rfind("W/", 0) == 0) {
        return value[0] == '"' && value == headerValue(resp, "etag");
    }
    return value == headerValue(resp, "last-modified");
}

std::string httpDateNow()
{
    time_t now = time(nullptr);
    struct tm t;
    gmtime_r(&now, &t);
    char text[64];
    strftime(text, sizeof(text), "%a, %d %b %Y %H:%M:%S GMT", &t);
    return text;
}

} // namespace

std::string LoopbackHttpServer::etagOf(const std::string& body)
{
    // FNV-1a over the bytes and the length: different test bodies differ.
    unsigned long long h = 1469598103934665603ull;
    for (unsigned char c : body) {
        h = (h ^ c) * 1099511628211ull;
    }
    char text[64];
    // The quotes belong to the entity tag, so the text can be sent as ETag and compared with
    // If-Range as it is.
    snprintf(text, sizeof(text), "\"%llx-%zx\"", h, body.size());
    return text;
}

LoopbackHttpServer::LoopbackHttpServer()
{
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) throw std::runtime_error("socket failed");
    int one = 1;
    setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    // The port stays 0, so the system picks a free one; getsockname() below reads it back for
    // url().
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(m_listenFd, (sockaddr*)&addr, sizeof(addr)) != 0 || listen(m_listenFd, 16) != 0) {
        throw std::runtime_error("bind/listen failed");
    }
    socklen_t len = sizeof(addr);
    getsockname(m_listenFd, (sockaddr*)&addr, &len);
    m_port = ntohs(addr.sin_port);
    // Comes last, because run() uses the listening socket at once.
    m_thread = std::thread(&LoopbackHttpServer::run, this);
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // The order matters: the flag ends the loops, shutdown() wakes a waiting poll, and the socket
    // is closed only after the join, so the thread never works on a descriptor number that has
    // been reused.
    m_stop = true;
    shutdown(m_listenFd, SHUT_RDWR);
    if (m_thread.joinable()) m_thread.join();
    close(m_listenFd);
}

std::string LoopbackHttpServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void LoopbackHttpServer::route(const std::string& path, const Response& response)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_routes[path] = response;
}

// Queues the response the given number of times. serve() uses these up, oldest first, before it
// turns to the lasting response from route().
void LoopbackHttpServer::routeOnce(const std::string& path, const Response& response, int times)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int i = 0; i < times; ++i) m_once[path].push_back(response);
}

int LoopbackHttpServer::requestCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return (int)m_requests.size();
}

// Requests that came in earlier count too, so n is a total since the start. False means that the
// time ran out first.
bool LoopbackHttpServer::waitForRequests(int n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_requestCond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return (int)m_requests.size() >= n; });
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

void LoopbackHttpServer::run()
{
    while (!m_stop) {
        pollfd p{m_listenFd, POLLIN, 0};
        int r = poll(&p, 1, 100);
        // A timeout or an error leads back to the check of m_stop.
        if (r <= 0) continue;
        int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Head and body go out in separate writes: without this the body
        // waits for the client's delayed acknowledgement of the head.
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        // Runs on this thread, so the next connection is accepted only when this one is finished.
        serve(fd);
        close(fd);
    }
}

void LoopbackHttpServer::serve(int fd)
{
    // Read the head, then the body by Content-Length; give up after 60 s, as
    // a server with a client header timeout would.
    std::string in;
    size_t headEnd = std::string::npos;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buf[8192];
    while (headEnd == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (std::chrono::steady_clock::now() > deadline || m_stop) return;
        if (poll(&p, 1, 100) <= 0) continue;
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) return;
        in.append(buf, (size_t)n);
        if ((unsigned char)in[0] == 0x16) {
            // A TLS handshake sent to this plain server: answered at once,
            // as a real server would, rather than waited on for a head.
            const char reply[] = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n";
            sendAll(fd, reply, sizeof(reply) - 1);
            return;
        }
        // Searches everything read so far, so an end mark split between two reads is still found.
        headEnd = in.find("\r\n\r\n");
    }

    Request req;
    std::string head = in.substr(0, headEnd);
    size_t lineEnd = head.find("\r\n");
    std::string first = head.substr(0, lineEnd);
    // The path lies between the first and the last space: "GET /a HTTP/1.1" gives "GET" and "/a".
    size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
    req.method = first.substr(0, sp1);
    req.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t pos = lineEnd;
    while (pos != std::string::npos && pos < head.size()) {
        // pos stands on the line break before a header, hence the + 2. A request without headers
        // leaves it at npos and skips the loop.
        size_t next = head.find("\r\n", pos + 2);
        std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            // Names are stored in lower case for the lookups below; of a repeated header the last
            // value stays.
            req.headers[lower(line.substr(0, colon))] = value;
        }
        pos = next;
    }
    // Skips the blank line. The reads for the head may already have brought in part or all of the
    // body.
    req.body = in.substr(headEnd + 4);
    size_t want = req.headers.count("content-length") ? (size_t)atol(req.headers["content-length"].c_str()) : 0;
    while (req.body.size() < want) {
        pollfd p{fd, POLLIN, 0};
        if (std::chrono::steady_clock::now() > deadline || m_stop) return;
        if (poll(&p, 1, 100) <= 0) continue;
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        // A client that stops early is still recorded and answered with what arrived, whereas the
        // deadline above drops the request.
        if (n <= 0) break;
        req.body.append(buf, (size_t)n);
    }

    Response resp;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Recorded before the response is delayed or sent, so a test can see a request that is
        // still waiting for its answer.
        m_requests.push_back(req);
        m_requestCond.notify_all();
        // The query is dropped only for the lookup: "/a?x=1" finds the route "/a", while the
        // recorded path keeps it all.
        std::string routePath = req.path.substr(0, req.path.find('?'));
        auto once = m_once.find(routePath);
        if (once != m_once.end() && !once->second.empty()) {
            resp = once->second.front();
            once->second.erase(once->second.begin());
            found = true;
        } else if (m_routes.count(routePath)) {
            resp = m_routes[routePath];
            found = true;
        }
    }
    if (!found) {
        resp.status = 404;
        resp.body = "not found";
        resp.acceptRanges = false;
    }
    if (resp.delayMs > 0) {
        // Sleeps after the lock is released, so tests can go on using the server meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(resp.delayMs));
    }

    // A tag is made up only when the route sets neither ETag nor Last-Modified, so a test can
    // choose its own validator.
    if (resp.autoETag && headerValue(resp, "etag").empty() && headerValue(resp, "last-modified").empty()) {
        resp.headers["ETag"] = etagOf(resp.body);
    }
    if (headerValue(resp, "date").empty()) {
        resp.headers["Date"] = httpDateNow();
    }
    std::string body = resp.body;
    int status = resp.status;
    std::string extra;
    auto range = req.headers.find("range");
    auto ifRange = req.headers.find("if-range");
    // When If-Range is present, honoured and does not match, the range is ignored and the whole
    // body goes out with 200.
    bool sameVersion = ifRange == req.headers.end() || !resp.honourIfRange ||
                       matchesIfRange(resp, ifRange->second);
    if (range != req.headers.end() && resp.acceptRanges && status == 200 && sameVersion) {
        const std::string& r = range->second;
        if (r.rfind("bytes=", 0) == 0) {
            // Only the start is used, and the reply runs to the end: "bytes=4-" on a 10-byte body
            // sends 6 bytes as "bytes 4-9/10".
            size_t from = (size_t)strtoul(r.c_str() + 6, nullptr, 10);
            // A start equal to the size is already out of range. This also catches an empty body,
            // for which size() - 1 below would wrap around.
            if (from >= resp.body.size()) {
                status = 416;
                extra = "Content-Range: bytes */" + std::to_string(resp.body.size()) + "\r\n";
                body.clear();
            } else {
                status = 206;
                extra = "Content-Range: bytes " + std::to_string(from) + "-" +
                        std::to_string(resp.body.size() - 1) + "/" + std::to_string(resp.body.size()) + "\r\n";
                body = resp.body.substr(from);
            }
        }
    }

    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reasonFor(status) + "\r\n";
    out += "Content-Type: " + resp.contentType + "\r\n";
    if (resp.acceptRanges) out += "Accept-Ranges: bytes\r\n";
    // Gives the full length even when cutAfterBytes shortens the transfer below, so the client
    // sees fewer bytes than promised.
    if (resp.sendLength && !resp.endless) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    for (auto& h : resp.headers) out += h.first + ": " + h.second + "\r\n";
    out += extra;
    out += "Connection: close\r\n\r\n";
    if (!sendAll(fd, out.data(), out.size())) return;
    // HEAD gets the same headers as GET, with the length, but no body.
    if (req.method == "HEAD") return;
    if (resp.endless) {
        // Repeats the body until the client goes away or the server stops; an empty one would loop
        // without sending anything.
        while (!m_stop && !body.empty() && sendAll(fd, body.data(), body.size())) {
        }
        return;
    }
    size_t n = body.size();
    // A negative cutAfterBytes means no cut, and one beyond the body changes nothing.
    if (resp.cutAfterBytes >= 0 && (size_t)resp.cutAfterBytes < n) n = (size_t)resp.cutAfterBytes;
    if (resp.trickleMs > 0) {
        for (size_t i = 0; i < n && !m_stop; ++i) {
            if (!sendAll(fd, body.data() + i, 1)) return;
            ++m_trickled;
            std::this_thread::sleep_for(std::chrono::milliseconds(resp.trickleMs));
        }
        return;
    }
    if (!sendAll(fd, body.data(), n) || !resp.holdAfterCut) return;
    // A transfer stuck in the middle: wait for the client to close.
    ++m_held;
    // Whatever the client still sends is read and dropped; recv() returning 0 means it has closed.
    while (!m_stop) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        if (recv(fd, buf, sizeof(buf), 0) <= 0) return;
    }
}
