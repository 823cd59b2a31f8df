// Files that the resumable downloads leave on disk, asked for again: a
// finished file, a partial of another URL, the state a kill leaves between
// any two steps, and names at the file system's limit. None of them may end
// as a file glued from two versions, or an old version reported as current.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CCFileUtils.h"
#include "CDownTaskQueue.h"
#include "CNetSystem.h"
#include "CResumeRecord.h"
#include "LoopbackHttpServer.h"
#include "TempDir.h"

namespace {

typedef LoopbackHttpServer::Response Response;

Response version(const std::string& bytes, std::map<std::string, std::string> headers = {}, bool autoETag = true)
{
    Response r;
    r.body = bytes;
    r.headers = headers;
    r.autoETag = autoETag;
    return r;
}

std::string payload(size_t n, char salt)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = (char)('a' + (i * 7 + salt) % 26);
    return s;
}

std::set<std::string> namesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

class ResumeSafetyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("no_proxy", "127.0.0.1", 1);
        engine2d::CCFileUtils::setWriteablePath(dir.path().c_str());
        ASSERT_TRUE(net.init());
    }
    void TearDown() override { engine2d::CCFileUtils::setWriteablePath(NULL); }

    std::vector<LoopbackHttpServer::Request> requestsSince(const LoopbackHttpServer& srv, size_t from)
    {
        std::vector<LoopbackHttpServer::Request> all = srv.requests();
        return std::vector<LoopbackHttpServer::Request>(all.begin() + (long)std::min(from, all.size()), all.end());
    }

    TempDir dir;
    CNetSystem net;
};

// A file that a resumed call finished, asked for again after the server's
// file changed (to one of the same size, to a longer one), is fetched anew;
// asked for again unchanged, it is complete without a transfer when the
// server names its version, and fetched whole when nothing does.
TEST_F(ResumeSafetyTest, CompletedFileAskedForAgainIsNeverGluedOrStale)
{
    const std::string v1 = payload(8000, 1);
    const std::string same = payload(8000, 2);
    const std::string longer = payload(9500, 3);
    const std::string date1 = "Tue, 01 Oct 2024 10:00:00 GMT";
    const std::string date2 = "Wed, 02 Oct 2024 11:30:00 GMT";
    struct Case {
        const char* name;
        Response first, second;
        std::vector<std::string> methods;   // of the second call
    };
    const Case cases[] = {
        {"ETag, same size", version(v1), version(same), {"HEAD", "GET"}},
        {"ETag, longer", version(v1), version(longer), {"HEAD", "GET"}},
        {"ETag, unchanged", version(v1), version(v1), {"HEAD"}},
        {"date, same size", version(v1, {{"Last-Modified", date1}}), version(same, {{"Last-Modified", date2}}),
         {"HEAD", "GET"}},
        {"date, longer", version(v1, {{"Last-Modified", date1}}), version(longer, {{"Last-Modified", date2}}),
         {"HEAD", "GET"}},
        {"date, unchanged", version(v1, {{"Last-Modified", date1}}), version(v1, {{"Last-Modified", date1}}),
         {"HEAD"}},
        {"no validator, same size", version(v1, {}, false), version(same, {}, false), {"HEAD", "GET"}},
        {"no validator, longer", version(v1, {}, false), version(longer, {}, false), {"HEAD", "GET"}},
        {"no validator, unchanged", version(v1, {}, false), version(v1, {}, false), {"HEAD", "GET"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer srv;
        const std::string path = dir.file("f.bin");
        remove(path.c_str());
        CResumeRecord::forget(path);
        srv.route("/f.bin", c.first);
        ASSERT_EQ(0, net.downloadFile(srv.url("/f.bin"), path, true));
        ASSERT_EQ(v1, dir.read("f.bin"));

        srv.route("/f.bin", c.second);
        size_t before = srv.requests().size();
        EXPECT_EQ(0, net.downloadFile(srv.url("/f.bin"), path, true));
        EXPECT_EQ(c.second.body, dir.read("f.bin"));
        std::vector<std::string> methods;
        for (const auto& r : requestsSince(srv, before)) {
            methods.push_back(r.method);
            EXPECT_EQ(0u, r.headers.count("range")) << "a finished file is never continued";
        }
        EXPECT_EQ(c.methods, methods);
    }
}

// A partial of one URL is never continued with another URL's file, even
// when the server gives both the same date (files deployed together).
TEST_F(ResumeSafetyTest, PartialOfAnotherUrlIsNotContinued)
{
    LoopbackHttpServer srv;
    const std::string a = payload(6000, 4);
    const std::string b = payload(6000, 5);
    const std::map<std::string, std::string> deployed = {{"Last-Modified", "Tue, 01 Oct 2024 10:00:00 GMT"}};
    Response cutA = version(a, deployed);
    cutA.cutAfterBytes = 2500;
    srv.routeOnce("/a.bin", cutA, 2);
    srv.route("/a.bin", version(a, deployed));
    srv.route("/b.bin", version(b, deployed));
    const std::string path = dir.file("asset.bin");

    EXPECT_EQ(-1, net.downloadFile(srv.url("/a.bin"), path, true));
    ASSERT_EQ(a.substr(0, 2500), dir.read("asset.bin"));
    size_t before = srv.requests().size();
    EXPECT_EQ(0, net.downloadFile(srv.url("/b.bin"), path, true));
    EXPECT_EQ(b, dir.read("asset.bin"));
    for (const auto& r : requestsSince(srv, before)) {
        EXPECT_EQ(0u, r.headers.count("range"));
        EXPECT_EQ(0u, r.headers.count("if-range"));
    }

    // And the partial of its own URL still continues.
    srv.routeOnce("/a.bin", cutA, 2);
    remove(path.c_str());
    EXPECT_EQ(-1, net.downloadFile(srv.url("/a.bin"), path, true));
    EXPECT_EQ(0, net.downloadFile(srv.url("/a.bin"), path, true));
    EXPECT_EQ(a, dir.read("asset.bin"));
    EXPECT_EQ("bytes=2500-", srv.requests().back().headers["range"]);
}

// Whatever a kill leaves between two steps of a download (the partial, its
// side file, the side file's temporary copy), the next run never glues: the
// files below are each step boundary's state, the server now has v2.
TEST_F(ResumeSafetyTest, NoKillWindowLeadsToAGluedFile)
{
    const std::string v1 = payload(7000, 6);
    for (const std::string& v2 : {payload(7000, 7), payload(9000, 8)}) {
        LoopbackHttpServer srv;
        srv.route("/f.bin", version(v2));
        const std::string url = srv.url("/f.bin");
        const std::string path = dir.file("f.bin");
        const std::string side = CResumeRecord::sidePath(path);
        const CResumeValidator tag1(CResumeValidator::kETag, LoopbackHttpServer::etagOf(v1));
        const CResumeValidator tag2(CResumeValidator::kETag, LoopbackHttpServer::etagOf(v2));
        const std::string head1 = v1.substr(0, 3000);
        const std::string head2 = v2.substr(0, 3000);
        struct State {
            const char* name;
            std::string bytes;
            const CResumeValidator* sideNames;   // NULL: no side file
            std::string sideCutTo;               // a side file cut after these bytes ("" = whole)
            std::string leftoverTemp;            // a temporary side file left behind ("" = none)
            bool resumes;
        };
        const State states[] = {
            {"v1's bytes, their side file already removed", head1, NULL, "", "", false},
            {"v1's bytes with their side file", head1, &tag1, "", "", false},
            {"emptied, v1's side file not yet removed", "", &tag1, "", "", false},
            {"emptied, no side file", "", NULL, "", "", false},
            {"emptied, v2's side file written", "", &tag2, "", "", false},
            {"v1's bytes, a half-written side file", head1, &tag1, "URL: " + url + "\nETag: \"", "", false},
            {"v1's bytes, a half-written temporary side file", head1, &tag1, "",
             "URL: " + url + "\nETag: " + tag2.value(), false},
            {"v2's bytes with their side file", head2, &tag2, "", "", true},
        };
        for (const State& s : states) {
            SCOPED_TRACE(std::string(s.name) + (v2.size() == v1.size() ? ", same size" : ", longer"));
            remove(path.c_str());
            CResumeRecord::forget(path);
            dir.write("f.bin", s.bytes);
            if (s.sideNames) {
                ASSERT_TRUE(CResumeRecord::save(path, url, *s.sideNames));
            }
            if (!s.sideCutTo.empty()) {
                dir.write("f.bin.tdv", s.sideCutTo);
            }
            if (!s.leftoverTemp.empty()) {
                dir.write("f.bin.tdv.new", s.leftoverTemp);
            }
            size_t before = srv.requests().size();
            EXPECT_EQ(0, net.downloadFile(url, path, true));
            EXPECT_EQ(v2, dir.read("f.bin"));
            std::vector<LoopbackHttpServer::Request> requests = requestsSince(srv, before);
            ASSERT_EQ(2u, requests.size());
            EXPECT_EQ(s.resumes ? "bytes=3000-" : "", requests[1].headers["range"]);
            EXPECT_EQ("URL: " + url + "\n" + tag2.headerLine() + "\n", dir.read("f.bin.tdv"));
            EXPECT_FALSE(dir.exists("f.bin.tdv.new"));
        }
    }
}

// Names at the file system's limit: a name the folder takes downloads, by a
// task or a resumed downloadFile, whatever the length of its partial's and
// side file's names; an interrupted attempt is resumed (its side file is
// found again) and nothing is left beside the finished file but the side
// file of a downloadFile, which goes with the file.
TEST_F(ResumeSafetyTest, NamesAtTheLimitDownloadAndResume)
{
    long limit = pathconf(dir.path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(limit, 40);
    const std::string han = "\xe6\x96\x87";   // one character, three bytes
    auto nameOf = [&](long bytes) {
        std::string name;
        while ((long)name.size() + 3 <= bytes) name += han;
        while ((long)name.size() < bytes) name += 'x';
        return name;
    };
    const std::string file = payload(6000, 9);
    LoopbackHttpServer srv;
    Response cut = version(file);
    cut.cutAfterBytes = 2000;
    srv.route("/f.bin", version(file));
    for (long shorter : {12L, 8L, 7L, 4L, 3L, 1L, 0L}) {
        const std::string name = nameOf(limit - shorter);
        const std::string path = dir.file(name);
        for (bool task : {true, false}) {
            SCOPED_TRACE((task ? "task, " : "downloadFile, ") + std::to_string(name.size()) + " bytes");
            std::filesystem::remove_all(dir.path());
            std::filesystem::create_directories(dir.path());
            srv.routeOnce("/f.bin", cut, 2);
            auto run = [&] {
                return task ? CDownTaskQueue::runTask(TDownTask(kDownTaskScript, srv.url("/f.bin"), path, 0), NULL,
                                                      nullptr)
                            : net.downloadFile(srv.url("/f.bin"), path, true);
            };
            EXPECT_EQ(-1, run());
            // A task's partial has a name of its own; downloadFile's is the file.
            EXPECT_EQ(!task, dir.exists(name));
            EXPECT_EQ(2u, namesIn(dir.path()).size()) << "a partial and its side file";
            size_t before = srv.requests().size();
            EXPECT_EQ(0, run());
            EXPECT_EQ(file, dir.read(name));
            std::vector<LoopbackHttpServer::Request> requests = requestsSince(srv, before);
            ASSERT_EQ(2u, requests.size());
            EXPECT_EQ("bytes=2000-", requests[1].headers["range"]);
            std::set<std::string> names = namesIn(dir.path());
            EXPECT_EQ(task ? 1u : 2u, names.size());
            EXPECT_EQ(1u, names.count(name));
            if (!task) {
                // The side file is found again: the file is complete.
                before = srv.requests().size();
                EXPECT_EQ(0, net.downloadFile(srv.url("/f.bin"), path, true));
                EXPECT_EQ(1u, requestsSince(srv, before).size());
                // A failed download without resume leaves the file and its
                // side file as they were, and nothing beside them.
                Response missing = version("missing");
                missing.status = 404;
                srv.route("/gone.bin", missing);
                EXPECT_EQ(-1, net.downloadFile(srv.url("/gone.bin"), path, false));
                EXPECT_EQ(file, dir.read(name));
                EXPECT_EQ(2u, namesIn(dir.path()).size());
                // A whole one takes the file's place (its temporary name fits
                // the folder too) and the side file goes.
                srv.route("/other.bin", version("other"));
                EXPECT_EQ(0, net.downloadFile(srv.url("/other.bin"), path, false));
                EXPECT_EQ("other", dir.read(name));
                EXPECT_EQ(std::set<std::string>{name}, namesIn(dir.path()));
            }
        }
    }
}

} // namespace
