// The end of the networking: CNetSystem::shutdown() stops every thread it
// started, abandons transfers (keeping what they received), frees every
// connection and session, and leaves the services able to start again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "CCFileUtils.h"
#include "CConnectionGarbageCollector.h"
#include "CConnectionManager.h"
#include "CNetSystem.h"
#include "CPacketConnection.h"
#include "CSession.h"
#include "LoopbackHttpServer.h"
#include "NetTestSupport.h"
#include "TempDir.h"
#include "WorldPacket.h"
#include "ZipBuilder.h"

namespace {

class NetShutdownTest : public NetTest
{
};

// An open connection, one closed and waiting for the collector, and their
// sessions are all freed at once, sockets included; the next connection
// finds the network thread running again.
TEST_F(NetShutdownTest, FreesEveryConnectionAndSessionAndTheNetworkStartsAgain)
{
    Watchdog watchdog(240);
    m_peer->setEcho(true);
    CountedConnection* open = new CountedConnection();
    CConnectionManager::getInstance()->addConnection(open);
    open->connect("127.0.0.1", m_peer->port());
    CSession* openSession = m_bridge.events.back().session;
    CountedConnection* closed = new CountedConnection();
    CConnectionManager::getInstance()->addConnection(closed);
    closed->connect("127.0.0.1", m_peer->port());
    CSession* closedSession = m_bridge.events.back().session;
    ASSERT_TRUE(pumpUntil([&] { return open->isConnected() && closed->isConnected(); }));
    closed->disconnect();
    pump();
    ASSERT_TRUE(CConnectionGarbageCollector::getInstance()->isQueued(closed));
    ASSERT_EQ(2u, CNetSystem::getInstance()->sessionCount());

    CNetSystem::shutdown();

    EXPECT_EQ(0, CountedConnection::s_alive);
    EXPECT_EQ(0u, CConnectionManager::getInstance()->connectionCount());
    EXPECT_EQ(0u, CConnectionGarbageCollector::getInstance()->queuedCount());
    EXPECT_EQ(0u, CNetSystem::getInstance()->sessionCount());
    for (void* gone : {(void*)open, (void*)closed, (void*)openSession, (void*)closedSession}) {
        EXPECT_TRUE(m_bridge.wasDestroyed(gone));
    }
    ASSERT_TRUE(m_peer->waitForClientsClosed());
    CNetSystem::shutdown();   // a second time: nothing left to do

    size_t before = m_bridge.events.size();
    CPacketConnection* again = new CPacketConnection();
    CConnectionManager::getInstance()->addConnection(again);
    EXPECT_TRUE(CConnectionManager::getInstance()->isRunning());
    again->connect("127.0.0.1", m_peer->port());
    CSession* session = m_bridge.events.back().session;
    session->registerScriptPacketHandler(101);
    ASSERT_TRUE(pumpUntil([&] { return again->isConnected(); }));
    WorldPacket out(0x0102);
    out.append(reinterpret_cast<const uint8_t*>("ping"), 4);
    session->sendPacket(&out);
    ASSERT_TRUE(pumpUntil([&] { return m_bridge.count(NetEvent::kPacket) == 1; }));
    EXPECT_GT(m_bridge.events.size(), before);
    again->disconnect();
}

// The threads of this process named as the network thread names itself.
size_t networkThreads()
{
    size_t n = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) {
        ADD_FAILURE() << "cannot list /proc/self/task";
        return 0;
    }
    while (dirent* e = readdir(tasks)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "tarvex-net") ++n;
    }
    closedir(tasks);
    return n;
}

// True once n threads are listed under the network thread's name (it names
// itself once running; a joined one may still be listed for a moment while
// the kernel finishes its exit), false after a minute.
bool networkThreadsBecome(size_t n)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (networkThreads() != n) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Frames pumped without a connection make neither the network loop nor its
// thread (a game that never connects runs without them); the first
// connection makes both, and its events reach the scripts as ever.
TEST_F(NetShutdownTest, TheLoopAndItsThreadAreMadeByTheFirstConnection)
{
    Watchdog watchdog(240);
    // As a process starts: no manager (an earlier test's is ended).
    CNetSystem::shutdown();
    delete CConnectionManager::peekInstance();
    ASSERT_EQ(nullptr, CConnectionManager::peekInstance());
    ASSERT_TRUE(networkThreadsBecome(0));
    for (int frame = 0; frame < 3; ++frame) {
        pump();
    }
    EXPECT_EQ(nullptr, CConnectionManager::peekInstance());
    EXPECT_EQ(0u, networkThreads());

    m_peer->setEcho(true);
    CSession* session = NULL;
    CPacketConnection* c = connectToPeer(&session);
    ASSERT_NE(nullptr, CConnectionManager::peekInstance());
    EXPECT_TRUE(CConnectionManager::peekInstance()->isRunning());
    EXPECT_TRUE(networkThreadsBecome(1));
    ASSERT_TRUE(pumpUntil([&] { return c->isConnected(); }));
    WorldPacket out(0x0102);
    out.append(reinterpret_cast<const uint8_t*>("ping"), 4);
    session->sendPacket(&out);
    ASSERT_TRUE(pumpUntil([&] { return m_bridge.count(NetEvent::kPacket) == 1; }));
    c->disconnect();
}

std::vector<std::string> g_alerts;

void recordAlert(const char* message, const char* title)
{
    g_alerts.push_back(std::string(title) + ": " + message);
}

std::string pattern(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = (char)(seed >> 16);
    }
    return s;
}

// A download task and an update job stuck in their transfers end at once;
// what they received stays, no network error is raised, and when the
// services start again both resume where they were and finish.
TEST(NetShutdownWorkers, AbandonStuckTransfersKeepTheirBytesAndResumeLater)
{
    Watchdog watchdog(240);
    setenv("no_proxy", "127.0.0.1", 1);
    ScopedScriptEngine engine;
    TempDir dir;
    LoopbackHttpServer taskServer;
    LoopbackHttpServer updateServer;
    CNetSystem* net = CNetSystem::getInstance();
    net->setWritablePath(dir.path());
    CNetSystem::setAlertFunction(&recordAlert);
    g_alerts.clear();

    const std::string asset = pattern(200000, 3);
    const std::string entry = pattern(200000, 5);
    const std::string archive = ZipBuilder().file("inner.bin", entry, true).bytes();
    // Both servers send the first 50,000 bytes and then nothing more
    // (stuck), or everything; then the task and the job are queued.
    auto start = [&](bool stuck) {
        LoopbackHttpServer::Response r;
        r.cutAfterBytes = stuck ? 50000 : -1;
        r.holdAfterCut = stuck;
        r.body = asset;
        taskServer.route("/asset.bin", r);
        r.body = archive;
        updateServer.route("/up.zip", r);
        net->setDownFileRun();
        net->addDownTask(kDownTaskScript, taskServer.url("/asset.bin").c_str(), dir.file("asset.bin").c_str(), 0);
        net->asyncUpdate(updateServer.url("/up.zip"), dir.file("up.zip"));
    };
    start(true);
    // The size probe and then the transfer of each.
    ASSERT_TRUE(taskServer.waitForRequests(2, 120000));
    ASSERT_TRUE(updateServer.waitForRequests(2, 120000));

    CNetSystem::shutdown();

    EXPECT_EQ(-1, net->getUpdateProgress());
    net->updateDownloads();
    EXPECT_TRUE(g_alerts.empty()) << g_alerts[0];
    EXPECT_FALSE(dir.exists("asset.bin"));
    EXPECT_FALSE(dir.exists("up"));
    const std::string taskPart = dir.read("asset.bin.tdf");
    const std::string updatePart = dir.read("up.zip");
    EXPECT_TRUE(taskPart == asset.substr(0, taskPart.size()));
    EXPECT_TRUE(updatePart == archive.substr(0, updatePart.size()));

    start(false);
    ASSERT_TRUE(net->getDownTaskQueue().waitUntilIdle(30000));
    ASSERT_TRUE(net->getUpdateJob().waitUntilIdle(30000));
    EXPECT_EQ(100, net->getUpdateProgress());
    EXPECT_TRUE(dir.read("asset.bin") == asset);
    EXPECT_TRUE(dir.read("up/inner.bin") == entry);
    const LoopbackHttpServer::Request last = taskServer.requests().back();
    if (!taskPart.empty()) {
        EXPECT_EQ("bytes=" + std::to_string(taskPart.size()) + "-", last.headers.at("range"));
    }
    net->updateDownloads();
    EXPECT_TRUE(g_alerts.empty());
    CNetSystem::shutdown();
    CNetSystem::setAlertFunction(NULL);
}

} // namespace
