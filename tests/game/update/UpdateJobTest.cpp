// The update job end to end: archive served by the loopback server,
// downloaded with resume, unpacked beside itself, progress read by "scripts".
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CCFileUtils.h"
#include "CNetSystem.h"
#include "HelperRun.h"
#include "InterposerControl.h"
#include "LoopbackHttpServer.h"
#include "RawZip.h"
#include "TempDir.h"
#include "ZipBuilder.h"

namespace {

typedef LoopbackHttpServer::Response Response;

std::vector<std::pair<std::string, std::string>> g_alerts;

void recordAlert(const char* message, const char* title)
{
    g_alerts.push_back(std::make_pair(std::string(message), std::string(title)));
}

Response archive(const ZipBuilder& zip)
{
    Response r;
    r.body = zip.bytes();
    return r;
}

class UpdateJobTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("no_proxy", "127.0.0.1", 1);
        engine2d::CCFileUtils::setWriteablePath(dir.path().c_str());
        ASSERT_TRUE(net.init());
        g_alerts.clear();
        CNetSystem::setAlertFunction(&recordAlert);
    }
    void TearDown() override
    {
        engine2d::CCFileUtils::setWriteablePath(NULL);
        CNetSystem::setAlertFunction(NULL);
    }

    void runUpdate(const std::string& route, const std::string& zipRelative)
    {
        net.asyncUpdate(server.url(route), dir.file(zipRelative));
        ASSERT_TRUE(net.getUpdateJob().waitUntilIdle(10000));
        net.updateDownloads();   // one frame: alerts reach the main thread
    }

    LoopbackHttpServer server;
    TempDir dir;
    CNetSystem net;
};

TEST_F(UpdateJobTest, DownloadsUnpacksAndReportsProgress)
{
    server.route("/patch.zip", archive(ZipBuilder()
                                           .folder("a/")
                                           .file("a/b.txt", "bee")
                                           .file("main.lua", "print('v2')")
                                           .file("c/d.txt", "dee")));
    std::vector<int> seen;
    net.getUpdateJob().setEntryObserver([&](int, int) { seen.push_back(net.getUpdateProgress()); });
    runUpdate("/patch.zip", "up/patch.zip");

    // Download complete (96), then 1, 2, 3 of 4 entries, then all in place.
    EXPECT_EQ((std::vector<int>{97, 98, 99, 100}), seen);
    EXPECT_EQ("bee", dir.read("up/patch/a/b.txt"));
    EXPECT_EQ("print('v2')", dir.read("up/patch/main.lua"));
    EXPECT_EQ("dee", dir.read("up/patch/c/d.txt"));
    EXPECT_FALSE(dir.exists("up/patch.zip"));
    EXPECT_FALSE(dir.exists("up/patch.unpacking"));
    // 100 was read once (by the observer); afterwards the progress is 0.
    EXPECT_EQ(0, net.getUpdateProgress());
    EXPECT_TRUE(g_alerts.empty());
}

TEST_F(UpdateJobTest, ProgressReadsOneHundredOnceThenZero)
{
    server.route("/p.zip", archive(ZipBuilder().file("x.txt", "x")));
    runUpdate("/p.zip", "p.zip");
    EXPECT_EQ("x", dir.read("p/x.txt"));
    EXPECT_EQ(100, net.getUpdateProgress());
    EXPECT_EQ(0, net.getUpdateProgress());
}

// Scripts may call the network system's init() at any time; it sets the
// writable directory again while a job on its own thread reads it (a data
// race for ThreadSanitizer when the path is not guarded).
TEST_F(UpdateJobTest, InitAgainWhileAJobRunsLeavesTheJobWhole)
{
    Response slow = archive(ZipBuilder().file("x.txt", "x").file("y.txt", "y"));
    slow.delayMs = 20;
    server.route("/p.zip", slow);
    net.asyncUpdate(server.url("/p.zip"), dir.file("p.zip"));
    int inits = 0;
    while (!net.getUpdateJob().waitUntilIdle(0)) {
        ASSERT_TRUE(net.init());
        ++inits;
    }
    net.updateDownloads();
    EXPECT_GT(inits, 0);
    EXPECT_EQ("x", dir.read("p/x.txt"));
    EXPECT_EQ("y", dir.read("p/y.txt"));
    EXPECT_EQ(100, net.getUpdateProgress());
    EXPECT_TRUE(g_alerts.empty());
}

TEST_F(UpdateJobTest, ApkUrlStartsNothing)
{
    net.asyncUpdate(server.url("/game.APK"), dir.file("game.zip"));
    ASSERT_TRUE(net.getUpdateJob().waitUntilIdle(10000));
    EXPECT_EQ(0, server.requestCount());
    EXPECT_EQ(0, net.getUpdateProgress());
}

TEST_F(UpdateJobTest, FailuresAnswerMinusOneUntilTheNextJob)
{
    struct Case { const char* why; std::string route; std::string zip; bool alert; bool request; };
    server.route("/bad.zip", archive(ZipBuilder().file("ok.txt", "1").file("../../evil.txt", "x")));
    Response notZip;
    notZip.body = "<html>not a zip</html>";
    server.route("/html.zip", notZip);
    const Case cases[] = {
        {"download fails", "/missing.zip", "m.zip", true, true},
        {"unsafe entry", "/bad.zip", "bad.zip", true, true},
        {"not an archive", "/html.zip", "html.zip", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        g_alerts.clear();
        runUpdate(c.route, c.zip);
        EXPECT_EQ(-1, net.getUpdateProgress());
        EXPECT_EQ(-1, net.getUpdateProgress());
        EXPECT_EQ(c.alert, !g_alerts.empty());
        if (c.alert) {
            EXPECT_EQ(std::make_pair(std::string("network error!"), std::string("error")), g_alerts[0]);
        }
        // A refused or broken archive is deleted so that the next attempt
        // downloads afresh rather than "resume" a complete bad file.
        EXPECT_FALSE(dir.exists(c.zip));
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir.path()).parent_path() / "evil.txt"));
    EXPECT_FALSE(dir.exists("bad"));

    server.route("/good.zip", archive(ZipBuilder().file("g.txt", "g")));
    runUpdate("/good.zip", "good.zip");
    EXPECT_EQ(100, net.getUpdateProgress());
}

// A small archive that unpacks past the update limit, or names an entry
// twice, is refused before anything is unpacked: -1, nothing in place.
TEST_F(UpdateJobTest, ArchivesPastTheLimitOrWithTwinEntriesAreRefusedWhole)
{
    setenv("TARVEX_UPDATE_MAX_BYTES", "65536", 1);
    server.route("/bomb.zip", archive(ZipBuilder().file("ok.txt", "1").file("zeros.bin", std::string(1 << 20, '\0'))));
    server.route("/twins.zip", archive(ZipBuilder().file("t.txt", "first").file("t.txt", "second")));
    for (const char* name : {"bomb", "twins"}) {
        SCOPED_TRACE(name);
        runUpdate(std::string("/") + name + ".zip", std::string(name) + ".zip");
        EXPECT_EQ(-1, net.getUpdateProgress());
        EXPECT_FALSE(dir.exists(name));
        EXPECT_FALSE(dir.exists(std::string(name) + ".unpacking"));
    }
    unsetenv("TARVEX_UPDATE_MAX_BYTES");
}

TEST_F(UpdateJobTest, ArchiveOutsideTheWritableDirectoryIsRefused)
{
    TempDir elsewhere;
    server.route("/p.zip", archive(ZipBuilder().file("x.txt", "x")));
    const std::string paths[] = {
        elsewhere.file("p.zip"),
        dir.file("../p.zip"),
        dir.file("a/../../p.zip"),
        dir.file("zip"),
    };
    for (const std::string& path : paths) {
        net.asyncUpdate(server.url("/p.zip"), path);
        ASSERT_TRUE(net.getUpdateJob().waitUntilIdle(10000));
        EXPECT_EQ(-1, net.getUpdateProgress()) << path;
    }
    EXPECT_EQ(0, server.requestCount());
}

TEST_F(UpdateJobTest, CutDownloadResumesOnTheNextJob)
{
    std::string bytes = ZipBuilder().file("big.txt", std::string(20000, 'q'), true).bytes();
    Response whole;
    whole.body = bytes;
    Response cut = whole;
    cut.cutAfterBytes = 5000;
    server.route("/u.zip", whole);
    server.routeOnce("/u.zip", cut, 2);

    runUpdate("/u.zip", "u.zip");
    EXPECT_EQ(-1, net.getUpdateProgress());
    EXPECT_EQ(5000u, dir.read("u.zip").size());

    runUpdate("/u.zip", "u.zip");
    EXPECT_EQ(std::string(20000, 'q'), dir.read("u/big.txt"));
    EXPECT_EQ("bytes=5000-", server.requests().back().headers["range"]);
    EXPECT_EQ(100, net.getUpdateProgress());
    EXPECT_EQ((int)bytes.size(), net.getDownloadFileLength());
}

// The archive is replaced on the server while a download of it is cut
// short: the next job fetches the new archive whole (its ETag differs from
// the one kept beside the partial) and unpacks it, rather than gluing the
// new archive's tail onto the old one's head.
TEST_F(UpdateJobTest, ArchiveReplacedBetweenTwoAttemptsIsFetchedWhole)
{
    Response v1 = archive(ZipBuilder().file("ver.txt", std::string(6000, '1'), true).file("old.txt", "old"));
    v1.headers = {{"ETag", "\"one\""}};
    Response cut = v1;
    cut.cutAfterBytes = 3000;
    Response v2 = archive(ZipBuilder().file("ver.txt", std::string(7000, '2'), true).file("new.txt", "new"));
    v2.headers = {{"ETag", "\"two\""}};
    server.routeOnce("/u.zip", cut, 2);
    server.route("/u.zip", v2);

    runUpdate("/u.zip", "u.zip");
    EXPECT_EQ(-1, net.getUpdateProgress());
    EXPECT_EQ(3000u, dir.read("u.zip").size());
    EXPECT_EQ("URL: " + server.url("/u.zip") + "\nETag: \"one\"\n", dir.read("u.zip.tdv"));

    runUpdate("/u.zip", "u.zip");
    EXPECT_EQ(100, net.getUpdateProgress());
    EXPECT_EQ(std::string(7000, '2'), dir.read("u/ver.txt"));
    EXPECT_EQ("new", dir.read("u/new.txt"));
    EXPECT_FALSE(dir.exists("u/old.txt"));
    EXPECT_FALSE(dir.exists("u.zip"));
    EXPECT_FALSE(dir.exists("u.zip.tdv"));
    EXPECT_EQ(0u, server.requests().back().headers.count("range"));
}

// An archive whose unpacking the end of the game abandoned is kept whole
// with its side file. The next job unpacks it as it is when the server's
// archive is unchanged, and fetches the new one whole when it has changed,
// to one of the same size or to a longer one: never the old version, never
// the old head with the new tail.
TEST_F(UpdateJobTest, ArchiveKeptAfterAnAbandonedUnpackIsCheckedAgainstTheServer)
{
    auto zip = [](char version, size_t size) {
        return ZipBuilder()
            .file("ver.txt", std::string(size, version), true)
            .file("more.txt", std::string(3000, version), true)
            .bytes();
    };
    const std::string v1 = zip('1', 3000);
    struct Case {
        const char* name;
        std::string second;
        std::string ver;                   // u/ver.txt after the second job
        std::vector<std::string> methods;  // of the second job
    };
    const Case cases[] = {
        {"unchanged", v1, std::string(3000, '1'), {"HEAD"}},
        {"same size", zip('2', 3000), std::string(3000, '2'), {"HEAD", "GET"}},
        {"longer", zip('3', 5000), std::string(5000, '3'), {"HEAD", "GET"}},
    };
    ASSERT_EQ(v1.size(), cases[1].second.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir.file("u"));
        Response first;
        first.body = v1;
        server.route("/u.zip", first);
        bool stop = true;
        net.getUpdateJob().setEntryObserver([&](int done, int) {
            if (done == 1 && stop) {
                stop = false;
                net.getUpdateJob().requestStop();
            }
        });
        runUpdate("/u.zip", "u.zip");
        EXPECT_EQ(-1, net.getUpdateProgress());
        EXPECT_EQ(v1, dir.read("u.zip"));
        EXPECT_FALSE(dir.exists("u/ver.txt"));
        net.getUpdateJob().joinStopped();

        Response second;
        second.body = c.second;
        server.route("/u.zip", second);
        size_t before = server.requests().size();
        runUpdate("/u.zip", "u.zip");
        EXPECT_EQ(100, net.getUpdateProgress());
        EXPECT_EQ(c.ver, dir.read("u/ver.txt"));
        EXPECT_FALSE(dir.exists("u.zip"));
        EXPECT_FALSE(dir.exists("u.zip.tdv"));
        std::vector<std::string> methods;
        std::vector<LoopbackHttpServer::Request> requests = server.requests();
        for (size_t i = before; i < requests.size(); ++i) {
            methods.push_back(requests[i].method);
            EXPECT_EQ(0u, requests[i].headers.count("range"));
        }
        EXPECT_EQ(c.methods, methods);
    }
}

// An archive whose name the folder takes unpacks, however long the names of
// what the job keeps beside it (its side file, the staging and backup
// folders of its target) would be.
TEST_F(UpdateJobTest, ArchivesWithNamesAtTheLimitUnpack)
{
    long limit = pathconf(dir.path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(limit, 40);
    server.route("/long.zip", archive(ZipBuilder().file("in.txt", "inside")));
    for (long shorter : {14L, 10L, 6L, 5L, 1L, 0L}) {
        std::string stem;
        while ((long)stem.size() + 3 + 4 <= limit - shorter) stem += "\xe6\x96\x87";
        while ((long)stem.size() + 4 < limit - shorter) stem += 'x';
        SCOPED_TRACE(std::to_string(stem.size() + 4) + " bytes");
        runUpdate("/long.zip", stem + ".zip");
        EXPECT_EQ(100, net.getUpdateProgress());
        EXPECT_EQ("inside", dir.read(stem + "/in.txt"));
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            names.insert(entry.path().filename().string());
        }
        // Beside the target only the (empty) folder of update journals.
        EXPECT_EQ((std::set<std::string>{stem, ".tarvex-update"}), names);
        EXPECT_TRUE(std::filesystem::is_empty(dir.file(".tarvex-update")));
        std::filesystem::remove_all(dir.file(stem));
    }
}

TEST_F(UpdateJobTest, SecondUpdateWithTheSameArchiveNameUnpacksTheNewContent)
{
    server.route("/v.zip", archive(ZipBuilder().file("ver.txt", "1")));
    runUpdate("/v.zip", "v.zip");
    EXPECT_EQ("1", dir.read("v/ver.txt"));

    server.route("/v.zip", archive(ZipBuilder().file("ver.txt", "2").file("new.txt", "n")));
    runUpdate("/v.zip", "v.zip");
    EXPECT_EQ("2", dir.read("v/ver.txt"));
    EXPECT_EQ("n", dir.read("v/new.txt"));
}

TEST_F(UpdateJobTest, JobsQueuedWhileOneRunsRunInTurn)
{
    server.route("/1.zip", archive(ZipBuilder().file("one.txt", "1")));
    server.route("/2.zip", archive(ZipBuilder().file("two.txt", "2")));
    net.asyncUpdate(server.url("/1.zip"), dir.file("first.zip"));
    net.asyncUpdate(server.url("/2.zip"), dir.file("second.zip"));
    ASSERT_TRUE(net.getUpdateJob().waitUntilIdle(10000));
    EXPECT_EQ("1", dir.read("first/one.txt"));
    EXPECT_EQ("2", dir.read("second/two.txt"));
}

// Jobs queued together end before the scripts' next frame: each job's end
// is still read, in turn, a failure as -1 with its alert, so a damaged
// archive is never masked by the jobs queued after it.
TEST_F(UpdateJobTest, EachQueuedJobsEndIsReadInTurn)
{
    RawZip::Entry cut = RawZip::stored("two.txt", "twenty-two bytes long\n");
    cut.data.resize(5);
    cut.compressedSize = 5;
    Response damaged;
    damaged.body = RawZip().add(RawZip::stored("one.txt", "1")).add(cut).bytes();
    server.route("/damaged.zip", damaged);
    server.route("/unsafe.zip", archive(ZipBuilder().file("ok.txt", "1").file("../evil.txt", "x")));
    server.route("/good.zip", archive(ZipBuilder().file("g.txt", "g")));
    server.route("/other.zip", archive(ZipBuilder().file("o.txt", "o")));

    struct Case { const char* why; std::vector<std::string> routes; std::vector<int> reads; size_t alerts; };
    const Case cases[] = {
        {"damaged, then good", {"/damaged.zip", "/good.zip"}, {-1, 100, 0}, 1},
        {"unsafe, then good", {"/unsafe.zip", "/good.zip"}, {-1, 100, 0}, 1},
        {"download fails, then good", {"/missing.zip", "/good.zip"}, {-1, 100, 0}, 1},
        {"two damaged, then good", {"/damaged.zip", "/unsafe.zip", "/good.zip"}, {-1, -1, 100, 0}, 2},
        {"good, then damaged", {"/good.zip", "/damaged.zip"}, {100, -1, -1}, 1},
        {"good, then good", {"/good.zip", "/other.zip"}, {100, 100, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        g_alerts.clear();
        for (size_t i = 0; i < c.routes.size(); ++i) {
            std::string name = "q" + std::to_string(i);
            std::filesystem::remove_all(dir.file(name));
            net.asyncUpdate(server.url(c.routes[i]), dir.file(name + ".zip"));
        }
        ASSERT_TRUE(net.getUpdateJob().waitUntilIdle(10000));
        net.updateDownloads();   // the next frame
        std::vector<int> reads;
        for (size_t i = 0; i < c.reads.size(); ++i) {
            reads.push_back(net.getUpdateProgress());
        }
        EXPECT_EQ(c.reads, reads);
        ASSERT_EQ(c.alerts, g_alerts.size());
        for (const auto& alert : g_alerts) {
            EXPECT_EQ(std::make_pair(std::string("network error!"), std::string("error")), alert);
        }
        // A failed job leaves nothing of its archive; the others are in place.
        for (size_t i = 0; i < c.routes.size(); ++i) {
            std::string name = "q" + std::to_string(i);
            if (c.routes[i] == "/good.zip") {
                EXPECT_EQ("g", dir.read(name + "/g.txt"));
            } else if (c.routes[i] == "/other.zip") {
                EXPECT_EQ("o", dir.read(name + "/o.txt"));
            } else {
                EXPECT_FALSE(dir.exists(name)) << name;
                EXPECT_FALSE(dir.exists(name + ".zip")) << name;
            }
        }
        // The next job starts from a clean slate.
        runUpdate("/good.zip", "after.zip");
        EXPECT_EQ(100, net.getUpdateProgress());
        EXPECT_EQ(0, net.getUpdateProgress());
    }
    EXPECT_EQ("g", dir.read("after/g.txt"));
}

TEST_F(UpdateJobTest, UncompressUnpacksBelowTheWritableDirectory)
{
    ZipBuilder().folder("a/").file("a/b.txt", "b").writeTo(dir.file("x.zip"));
    EXPECT_TRUE(net.uncompress(dir.file("x.zip"), "pack/dir"));
    EXPECT_EQ("b", dir.read("pack/dir/a/b.txt"));
    EXPECT_TRUE(dir.exists("x.zip"));
}

} // namespace

// The update's lock file (ARCHIVE.tdl) whose every look fails (EIO): the job
// ends at once on its thread with the lock's line, -1 and the failure alert,
// never looking again for ever (a frame then sees it idle). Run in a helper
// process with the fault interposer armed for the lock file alone.
namespace {
const char kUpdateLockUrl[] = "TARVEX_UPDATE_LOCK_URL";
const char kUpdateLockArchive[] = "TARVEX_UPDATE_LOCK_ARCHIVE";
} // namespace

TEST(UpdateJobProcess, HelperUpdatesWhileTheLockCannotBeLookedAt)
{
    const char* url = getenv(kUpdateLockUrl);
    const char* archivePath = getenv(kUpdateLockArchive);
    if (!url || !archivePath) {
        GTEST_SKIP() << "run by UpdateJobTest.ALockFileThatCannotBeLookedAtEndsTheUpdate";
    }
    ASSERT_TRUE(interposer::present());
    setenv("no_proxy", "127.0.0.1", 1);
    const std::string archive = archivePath;
    engine2d::CCFileUtils::setWriteablePath(std::filesystem::path(archive).parent_path().c_str());
    g_alerts.clear();
    CNetSystem::setAlertFunction(&recordAlert);
    {
        CNetSystem net;
        ASSERT_TRUE(net.init());
        interposer::arm(archive + ".tdl", "stat", -1, EIO);
        net.asyncUpdate(url, archive);
        const bool idle = net.getUpdateJob().waitUntilIdle(10000);
        const long looks = interposer::calls("stat");
        interposer::disarm();
        if (!idle) {
            // The job spins on its thread: nothing can end it.
            std::printf("RESULT busy after %ld lock looks\n", looks);
            std::fflush(stdout);
            _exit(0);
        }
        net.updateDownloads();
        const bool failureAlert =
            !g_alerts.empty() && g_alerts[0] == std::make_pair(std::string("network error!"), std::string("error"));
        std::printf("RESULT idle %d %s after %s lock looks\n", net.getUpdateProgress(),
                    failureAlert ? "alerted" : "silent", looks < 10 ? "few" : "many");
    }
    CNetSystem::setAlertFunction(NULL);
    std::fflush(stdout);
}

TEST_F(UpdateJobTest, ALockFileThatCannotBeLookedAtEndsTheUpdate)
{
#ifndef TARVEX_INTERPOSER_PRELOAD
    GTEST_SKIP() << "built without the fault interposer";
#else
    server.route("/pack.zip", archive(ZipBuilder().file("a.txt", "a")));
    const std::string zip = dir.file("pack.zip");
    const std::string out = runHelperTest(
        "UpdateJobProcess.HelperUpdatesWhileTheLockCannotBeLookedAt",
        {std::string(kUpdateLockUrl) + "=" + server.url("/pack.zip"), std::string(kUpdateLockArchive) + "=" + zip,
         std::string("LD_PRELOAD=") + TARVEX_INTERPOSER_PRELOAD},
        "RESULT ");
    EXPECT_NE(std::string::npos, out.find("RESULT idle -1 alerted after few lock looks")) << out;
    EXPECT_NE(std::string::npos, out.find("cannot lock [" + zip + ".tdl]: Input/output error")) << out;
    EXPECT_FALSE(dir.exists("pack.zip"));
    EXPECT_FALSE(dir.exists("a.txt"));
#endif
}
