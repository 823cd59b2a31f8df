#ifndef TARVEX_TEST_LOOPBACK_TLS_PROXY_H
#define TARVEX_TEST_LOOPBACK_TLS_PROXY_H

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// HTTPS in front of a plain loopback server: accepts TLS connections on
// 127.0.0.1 and relays each, decrypted, to a TCP port on 127.0.0.1 (a
// LoopbackHttpServer), so every behaviour of that server (ranges, slow or cut
// answers) is also there over TLS. The certificate is self-signed, made when
// the proxy starts, for the address 127.0.0.1; certificateFile() holds it in
// PEM form for a client that is to trust it (proxies given the same folder
// add theirs to the same file). Each connection is relayed on a
// thread of its own; all are joined by the destructor.
class LoopbackTlsProxy
{
public:
    // Relays to 127.0.0.1:targetPort. The certificate file is written into
    // folder (which must exist).
    LoopbackTlsProxy(int targetPort, const std::string& folder);
    ~LoopbackTlsProxy();
    LoopbackTlsProxy(const LoopbackTlsProxy&) = delete;
    LoopbackTlsProxy& operator=(const LoopbackTlsProxy&) = delete;

    int port() const { return m_port; }
    // "https://127.0.0.1:<port>" + path
    std::string url(const std::string& path) const;
    const std::string& certificateFile() const { return m_certificateFile; }

private:
    void run();
    void relay(int clientFd);

    int m_targetPort;
    int m_listenFd = -1;
    int m_port = 0;
    std::string m_certificateFile;
    void* m_context = nullptr;   // SSL_CTX
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<std::thread> m_relays;
};

#endif
