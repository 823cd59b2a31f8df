/*
 * Ends TLS for a plain loopback server. The constructor makes a key and certificate, appends the
 * certificate to a file and starts run(), which hands each accepted socket to a relay() thread. A
 * relay completes the handshake, connects to m_targetPort and copies bytes both ways until either
 * side ends. The relays share one SSL_CTX. The loops wait at most about 100 ms at a time for
 * input, so that they see m_stop soon after the destructor sets it.
 */
#include "LoopbackTlsProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

// The certificate is passed as both issuer and subject because it signs itself. X509_add_ext
// stores a copy, so ext is freed here.
void addExtension(X509* cert, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error("certificate extension failed");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A self-signed certificate for 127.0.0.1, valid from an hour ago for a day.
X509* makeCertificate(EVP_PKEY* key)
{
    X509* cert = X509_new();
    // The version field counts from zero: 2 means X.509 v3, the version that has extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), (long)time(nullptr));
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, (const unsigned char*)"127.0.0.1", -1, -1, 0);
    X509_set_issuer_name(cert, name);
    addExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
    // Clients that connect to an IP address match it against an IP entry here, so a common name
    // alone is not enough.
    addExtension(cert, NID_subject_alt_name, "IP:127.0.0.1");
    if (X509_sign(cert, key, EVP_sha256()) == 0) {
        X509_free(cert);
        throw std::runtime_error("certificate signing failed");
    }
    return cert;
}

// Waits until fd is readable, at most 100 ms.
bool readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    // A hang-up or error also counts as readable, and the call that follows reports it. A failed
    // poll counts as not readable.
    return poll(&p, 1, 100) > 0;
}

// False means the other side is gone or the socket failed; part of the data may have been sent by
// then.
bool sendAll(int fd, const char* data, size_t len)
{
    while (len > 0) {
        ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        len -= (size_t)n;
    }
    return true;
}

} // namespace

LoopbackTlsProxy::LoopbackTlsProxy(int targetPort, const std::string& folder)
    : m_targetPort(targetPort)
{
    // OpenSSL writes with write(): a client that has gone must be a failed
    // write, not a signal that ends the test binary.
    signal(SIGPIPE, SIG_IGN);
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) throw std::runtime_error("key generation failed");
    X509* cert = makeCertificate(key);
    m_certificateFile = folder + "/loopback-cert.pem";
    // Appended: proxies that share a folder share one bundle to trust.
    FILE* out = fopen(m_certificateFile.c_str(), "a");
    bool written = out && PEM_write_X509(out, cert) == 1;
    if (out) fclose(out);

    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    bool ready = written && context && SSL_CTX_use_certificate(context, cert) == 1 &&
                 SSL_CTX_use_PrivateKey(context, key) == 1;
    // The context holds its own references to the certificate and key, so these can be dropped
    // whether or not the set-up worked.
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!ready) {
        SSL_CTX_free(context);
        throw std::runtime_error("TLS set-up failed");
    }
    m_context = context;

    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    // The port in addr is zero, so the kernel picks one; getsockname then puts it into addr for
    // m_port.
    if (bind(m_listenFd, (sockaddr*)&addr, sizeof(addr)) != 0 || listen(m_listenFd, 16) != 0 ||
        getsockname(m_listenFd, (sockaddr*)&addr, &len) != 0) {
        close(m_listenFd);
        SSL_CTX_free(context);
        throw std::runtime_error("listen failed");
    }
    m_port = ntohs(addr.sin_port);
    // Started last, as run() and its relays use the fields set above.
    m_thread = std::thread(&LoopbackTlsProxy::run, this);
}

// The accepting thread is joined first: after that m_relays can't grow, and the loop needs no
// lock. The context and listener are released only when no thread can use them.
LoopbackTlsProxy::~LoopbackTlsProxy()
{
    m_stop = true;
    m_thread.join();
    for (std::thread& relay : m_relays) {
        relay.join();
    }
    close(m_listenFd);
    SSL_CTX_free(static_cast<SSL_CTX*>(m_context));
}

std::string LoopbackTlsProxy::url(const std::string& path) const
{
    return "https://127.0.0.1:" + std::to_string(m_port) + path;
}

void LoopbackTlsProxy::run()
{
    while (!m_stop) {
        // Polling first keeps accept4 from blocking without a look at m_stop.
        if (!readable(m_listenFd)) continue;
        int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> lock(m_mutex);
        // A finished relay stays in the list until the destructor joins it.
        m_relays.emplace_back(&LoopbackTlsProxy::relay, this, fd);
    }
}

void LoopbackTlsProxy::relay(int clientFd)
{
    // Reads on the client socket give up after 100 ms, so that a blocked TLS
    // read comes back to look at the stop flag.
    timeval tv{0, 100000};
    setsockopt(clientFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(m_context));
    SSL_set_fd(ssl, clientFd);
    int target = -1;
    bool open = false;
    // Limits the handshake only, so a client that connects and stays silent holds its thread for
    // at most about a minute. An open relay has no such limit.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!m_stop && std::chrono::steady_clock::now() < deadline) {
        int r = SSL_accept(ssl);
        if (r == 1) {
            open = true;
            break;
        }
        int err = SSL_get_error(ssl, r);
        // After a receive time-out OpenSSL reports WANT_READ, which means try again. Other errors
        // end the handshake, and open stays false.
        if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) break;
    }
    if (open) {
        // The server sees a connection only after a successful handshake, so failed ones don't
        // show up in its request count.
        target = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons((uint16_t)m_targetPort);
        open = target >= 0 && connect(target, (sockaddr*)&addr, sizeof(addr)) == 0;
    }
    char buf[16384];
    while (open && !m_stop) {
        pollfd p[2] = {{clientFd, POLLIN, 0}, {target, POLLIN, 0}};
        // Bytes that OpenSSL has already decrypted no longer make the socket readable, so polling
        // could wait while data is at hand. When poll is skipped, both revents stay 0 and only the
        // client side is read in this pass.
        if (SSL_pending(ssl) == 0 && poll(p, 2, 100) <= 0) continue;
        if (SSL_pending(ssl) > 0 || (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            int n = SSL_read(ssl, buf, sizeof(buf));
            if (n > 0) {
                open = sendAll(target, buf, (size_t)n);
            } else {
                // A time-out or an incomplete TLS record is not the end of the connection.
                int err = SSL_get_error(ssl, n);
                open = err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE;
            }
        }
        if (open && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t n = recv(target, buf, sizeof(buf), 0);
            open = n > 0 && SSL_write(ssl, buf, (int)n) == (int)n;
            // The server closed its side: the TLS close alert tells the client that the stream
            // ended in order. After a recv error no alert is sent.
            if (n == 0) SSL_shutdown(ssl);
        }
    }
    // SSL_set_fd leaves the socket with the caller, so clientFd is closed separately.
    SSL_free(ssl);
    close(clientFd);
    if (target >= 0) close(target);
    ERR_clear_error();
}
