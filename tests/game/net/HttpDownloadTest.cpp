// GET, POST and direct file downloads of the network service against the
// loopback HTTP server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <future>
#include <mutex>
#include <unistd.h>

#include "CDownTaskQueue.h"
#include "CHttpTransfer.h"
#include "CCFileRead.h"
#include "CCFileUtils.h"
#include "CNetSystem.h"
#include "CResumeRecord.h"
#include "HelperRun.h"
#include "InterposerControl.h"
#include "LoopbackHttpServer.h"
#include "LoopbackTlsProxy.h"
#include "SelfProcess.h"
#include "TempDir.h"
#include "UniqueFiles.h"

namespace {

typedef LoopbackHttpServer::Response Response;

Response body(const std::string& text, int status = 200)
{
    Response r;
    r.status = status;
    r.body = text;
    return r;
}

std::string payload(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = (char)('a' + (i * 7) % 26);
    return s;
}

class HttpDownloadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("no_proxy", "127.0.0.1", 1);
        engine2d::CCFileUtils::setWriteablePath(dir.path().c_str());
        ASSERT_TRUE(net.init());
    }
    void TearDown() override { engine2d::CCFileUtils::setWriteablePath(NULL); }

    LoopbackHttpServer server;
    TempDir dir;
    CNetSystem net;
};

TEST_F(HttpDownloadTest, GetAndPostReturnTheBodyAndSendTheFields)
{
    server.route("/hello", body("hi there"));
    EXPECT_EQ("hi there", net.httpGet(server.url("/hello?x=1")));
    EXPECT_EQ("hi there", net.httpPost(server.url("/hello"), "a=1&b=two"));

    std::vector<LoopbackHttpServer::Request> requests = server.requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("GET", requests[0].method);
    EXPECT_EQ("/hello?x=1", requests[0].path);
    EXPECT_EQ("POST", requests[1].method);
    EXPECT_EQ("a=1&b=two", requests[1].body);
    EXPECT_EQ("application/x-www-form-urlencoded", requests[1].headers["content-type"]);
}

TEST_F(HttpDownloadTest, GetFailuresGiveTheEmptyString)
{
    server.route("/missing", body("<h1>missing</h1>", 404));
    server.route("/broken", body("<h1>oops</h1>", 500));
    server.route("/moved", body("see elsewhere", 302));
    server.route("/slow", [] { Response r = body("late"); r.delayMs = 1000; return r; }());
    CHttpTransfer::setRequestTimeoutMs(200);

    struct Case { std::string url; const char* why; };
    const Case cases[] = {
        {server.url("/missing"), "an error page is not a body"},
        {server.url("/broken"), "a server error is not a body"},
        {server.url("/moved"), "redirects are not followed"},
        {server.url("/slow"), "the whole request has a time limit"},
        {"http://127.0.0.1:1/nothing", "nobody listens"},
        {"file:///etc/hostname", "only http and https"},
        {"ftp://127.0.0.1/x", "only http and https"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ("", net.httpGet(c.url)) << c.why;
        EXPECT_EQ("", net.httpPost(c.url, "a=1")) << c.why;
    }
    CHttpTransfer::setRequestTimeoutMs(0);
}

// A reply held in memory is bounded by TARVEX_HTTP_MAX_BYTES: longer ones
// (with or without a length, or without end) give the empty string soon.
TEST_F(HttpDownloadTest, RepliesPastTheMemoryLimitGiveTheEmptyString)
{
    setenv("TARVEX_HTTP_MAX_BYTES", "1000", 1);
    Response fits = body(payload(1000));
    Response longer = body(payload(2000));
    Response noLength = longer;
    noLength.sendLength = false;
    Response endless = body(payload(4096));
    endless.endless = true;
    server.route("/fits", fits);
    server.route("/longer", longer);
    server.route("/no-length", noLength);
    server.route("/endless", endless);
    EXPECT_EQ(payload(1000), net.httpGet(server.url("/fits")));
    EXPECT_EQ(payload(1000), net.httpPost(server.url("/fits"), "a=1"));
    for (const char* path : {"/longer", "/no-length", "/endless"}) {
        EXPECT_EQ("", net.httpGet(server.url(path))) << path;
        EXPECT_EQ("", net.httpPost(server.url(path), "a=1")) << path;
    }
    unsetenv("TARVEX_HTTP_MAX_BYTES");
    EXPECT_EQ(payload(2000), net.httpGet(server.url("/longer")));
}

// A download is bounded by TARVEX_DOWNLOAD_MAX_BYTES (and, when resumed, by
// the length the server announced): past it the transfer stops, fails and
// leaves no file.
TEST_F(HttpDownloadTest, DownloadsPastTheLimitStopAndLeaveNoFile)
{
    setenv("TARVEX_DOWNLOAD_MAX_BYTES", "3000", 1);
    Response fits = body(payload(3000));
    Response longer = body(payload(5000));
    Response noLength = longer;
    noLength.sendLength = false;
    Response endless = body(payload(4096));
    endless.endless = true;
    server.route("/fits", fits);
    server.route("/longer", longer);
    server.route("/no-length", noLength);
    server.route("/endless", endless);
    const std::string path = dir.file("d.bin");
    struct Case { const char* route; bool resume; int result; };
    const Case cases[] = {
        {"/fits", false, 0}, {"/fits", true, 0},
        {"/longer", false, -1}, {"/longer", true, -1},
        {"/no-length", false, -1}, {"/endless", false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.route) + (c.resume ? " resumed" : ""));
        remove(path.c_str());
        EXPECT_EQ(c.result, net.downloadFile(server.url(c.route), path, c.resume));
        EXPECT_EQ(c.result == 0, dir.exists("d.bin"));
    }
    unsetenv("TARVEX_DOWNLOAD_MAX_BYTES");

    // The probe announces 100 bytes, then the body does not end: the
    // resumed download stops at the announced length.
    Response announced = body(payload(100));
    server.routeOnce("/liar", announced);
    server.route("/liar", endless);
    remove(path.c_str());
    EXPECT_EQ(-1, net.downloadFile(server.url("/liar"), path, true));
    EXPECT_FALSE(dir.exists("d.bin"));
}

TEST_F(HttpDownloadTest, DownloadCases)
{
    const std::string full = payload(5000);
    struct Case {
        const char* name;
        Response response;
        bool hasLocal;
        std::string local;       // bytes in the file before the call
        bool sideFile;           // with a side file naming the server's version
        bool resume;
        int result;
        bool fileAfter;
        std::string after;       // the file's bytes after the call
        std::vector<std::string> methods;
        std::string range;       // of the first GET
    };
    Response plain = body(full);
    Response noRanges = plain;
    noRanges.acceptRanges = false;
    Response noLength = plain;
    noLength.sendLength = false;
    const Case cases[] = {
        {"fresh", plain, false, "", false, false, 0, true, full, {"GET"}, ""},
        {"fresh over an old file", plain, true, "old bytes", true, false, 0, true, full, {"GET"}, ""},
        {"404 keeps the file there", body("no such file", 404), true, "old", false, false, -1, true, "old", {"GET"}, ""},
        {"500 leaves nothing", body("<html>error</html>", 500), false, "", false, false, -1, false, "", {"GET"}, ""},
        {"302 leaves nothing", body("moved", 302), false, "", false, false, -1, false, "", {"GET"}, ""},
        {"resume from half", plain, true, full.substr(0, 2000), true, true, 0, true, full, {"HEAD", "GET"},
         "bytes=2000-"},
        {"half without a side file is fetched whole", plain, true, full.substr(0, 2000), false, true, 0, true,
         full, {"HEAD", "GET"}, ""},
        {"resume from nothing", plain, false, "", false, true, 0, true, full, {"HEAD", "GET"}, ""},
        {"server ignores ranges", noRanges, true, full.substr(0, 2000), true, true, 0, true, full,
         {"HEAD", "GET", "GET"}, "bytes=2000-"},
        {"already complete", plain, true, full, true, true, 0, true, full, {"HEAD"}, ""},
        {"complete without a side file is fetched whole", plain, true, full, false, true, 0, true, full,
         {"HEAD", "GET"}, ""},
        {"local longer than remote", plain, true, full + "tail", true, true, 0, true, full, {"HEAD", "GET"}, ""},
        {"no length to resume against", noLength, true, "abc", true, true, -1, true, "abc", {"HEAD"}, ""},
        // A failed probe says nothing about the bytes already there.
        {"resume against 404", body("gone", 404), true, "abc", true, true, -1, true, "abc", {"HEAD"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer srv;
        srv.route("/f.bin", c.response);
        std::string path = dir.file("f.bin");
        remove(path.c_str());
        CResumeRecord::forget(path);
        if (c.hasLocal) dir.write("f.bin", c.local);
        if (c.sideFile) {
            ASSERT_TRUE(CResumeRecord::save(path, srv.url("/f.bin"),
                                            CResumeValidator(CResumeValidator::kETag,
                                                             LoopbackHttpServer::etagOf(c.response.body))));
        }

        EXPECT_EQ(c.result, net.downloadFile(srv.url("/f.bin"), path, c.resume));
        EXPECT_EQ(c.fileAfter, dir.exists("f.bin"));
        if (c.fileAfter) {
            EXPECT_EQ(c.after, dir.read("f.bin"));
        }
        std::vector<std::string> got;
        std::string range = "none";
        for (const auto& r : srv.requests()) {
            got.push_back(r.method);
            if (r.method == "GET" && range == "none") {
                range = r.headers.count("range") ? r.headers.at("range") : "";
            }
        }
        EXPECT_EQ(c.methods, got);
        EXPECT_EQ(c.range, range == "none" ? "" : range);
    }
}

TEST_F(HttpDownloadTest, ResumedRequestAsksForTheMissingBytes)
{
    const std::string full = payload(3000);
    server.route("/f.bin", body(full));
    dir.write("f.bin", full.substr(0, 1234));
    ASSERT_TRUE(CResumeRecord::save(dir.file("f.bin"), server.url("/f.bin"),
                                    CResumeValidator(CResumeValidator::kETag, LoopbackHttpServer::etagOf(full))));
    EXPECT_EQ(0, net.downloadFile(server.url("/f.bin"), dir.file("f.bin"), true));
    std::vector<LoopbackHttpServer::Request> requests = server.requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("bytes=1234-", requests[1].headers["range"]);
    EXPECT_EQ(3000, net.getDownloadFileLength());
}

TEST_F(HttpDownloadTest, CutConnectionKeepsThePrefixAndTheNextCallResumes)
{
    const std::string full = payload(8000);
    server.route("/f.bin", body(full));
    Response cut = body(full);
    cut.cutAfterBytes = 3000;
    server.routeOnce("/f.bin", cut, 2);   // the probe and the transfer

    std::string path = dir.file("f.bin");
    EXPECT_EQ(-1, net.downloadFile(server.url("/f.bin"), path, true));
    EXPECT_EQ(full.substr(0, 3000), dir.read("f.bin"));

    EXPECT_EQ(0, net.downloadFile(server.url("/f.bin"), path, true));
    EXPECT_EQ(full, dir.read("f.bin"));
    EXPECT_EQ("bytes=3000-", server.requests().back().headers["range"]);
}

// A file that changes on the server between an interrupted download and its
// resumption: the validator kept beside the partial makes the second call
// fetch the new version whole. Only a strong validator is kept and sent in
// If-Range: a strong ETag, else (without any ETag) a Last-Modified date at
// least a second older than the answer's Date; without one the bytes are
// never resumed.
TEST_F(HttpDownloadTest, FileThatChangesBetweenTheHalvesIsNotGlued)
{
    const std::string v1 = payload(8000);
    std::string v2same(8000, 'Z');
    std::string v2longer = std::string(9500, 'Y');
    auto version = [](const std::string& bytes, std::map<std::string, std::string> headers) {
        Response r = body(bytes);
        r.headers = headers;
        r.autoETag = false;
        return r;
    };
    const std::string date1 = "Tue, 01 Oct 2024 10:00:00 GMT";
    const std::string date1plus1 = "Tue, 01 Oct 2024 10:00:01 GMT";
    const std::string date2 = "Wed, 02 Oct 2024 11:30:00 GMT";
    struct Case {
        const char* name;
        Response first, second;
        std::string side;                  // the validator line after the cut ("" = no side file)
        std::string after;                 // the file after the second call
        std::vector<std::string> methods;  // of the second call
        std::string ifRange;               // sent by the second call's first GET
        std::string sideAfter;             // the validator line after the second call
    };
    const Case cases[] = {
        {"ETag, same length", version(v1, {{"ETag", "\"v1\""}}), version(v2same, {{"ETag", "\"v2\""}}),
         "ETag: \"v1\"", v2same, {"HEAD", "GET"}, "", "ETag: \"v2\""},
        {"ETag, longer", version(v1, {{"ETag", "\"v1\""}}), version(v2longer, {{"ETag", "\"v2\""}}),
         "ETag: \"v1\"", v2longer, {"HEAD", "GET"}, "", "ETag: \"v2\""},
        {"Last-Modified only", version(v1, {{"Last-Modified", date1}}),
         version(v2longer, {{"Last-Modified", date2}}), "Last-Modified: " + date1, v2longer,
         {"HEAD", "GET"}, "", "Last-Modified: " + date2},
        {"ETag preferred to the date", version(v1, {{"ETag", "\"v1\""}, {"Last-Modified", date1}}),
         version(v2same, {{"ETag", "\"v2\""}, {"Last-Modified", date1}}), "ETag: \"v1\"", v2same,
         {"HEAD", "GET"}, "", "ETag: \"v2\""},
        {"unchanged, resumed under If-Range", version(v1, {{"ETag", "\"v1\""}}),
         version(v1, {{"ETag", "\"v1\""}}), "ETag: \"v1\"", v1, {"HEAD", "GET"}, "\"v1\"", "ETag: \"v1\""},
        {"unchanged date a second before the answer's, resumed under If-Range",
         version(v1, {{"Last-Modified", date1}, {"Date", date1plus1}}),
         version(v1, {{"Last-Modified", date1}, {"Date", date1plus1}}), "Last-Modified: " + date1, v1,
         {"HEAD", "GET"}, date1, "Last-Modified: " + date1},
        {"a weak ETag is never sent: fetched whole", version(v1, {{"ETag", "W/\"w\""}}),
         version(v1, {{"ETag", "W/\"w\""}}), "", v1, {"HEAD", "GET"}, "", ""},
        {"nor a date beside a weak ETag", version(v1, {{"ETag", "W/\"w\""}, {"Last-Modified", date1}}),
         version(v1, {{"ETag", "W/\"w\""}, {"Last-Modified", date1}}), "", v1, {"HEAD", "GET"}, "", ""},
        {"nor a date of the answer's own second", version(v1, {{"Last-Modified", date1}, {"Date", date1}}),
         version(v2same, {{"Last-Modified", date1}, {"Date", date1}}), "", v2same, {"HEAD", "GET"}, "", ""},
        {"no validators: fetched whole", version(v1, {}), version(v2same, {}), "", v2same, {"HEAD", "GET"}, "",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer srv;
        Response cut = c.first;
        cut.cutAfterBytes = 3000;
        srv.routeOnce("/f.bin", cut, 2);   // the probe and the transfer
        std::string path = dir.file("f.bin");
        remove(path.c_str());
        const std::string urlLine = "URL: " + srv.url("/f.bin") + "\n";

        EXPECT_EQ(-1, net.downloadFile(srv.url("/f.bin"), path, true));
        EXPECT_EQ(v1.substr(0, 3000), dir.read("f.bin"));
        EXPECT_EQ(!c.side.empty(), dir.exists("f.bin.tdv"));
        if (!c.side.empty()) {
            EXPECT_EQ(urlLine + c.side + "\n", dir.read("f.bin.tdv"));
        }

        srv.route("/f.bin", c.second);
        EXPECT_EQ(0, net.downloadFile(srv.url("/f.bin"), path, true));
        EXPECT_EQ(c.after, dir.read("f.bin"));
        EXPECT_EQ(!c.sideAfter.empty(), dir.exists("f.bin.tdv"));
        if (!c.sideAfter.empty()) {
            EXPECT_EQ(urlLine + c.sideAfter + "\n", dir.read("f.bin.tdv"));
        }
        std::vector<LoopbackHttpServer::Request> requests = srv.requests();
        requests.erase(requests.begin(), requests.begin() + 2);
        std::vector<std::string> methods;
        for (const auto& r : requests) methods.push_back(r.method);
        EXPECT_EQ(c.methods, methods);
        if (requests.size() >= 2) {
            EXPECT_EQ(c.ifRange, requests[1].headers["if-range"]);
            EXPECT_EQ(c.ifRange.empty() ? "" : "bytes=3000-", requests[1].headers["range"]);
        }
        for (const auto& r : srv.requests()) {
            auto ifRange = r.headers.find("if-range");
            if (ifRange != r.headers.end()) {
                EXPECT_NE(0u, ifRange->second.rfind("W/", 0)) << "a weak tag in If-Range";
            }
        }
    }
}

// The file changes after the probe saw the old version: the ranged request
// carries If-Range, the server answers with the whole new file, and that is
// what the file holds; a server that sends a range of the new version despite
// If-Range is caught by the answer's own ETag.
TEST_F(HttpDownloadTest, FileThatChangesAfterTheProbeIsFetchedWhole)
{
    const std::string v1 = payload(6000);
    const std::string v2(6000, 'N');
    for (bool honours : {true, false}) {
        SCOPED_TRACE(honours ? "server honours If-Range" : "server ignores If-Range");
        LoopbackHttpServer srv;
        Response old = body(v1);
        old.headers = {{"ETag", "\"v1\""}};
        Response cut = old;
        cut.cutAfterBytes = 2500;
        Response changed = body(v2);
        changed.headers = {{"ETag", "\"v2\""}};
        changed.honourIfRange = honours;
        srv.routeOnce("/f.bin", cut, 2);
        srv.routeOnce("/f.bin", old);      // the second call's probe
        srv.route("/f.bin", changed);
        std::string path = dir.file("f.bin");
        remove(path.c_str());

        EXPECT_EQ(-1, net.downloadFile(srv.url("/f.bin"), path, true));
        EXPECT_EQ(0, net.downloadFile(srv.url("/f.bin"), path, true));
        EXPECT_EQ(v2, dir.read("f.bin"));
        EXPECT_EQ("URL: " + srv.url("/f.bin") + "\nETag: \"v2\"\n", dir.read("f.bin.tdv"));
        std::vector<LoopbackHttpServer::Request> requests = srv.requests();
        ASSERT_EQ(5u, requests.size());
        EXPECT_EQ("bytes=2500-", requests[3].headers["range"]);
        EXPECT_EQ("\"v1\"", requests[3].headers["if-range"]);
        EXPECT_EQ(0u, requests[4].headers.count("range"));
    }
}

// A side file that is not one leaves the partial's version unknown: the
// file is fetched whole. So is one from before side files named the URL.
TEST_F(HttpDownloadTest, UnreadableSideFileStartsAfresh)
{
    const std::string v(4000, 'k');
    Response r = body(v);
    r.headers = {{"ETag", "\"k\""}};
    server.route("/f.bin", r);
    const std::string url = "URL: " + server.url("/f.bin") + "\n";
    const std::string sides[] = {"", "garbage", "ETag:\n", "Server: \"k\"\n", "ETag: \"k\r\nX: y\"\n",
                                 "ETag: " + std::string(5000, 'a') + "\n", "ETag: \"k\"\n",
                                 url + "ETag: \"k\"", url, url + "ETag: W/\"k\"\n", url + "ETag: \"k\"\nmore\n",
                                 "URL: \nETag: \"k\"\n", url + std::string(70000, 'x') + "\n"};
    for (const std::string& side : sides) {
        SCOPED_TRACE(side.substr(0, 40));
        dir.write("f.bin", std::string(1000, '?'));
        dir.write("f.bin.tdv", side);
        size_t before = server.requests().size();
        EXPECT_EQ(0, net.downloadFile(server.url("/f.bin"), dir.file("f.bin"), true));
        EXPECT_EQ(v, dir.read("f.bin"));
        EXPECT_EQ(url + "ETag: \"k\"\n", dir.read("f.bin.tdv"));
        EXPECT_EQ(0u, server.requests()[before + 1].headers.count("range"));
    }
}

// A resumable file that must be fetched afresh (nothing vouches for its
// version) is emptied only when the disk has room for the whole new file:
// else it stays as it was, and the call fails with a line.
TEST_F(HttpDownloadTest, AFileToFetchAfreshStaysWhenTheDiskHasNoRoomForTheWhole)
{
    setenv("TARVEX_DOWNLOAD_MAX_BYTES", "4611686018427387904", 1);
    Response huge = body("x");
    huge.sendLength = false;
    huge.headers = {{"Content-Length", "1152921504606846976"}};
    server.route("/huge.bin", huge);
    dir.write("f.bin", "0123456789");
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, net.downloadFile(server.url("/huge.bin"), dir.file("f.bin"), true));
    const std::string out = testing::internal::GetCapturedStdout();
    unsetenv("TARVEX_DOWNLOAD_MAX_BYTES");
    EXPECT_EQ("0123456789", dir.read("f.bin"));
    EXPECT_NE(std::string::npos, out.find("is kept as it is")) << out;
}

TEST_F(HttpDownloadTest, CutConnectionWithoutResumeLeavesNoFile)
{
    Response cut = body(payload(8000));
    cut.cutAfterBytes = 100;
    server.route("/f.bin", cut);
    EXPECT_EQ(-1, net.downloadFile(server.url("/f.bin"), dir.file("f.bin"), false));
    EXPECT_FALSE(dir.exists("f.bin"));
}

// A download without resume over a file that is there: whatever ends the
// transfer early, the file and its side file stay as they were and nothing
// is left beside them; only a whole file takes the old one's place.
TEST_F(HttpDownloadTest, FailedDownloadWithoutResumeKeepsTheFileThere)
{
    const std::string fresh = payload(8000);
    TempDir certificates;
    LoopbackTlsProxy tls(server.port(), certificates.path());
    Response cut = body(fresh);
    cut.cutAfterBytes = 100;
    Response trickle = body(fresh);
    trickle.trickleMs = 20;
    server.route("/cut.bin", cut);
    server.route("/missing.bin", body("no such file", 404));
    server.route("/broken.bin", body("<html>error</html>", 500));
    server.route("/moved.bin", body("moved", 302));
    server.route("/fresh.bin", body(fresh));
    server.route("/slow.bin", trickle);
    struct Case {
        const char* name;
        std::string url;
        const char* maxBytes;     // TARVEX_DOWNLOAD_MAX_BYTES, or none
        bool abandon;             // the caller's abort flag is set once bytes flow
        int result;
    };
    const Case cases[] = {
        {"cut connection", server.url("/cut.bin"), nullptr, false, -1},
        {"404", server.url("/missing.bin"), nullptr, false, -1},
        {"500", server.url("/broken.bin"), nullptr, false, -1},
        {"302", server.url("/moved.bin"), nullptr, false, -1},
        {"longer than allowed", server.url("/fresh.bin"), "1000", false, -1},
        // The proxy's certificate is nobody's: the handshake is refused.
        {"refused certificate", tls.url("/fresh.bin"), nullptr, false, -1},
        {"abandoned", server.url("/slow.bin"), nullptr, true, -1},
        {"whole", server.url("/fresh.bin"), nullptr, false, 0},
    };
    const char* certFile = getenv("SSL_CERT_FILE");
    const std::string savedCertFile = certFile ? certFile : "";
    unsetenv("SSL_CERT_FILE");
    const std::string path = dir.file("f.bin");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("f.bin", "good copy");
        const CResumeValidator kept(CResumeValidator::kETag, "\"kept\"");
        ASSERT_TRUE(CResumeRecord::save(path, "http://example.invalid/f.bin", kept));
        if (c.maxBytes) setenv("TARVEX_DOWNLOAD_MAX_BYTES", c.maxBytes, 1);
        std::atomic<bool> abort(false);
        std::atomic<bool> returned(false);
        const long trickledBefore = server.trickledBytes();
        std::thread abandoner;
        if (c.abandon) {
            abandoner = std::thread([&] {
                while (!returned && server.trickledBytes() < trickledBefore + 10) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                abort = true;
            });
        }
        CHttpTransfer::Download state;
        state.abort = &abort;
        EXPECT_EQ(c.result, CHttpTransfer::download(c.url, path, false, state));
        returned = true;
        if (abandoner.joinable()) abandoner.join();
        unsetenv("TARVEX_DOWNLOAD_MAX_BYTES");

        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            names.insert(entry.path().filename().string());
        }
        CResumeRecord record = CResumeRecord::load(path);
        if (c.result == 0) {
            EXPECT_EQ(fresh, dir.read("f.bin"));
            // The new file has no validator: the old one's side file went.
            EXPECT_EQ(CResumeRecord::kAbsent, record.state());
            EXPECT_EQ(std::set<std::string>{"f.bin"}, names);
        } else {
            EXPECT_EQ("good copy", dir.read("f.bin"));
            EXPECT_TRUE(record.names("http://example.invalid/f.bin") && record.validator() == kept);
            EXPECT_EQ((std::set<std::string>{"f.bin", "f.bin.tdv"}), names);
        }
        remove(path.c_str());
        CResumeRecord::forget(path);
    }
    if (!savedCertFile.empty()) setenv("SSL_CERT_FILE", savedCertFile.c_str(), 1);
}

TEST_F(HttpDownloadTest, FileThatCannotBeCreatedFailsWithoutARequest)
{
    server.route("/f.bin", body("x"));
    EXPECT_EQ(-1, net.downloadFile(server.url("/f.bin"), dir.file("no/such/folder/f.bin"), false));
    EXPECT_EQ(0, server.requestCount());
}

TEST_F(HttpDownloadTest, BackslashesInThePathAreSlashes)
{
    server.route("/f.bin", body("content"));
    dir.write("sub/keep", "");
    EXPECT_EQ(0, net.downloadFile(server.url("/f.bin"), dir.path() + "\\sub\\f.bin", false));
    EXPECT_EQ("content", dir.read("sub/f.bin"));
}

TEST_F(HttpDownloadTest, EachDownloadReportsItsOwnFraction)
{
    // Two resumed downloads in a row keep separate offsets and totals: the
    // second one's fractions never mix in the first one's numbers.
    server.route("/a.bin", body(payload(4000)));
    server.route("/b.bin", body(payload(100)));
    dir.write("a.bin", payload(4000).substr(0, 1000));
    ASSERT_TRUE(CResumeRecord::save(dir.file("a.bin"), server.url("/a.bin"),
                                    CResumeValidator(CResumeValidator::kETag,
                                                     LoopbackHttpServer::etagOf(payload(4000)))));

    std::vector<double> fa, fb;
    CHttpTransfer::Download a, b;
    a.onFraction = [&](double f) { fa.push_back(f); };
    b.onFraction = [&](double f) { fb.push_back(f); };
    EXPECT_EQ(0, CHttpTransfer::download(server.url("/a.bin"), dir.file("a.bin"), true, a));
    EXPECT_EQ(0, CHttpTransfer::download(server.url("/b.bin"), dir.file("b.bin"), true, b));
    EXPECT_EQ(1000, a.resumeOffset);
    EXPECT_EQ(4000, a.totalLength);
    EXPECT_EQ(0, b.resumeOffset);
    EXPECT_EQ(100, b.totalLength);
    ASSERT_FALSE(fa.empty());
    ASSERT_FALSE(fb.empty());
    EXPECT_GE(fa.front(), 0.25);
    EXPECT_DOUBLE_EQ(1.0, fa.back());
    EXPECT_DOUBLE_EQ(1.0, fb.back());
    for (double f : fa) EXPECT_LE(f, 1.0);
}

TEST_F(HttpDownloadTest, CompleteFileSetsTheFractionToOneWithoutATransfer)
{
    server.route("/a.bin", body("12345"));
    dir.write("a.bin", "12345");
    ASSERT_TRUE(CResumeRecord::save(dir.file("a.bin"), server.url("/a.bin"),
                                    CResumeValidator(CResumeValidator::kETag, LoopbackHttpServer::etagOf("12345"))));
    std::vector<double> fractions;
    CHttpTransfer::Download state;
    state.onFraction = [&](double f) { fractions.push_back(f); };
    EXPECT_EQ(0, CHttpTransfer::download(server.url("/a.bin"), dir.file("a.bin"), true, state));
    EXPECT_EQ(std::vector<double>{1.0}, fractions);
    EXPECT_EQ(1, server.requestCount());
}

// The log says what the server or the TLS layer did: an HTTP status is
// logged as that status (not as a missing length), a TLS failure as one.
TEST_F(HttpDownloadTest, FailuresAreLoggedAsWhatHappened)
{
    server.route("/missing", body("no", 404));
    server.route("/forbidden", body("no", 403));
    server.route("/broken", body("no", 500));
    Response noLength = body("abc");
    noLength.sendLength = false;
    server.route("/no-length", noLength);
    // TLS spoken to a server that speaks plain HTTP: the handshake fails.
    std::string tls = "https://127.0.0.1:" + std::to_string(server.port()) + "/x";
    const std::string path = dir.file("f.bin");
    struct Case {
        const char* why;
        std::function<void()> call;
        std::string expected;
    };
    const Case cases[] = {
        {"resumed 404", [&] { net.downloadFile(server.url("/missing"), path, true); },
         "the server answered 404 for [" + server.url("/missing") + "]"},
        {"resumed 403", [&] { net.downloadFile(server.url("/forbidden"), path, true); },
         "the server answered 403 for [" + server.url("/forbidden") + "]"},
        {"task 500", [&] { CDownTaskQueue::runTask(TDownTask(kDownTaskScript, server.url("/broken"), path, 0), NULL, nullptr); },
         "the server answered 500 for [" + server.url("/broken") + "]"},
        {"no length", [&] { net.downloadFile(server.url("/no-length"), path, true); },
         "no length for [" + server.url("/no-length") + "]"},
        {"GET over TLS", [&] { net.httpGet(tls); }, "url error[" + tls + "]!! TLS failure: "},
        {"POST over TLS", [&] { net.httpPost(tls, "a=1"); }, "url error[" + tls + "]!! TLS failure: "},
        {"resumed download over TLS", [&] { net.downloadFile(tls, path, true); }, "url error[" + tls + "]!! TLS failure: "},
        {"download over TLS", [&] { net.downloadFile(tls, path, false); },
         "failed to download the file[" + tls + "]!! TLS failure: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        testing::internal::CaptureStdout();
        c.call();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(std::string::npos, out.find(c.expected)) << out;
        if (c.expected.find("no length") == std::string::npos) {
            EXPECT_EQ(std::string::npos, out.find("no length")) << out;
        }
    }
}

TEST_F(HttpDownloadTest, NameServersAreBestEffort)
{
    // This libcurl resolves without c-ares and refuses the option: the
    // request still goes through the system resolver.
    // That is said at most once a run, as information, never as a failure.
    server.route("/hello", body("hi"));
    CHttpTransfer::setDNSServers("127.0.0.1,10.0.0.1");
    testing::internal::CaptureStdout();
    EXPECT_EQ("hi", net.httpGet(server.url("/hello")));
    EXPECT_EQ("hi", net.httpGet(server.url("/hello")));
    std::string out = testing::internal::GetCapturedStdout();
    CHttpTransfer::setDNSServers("");
    EXPECT_EQ(std::string::npos, out.find("cannot set the name servers")) << out;
    EXPECT_EQ(std::string::npos, out.find("unknown option")) << out;
    const size_t said = out.find("http: info: libcurl is built without c-ares, so host names are looked up by "
                                 "the system resolver with the system's own name-server settings (the list "
                                 "127.0.0.1,10.0.0.1 is not passed per transfer)");
    if (said != std::string::npos) {
        EXPECT_EQ(std::string::npos, out.find("c-ares", out.find('\n', said))) << "said once only\n" << out;
    }
}

TEST(HttpTransfer, OnlyHttpAndHttpsUrls)
{
    struct Case { const char* url; bool ok; };
    const Case cases[] = {
        {"http://host/x", true}, {"HTTPS://host/x", true}, {"https://h", true},
        {"file:///etc/passwd", false}, {"ftp://h/x", false}, {"gopher://h", false},
        {"http:/host", false}, {"host/http://x", false}, {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.ok, CHttpTransfer::isHttpUrl(c.url)) << c.url;
}

} // namespace

// A download never writes through a link: one left at a temporary name
// earlier versions wrote under (a whole download's, the side file's) is
// never followed nor taken for the download's own, and a resumed file that
// is a link is refused. Nothing outside the target's folder changes, and no
// temporary file is left.
TEST_F(HttpDownloadTest, DownloadsNeverWriteThroughALink)
{
    server.route("/f.bin", body("content"));
    TempDir outside;
    outside.write("victim", "outside data");
    const std::string victim = outside.file("victim");
    struct Case
    {
        const char* what;
        const char* link;   // in dir
        bool resume;
        int result;
    };
    const Case cases[] = {
        {"the temporary file of a whole download", "a.bin.tdn", false, 0},
        {"the side file's temporary file", "b.bin.tdv.new", true, 0},
        {"the resumed file itself", "c.bin", true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(0, symlink(victim.c_str(), dir.file(c.link).c_str()));
        const std::string target = dir.file(std::string(c.link, 5));
        EXPECT_EQ(c.result, net.downloadFile(server.url("/f.bin"), target, c.resume));
        EXPECT_EQ("outside data", outside.read("victim"));
        if (c.result == 0) {
            EXPECT_EQ("content", dir.read(std::string(c.link, 5)));
            struct stat st;
            ASSERT_EQ(0, lstat(target.c_str(), &st));
            EXPECT_TRUE(S_ISREG(st.st_mode));
        }
        EXPECT_EQ(std::vector<std::string>(), uniqueTemporaryFiles(dir.path()));
    }
}

namespace {

// A process of its own (this binary run again) that downloads the URL
// kRefreshUrl names whole into the file kRefreshTarget names,
// kRefreshesAtOnce times; ends with the number of failed downloads.
const char kRefreshUrl[] = "TARVEX_HTTP_REFRESH_URL";
const char kRefreshTarget[] = "TARVEX_HTTP_REFRESH_TARGET";
const int kRefreshesAtOnce = 6;

TEST(HttpDownloadProcess, HelperRefreshesAFile)
{
    const char* url = getenv(kRefreshUrl);
    const char* target = getenv(kRefreshTarget);
    if (!url || !target) {
        GTEST_SKIP() << "run by HttpDownloadTest.TwoProcessesDownloadingOneFileNeverMixTheirFiles";
    }
    if (!CHttpTransfer::globalInit()) _exit(100);
    int failures = 0;
    for (int k = 0; k < kRefreshesAtOnce; ++k) {
        CHttpTransfer::Download state;
        failures += CHttpTransfer::download(url, target, false, state) != 0;
    }
    _exit(failures);
}

// Two processes refreshing one file with whole downloads of two versions at
// once (each several times): every call returns 0, having renamed its own
// whole file; the file at the real name is always one whole version (read
// over and over while they run); no temporary file is left.
TEST_F(HttpDownloadTest, TwoProcessesDownloadingOneFileNeverMixTheirFiles)
{
    const std::string versions[2] = {std::string(2000000, 'a'), std::string(1500000, 'b')};
    server.route("/v0", body(versions[0]));
    server.route("/v1", body(versions[1]));
    const std::string target = dir.file("FILE");
    dir.write("FILE", "good copy");
    TempDir logs;
    std::vector<pid_t> writers;
    for (int w = 0; w < 2; ++w) {
        std::string error;
        const pid_t pid = spawnThisTestBinary(
            "HttpDownloadProcess.HelperRefreshesAFile",
            {std::string(kRefreshUrl) + "=" + server.url("/v" + std::to_string(w)),
             std::string(kRefreshTarget) + "=" + target},
            "", logs.file("writer" + std::to_string(w)), &error);
        ASSERT_GE(pid, 0) << error;
        writers.push_back(pid);
    }
    std::vector<int> statuses(writers.size(), -1);
    size_t running = writers.size();
    size_t reads = 0;
    while (running > 0) {
        for (size_t i = 0; i < writers.size(); ++i) {
            int status = 0;
            if (statuses[i] == -1 && waitpid(writers[i], &status, WNOHANG) == writers[i]) {
                statuses[i] = status;
                --running;
            }
        }
        const std::string text = dir.read("FILE");
        ++reads;
        if (text != "good copy" && text != versions[0] && text != versions[1]) {
            ADD_FAILURE() << "read " << reads << ": FILE holds " << text.size() << " bytes, no whole version";
            break;
        }
    }
    for (size_t i = 0; i < writers.size(); ++i) {
        if (statuses[i] == -1) {
            ASSERT_EQ(writers[i], waitpid(writers[i], &statuses[i], 0));
        }
        EXPECT_TRUE(WIFEXITED(statuses[i])) << "writer " << i;
        EXPECT_EQ(0, WEXITSTATUS(statuses[i])) << "failed downloads of writer " << i << ":\n"
                                               << logs.read("writer" + std::to_string(i));
    }
    const std::string last = dir.read("FILE");
    EXPECT_TRUE(last == versions[0] || last == versions[1]) << last.size();
    EXPECT_EQ(std::vector<std::string>(), uniqueTemporaryFiles(dir.path()));
}

// An HTTP server on 127.0.0.1 whose GET answers wait until the test lets
// them go: the first GET has been read (waitForRequest) before the test
// acts, and the answers go once it opens the gate. HEAD is answered at once.
// Each connection is served on a thread of its own.
class GatedServer
{
public:
    explicit GatedServer(const std::string& body) : m_body(body), m_gateOpen(m_gate.get_future().share())
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, (sockaddr*)&addr, sizeof(addr));
        socklen_t length = sizeof(addr);
        getsockname(m_listen, (sockaddr*)&addr, &length);
        m_port = ntohs(addr.sin_port);
        listen(m_listen, 8);
        m_thread = std::thread([this] { acceptAll(); });
    }
    ~GatedServer()
    {
        open();
        shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        for (std::thread& t : m_connections) t.join();
        close(m_listen);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/f"; }
    void waitForRequest() { m_requested.get_future().wait(); }
    void open()
    {
        if (!m_opened) {
            m_opened = true;
            m_gate.set_value();
        }
    }

private:
    void acceptAll()
    {
        for (;;) {
            const int fd = accept(m_listen, nullptr, nullptr);
            if (fd < 0) return;
            m_connections.emplace_back([this, fd] { serve(fd); });
        }
    }
    void serve(int fd)
    {
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = read(fd, buffer, sizeof(buffer));
            if (n <= 0) break;
            request.append(buffer, (size_t)n);
        }
        const bool head = request.compare(0, 5, "HEAD ") == 0;
        if (!head) {
            std::call_once(m_first, [this] { m_requested.set_value(); });
            m_gateOpen.wait();
        }
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(m_body.size()) +
                                   "\r\nETag: \"v1\"\r\nConnection: close\r\n\r\n" + (head ? "" : m_body);
        if (write(fd, answer.data(), answer.size()) < 0) {
            // The client has gone: nothing more to answer.
        }
        close(fd);
    }

    std::string m_body;
    int m_listen = -1;
    int m_port = 0;
    bool m_opened = false;
    std::once_flag m_first;
    std::promise<void> m_requested;
    std::promise<void> m_gate;
    std::shared_future<void> m_gateOpen;
    std::thread m_thread;
    std::vector<std::thread> m_connections;
};

// Two resumable downloads of one file at once: the second fails at once
// while the first writes (never appending to its bytes), the first ends
// with the whole file, and the lock file goes with it; a later one takes
// the complete file as it is.
TEST_F(HttpDownloadTest, TwoResumableDownloadsOfOneFileNeverWriteItTogether)
{
    const std::string content(100000, 'r');
    GatedServer gated(content);
    const std::string target = dir.file("FILE");
    int first = 1;
    std::thread download([&] {
        CHttpTransfer::Download state;
        first = CHttpTransfer::download(gated.url(), target, true, state);
    });
    gated.waitForRequest();
    EXPECT_TRUE(dir.exists("FILE.tdl"));
    {
        CHttpTransfer::Download state;
        EXPECT_EQ(-1, CHttpTransfer::download(gated.url(), target, true, state));
    }
    gated.open();
    download.join();
    EXPECT_EQ(0, first);
    EXPECT_EQ(content, dir.read("FILE"));
    EXPECT_FALSE(dir.exists("FILE.tdl"));
    CHttpTransfer::Download state;
    EXPECT_EQ(0, CHttpTransfer::download(gated.url(), target, true, state));
    EXPECT_EQ(content, dir.read("FILE"));
    EXPECT_FALSE(dir.exists("FILE.tdl"));
}

// A whole download whose temporary file is taken from it while it runs
// (removed, or another file put at its name) fails, and the file at the
// real name keeps what it had; another's file at that name is left alone.
TEST_F(HttpDownloadTest, AWholeDownloadWhoseTemporaryFileIsDisturbedFails)
{
    struct Case
    {
        const char* what;
        bool putAnother;
        int result;
    };
    const Case cases[] = {{"left alone", false, 0}, {"removed", false, -1}, {"replaced", true, -1}};
    for (size_t k = 0; k < sizeof(cases) / sizeof(cases[0]); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.what);
        dir.write("FILE", "good copy");
        GatedServer gated("new copy");
        int result = 1;
        std::thread download([&] {
            CHttpTransfer::Download state;
            result = CHttpTransfer::download(gated.url(), dir.file("FILE"), false, state);
        });
        gated.waitForRequest();
        const std::vector<std::string> temps = uniqueTemporaryFiles(dir.path());
        EXPECT_EQ(1u, temps.size());
        if (k > 0 && temps.size() == 1) {
            unlink(dir.file(temps[0]).c_str());
            if (c.putAnother) dir.write(temps[0], "another's");
        }
        gated.open();
        download.join();
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.result == 0 ? "new copy" : "good copy", dir.read("FILE"));
        if (c.putAnother && temps.size() == 1) {
            EXPECT_EQ("another's", dir.read(temps[0]));
            unlink(dir.file(temps[0]).c_str());
        }
        EXPECT_EQ(std::vector<std::string>(), uniqueTemporaryFiles(dir.path()));
    }
}

} // namespace

// A download (on the caller's thread) and a download task (as on its
// service thread) while every call of one kind fails for ever below a path:
// each ends at once with -1 and a line naming the error, never retrying
// for ever. Run in a helper process with the fault interposer armed; the
// helper prints the result and how many calls of that kind it saw.
const char kFaultUrl[] = "TARVEX_DOWNLOAD_FAULT_URL";
const char kFaultTarget[] = "TARVEX_DOWNLOAD_FAULT_TARGET";
const char kFaultWay[] = "TARVEX_DOWNLOAD_FAULT_WAY";
const char kFaultArm[] = "TARVEX_DOWNLOAD_FAULT_ARM"; // "KIND ERRNO ROOT"

TEST(HttpDownloadProcess, HelperDownloadsUnderAFault)
{
    const char* url = getenv(kFaultUrl);
    const char* target = getenv(kFaultTarget);
    const char* way = getenv(kFaultWay);
    const char* arm = getenv(kFaultArm);
    if (!url || !target || !way || !arm) {
        GTEST_SKIP() << "run by HttpDownloadTest.CallsFailingForEverEndTheDownloadAtOnce";
    }
    char kind[16] = {0};
    int fault = 0, used = 0;
    ASSERT_EQ(2, std::sscanf(arm, "%15s %d %n", kind, &fault, &used)) << arm;
    setenv("no_proxy", "127.0.0.1", 1);
    ASSERT_TRUE(CHttpTransfer::globalInit());
    ASSERT_TRUE(interposer::present());
    interposer::arm(arm + used, kind, -1, fault);
    int rc = 0;
    if (std::string(way) == "task") {
        TDownTask task(1, url, target, 0);
        rc = CDownTaskQueue::runTask(task, nullptr, [](long long) {});
    } else {
        CHttpTransfer::Download state;
        rc = CHttpTransfer::download(url, target, true, state);
    }
    const long calls = interposer::calls(kind);
    interposer::disarm();
    std::printf("RESULT %d after %ld calls\n", rc, calls);
    std::fflush(stdout);
}

TEST_F(HttpDownloadTest, CallsFailingForEverEndTheDownloadAtOnce)
{
#ifndef TARVEX_INTERPOSER_PRELOAD
    GTEST_SKIP() << "built without the fault interposer";
#else
    server.route("/file", body(std::string(5000, 'f')));
    struct Case
    {
        const char* what;
        const char* kind;
        int fault;
        bool lockOnly;  // armed for the lock file alone, else for the folder
        long mostCalls; // of the kind
        const char* line; // after the target's path ("" none)
        const char* words;
    };
    const long retried = engine2d::kCCInterruptedRetries + 1;
    const Case cases[] = {
        // A lock file whose every look fails is not locked: no look again.
        {"lock looks fail", "stat", EIO, true, 9, ".tdl]: Input/output error", "cannot lock ["},
        // A disk that interrupts every write: each write is tried again
        // within the bound, then the download fails with the interruption.
        {"writes interrupted", "write", EINTR, false, 10 * retried, "", "Interrupted system call"},
    };
    for (const Case& c : cases) {
        for (const char* way : {"downloadFile", "task"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + way);
            const std::string target = dir.file(std::string(way) + "-" + c.kind + ".bin");
            const std::string root = c.lockOnly ? target + ".tdl" : dir.path();
            const std::string out = runHelperTest(
                "HttpDownloadProcess.HelperDownloadsUnderAFault",
                {std::string(kFaultUrl) + "=" + server.url("/file"), std::string(kFaultTarget) + "=" + target,
                 std::string(kFaultWay) + "=" + way,
                 std::string(kFaultArm) + "=" + c.kind + " " + std::to_string(c.fault) + " " + root,
                 std::string("LD_PRELOAD=") + TARVEX_INTERPOSER_PRELOAD},
                "RESULT ");
            long rc = 0, calls = 0;
            const size_t at = out.find("RESULT ");
            ASSERT_NE(std::string::npos, at) << out;
            ASSERT_EQ(2, std::sscanf(out.c_str() + at, "RESULT %ld after %ld calls", &rc, &calls)) << out;
            EXPECT_EQ(-1, rc) << out;
            EXPECT_LE(calls, c.mostCalls) << out;
            EXPECT_NE(std::string::npos, out.find(c.words + (*c.line ? target + c.line : std::string()))) << out;
            if (c.lockOnly) {
                EXPECT_FALSE(std::filesystem::exists(target));
            }
        }
    }
#endif
}
