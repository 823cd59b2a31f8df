// The loopback peers that the network tests rely on, checked with plain
// sockets so a failure here points at the peer and not at the client.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "LoopbackHttpServer.h"
#include "LoopbackPacketPeer.h"

namespace {

// Returns a connected descriptor that the caller must close, or -1 after closing it here. Port and
// address are converted because sockaddr_in holds them in network byte order.
int connectTo(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons((uint16_t)port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, (sockaddr*)&addr, sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads until the peer closes or `want` bytes arrived (5 s at most).
std::string readSome(int fd, size_t want)
{
    std::string out;
    char buf[4096];
    // TCP may deliver the data in any pieces. Each wait has its own 5000 ms, and a timeout, error
    // or close returns what has come so far. The result can exceed want, as recv takes up to 4096
    // bytes.
    while (out.size() < want) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) break;
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) break;
        out.append(buf, (size_t)n);
    }
    return out;
}

TEST(LoopbackPacketPeer, FramesAreBigEndianLengthThenLittleEndianOpcode)
{
    // Length 5 covers the opcode and the text but not itself. The literal is split because a, b
    // and c are hex digits and would extend the \x12 escape.
    EXPECT_EQ(std::string("\x00\x05\x34\x12" "abc", 7),
              LoopbackPacketPeer::encode({0x1234, "abc"}));
}

TEST(LoopbackPacketPeer, GreetsEchoesAndCloses)
{
    LoopbackPacketPeer peer;
    peer.setGreeting({{7, "hi"}});
    peer.setEcho(true);
    int fd = connectTo(peer.port());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(LoopbackPacketPeer::encode({7, "hi"}), readSome(fd, 6));

    // The frames are 5 and 4 bytes long, so a first send of 3 stops in the middle of the first
    // opcode.
    std::string two = LoopbackPacketPeer::encode({1, "x"}) + LoopbackPacketPeer::encode({2, ""});
    // Split a frame across two writes: the peer must reassemble it.
    ASSERT_EQ(3, send(fd, two.data(), 3, 0));
    ASSERT_EQ((ssize_t)two.size() - 3, send(fd, two.data() + 3, two.size() - 3, 0));
    ASSERT_TRUE(peer.waitForReceived(2));
    EXPECT_EQ((std::vector<LoopbackPacketPeer::Frame>{{1, "x"}, {2, ""}}), peer.received());
    EXPECT_EQ(two, readSome(fd, two.size()));

    peer.closeClients();
    EXPECT_TRUE(peer.waitForClientsClosed());
    EXPECT_EQ("", readSome(fd, 1));
    close(fd);
}

TEST(LoopbackHttpServer, ServesRangesStatusesAndCuts)
{
    LoopbackHttpServer http;
    LoopbackHttpServer::Response file;
    file.body = "0123456789";
    http.route("/f", file);
    LoopbackHttpServer::Response cut = file;
    cut.cutAfterBytes = 4;
    // The one-time answer is used before the standing one: the first request is cut, the second is
    // whole.
    http.routeOnce("/f", cut);

    auto get = [&](const std::string& extraHeaders) {
        int fd = connectTo(http.port());
        std::string req = "GET /f?x=1 HTTP/1.1\r\nHost: a\r\n" + extraHeaders + "\r\n";
        send(fd, req.data(), req.size(), 0);
        // The limit is far above any answer here, so reading ends when the server closes.
        std::string out = readSome(fd, 1 << 20);
        close(fd);
        return out;
    };
    std::string first = get("");
    // The header still announces all 10 bytes although 4 arrive, which lets a client notice the
    // cut.
    EXPECT_NE(std::string::npos, first.find("Content-Length: 10"));
    EXPECT_EQ("0123", first.substr(first.find("\r\n\r\n") + 4));

    std::string ranged = get("Range: bytes=6-\r\n");
    EXPECT_EQ(0u, ranged.find("HTTP/1.1 206"));
    EXPECT_NE(std::string::npos, ranged.find("Content-Range: bytes 6-9/10"));
    EXPECT_EQ("6789", ranged.substr(ranged.find("\r\n\r\n") + 4));

    int fd = connectTo(http.port());
    std::string missing = "GET /nothing HTTP/1.1\r\n\r\n";
    send(fd, missing.data(), missing.size(), 0);
    EXPECT_EQ(0u, readSome(fd, 1 << 20).find("HTTP/1.1 404"));
    close(fd);

    EXPECT_EQ(3, http.requestCount());
    // The query is kept in the recorded path, though the route matched without it.
    EXPECT_EQ("/f?x=1", http.requests()[0].path);
    EXPECT_EQ("bytes=6-", http.requests()[1].headers["range"]);
}

} // namespace
