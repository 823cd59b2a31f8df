#ifndef TARVEX_TEST_SILENT_SERVER_H
#define TARVEX_TEST_SILENT_SERVER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

// A listening socket on 127.0.0.1 that never accepts, its queue filled by
// one connection of its own: a connect to it is never answered.
class SilentServer
{
public:
    SilentServer()
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(m_listen, (sockaddr*)&addr, sizeof(addr)) != 0 || listen(m_listen, 0) != 0) {
            return;
        }
        socklen_t len = sizeof(addr);
        getsockname(m_listen, (sockaddr*)&addr, &len);
        m_port = ntohs(addr.sin_port);
        // A queue of length 0 holds one connection: this one, which a
        // blocking connect makes whole before it returns.
        m_filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_filled = connect(m_filler, (sockaddr*)&addr, sizeof(addr)) == 0;
    }
    ~SilentServer()
    {
        if (m_filler >= 0) close(m_filler);
        if (m_listen >= 0) close(m_listen);
    }
    uint16_t port() const { return m_port; }
    bool ready() const { return m_filled && m_port != 0; }

    // Stops being silent: takes its own connection off the queue, which lets
    // the next connect in (the client's next try of its handshake), and
    // accepts that one within timeoutMs. Its descriptor (the caller closes
    // it), or -1.
    int acceptNext(int timeoutMs)
    {
        for (int n = 0; n < 2; ++n) {
            pollfd p = {m_listen, POLLIN, 0};
            if (poll(&p, 1, n == 0 ? 0 : timeoutMs) != 1) {
                return -1;
            }
            int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (n == 1 || fd < 0) {
                return fd;
            }
            close(fd);
        }
        return -1;
    }

private:
    int m_listen = -1;
    int m_filler = -1;
    uint16_t m_port = 0;
    bool m_filled = false;
};

// A port on 127.0.0.1 where nothing listens: a connect to it is refused.
// The port stays bound (by a socket that never listens) for the life of the
// process, one for all calls: a port bound and let go at once could be taken
// meanwhile by a server of another process on the machine (another test
// run's), or picked as the local end of the client's own connect, and the
// connect would then be answered.
inline uint16_t refusingPort()
{
    static const uint16_t s_port = [] {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, (sockaddr*)&addr, sizeof(addr));
        socklen_t len = sizeof(addr);
        getsockname(fd, (sockaddr*)&addr, &len);
        return ntohs(addr.sin_port);
    }();
    return s_port;
}

#endif
