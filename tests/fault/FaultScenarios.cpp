// The fault-injection run: every multi-step write of the client (settings,
// map saves, saved images, whole and resumed downloads, download tasks, an
// update with its journal and repair) and every read that decides what the
// client does with its files (settings at launch, map loads, the repair of
// an update a kill cut short, with and without locks, and the side file of
// a resumed download) is run once per call it makes, with that call failed
// or the process killed there, and the files are then checked by a fresh
// process, as the next launch would find them. The writing calls meet EIO,
// ENOSPC, EINTR (ENOLCK at a lock) and SIGKILL; the reading calls EIO,
// EINTR, and EMFILE, ENFILE and EACCES where they can (FaultCalls.h says
// which injector fails which call). A call a signal interrupted (EINTR) is
// tried again: a case whose run without faults was done must be done with
// one. Run with both injectors in LD_PRELOAD; without them the program says
// so and fails.
//
// Each case runs in a child process (fork) in a folder of its own: the
// child arms the injectors and makes the write or the read; the "next
// launch" then checks what is on the disk against what the first one
// reported. A failing case prints its site, call, N and fault.
//
// Usage: tarvex_fault_scenarios [SCENARIO...]   (all when none is named)

#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CCFileUtils.h"
#include "CCImageCodec.h"
#include "CCUserDefault.h"
#include "CDownTaskQueue.h"
#include "CHttpTransfer.h"
#include "CMapManager.h"
#include "CResumeRecord.h"
#include "CUpdateArchive.h"
#include "FaultCalls.h"
#include "LoopbackHttpServer.h"
#include "MapFiles.h"
#include "SelfProcess.h"
#include "TempDir.h"
#include "ZipBuilder.h"
#include "faultinject.h"

using namespace engine2d;
namespace fs = std::filesystem;

namespace {

// What the write's process reported: done, failed, or nothing (killed).
enum Outcome { kReportedDone, kReportedFailed, kKilled };

struct Scenario
{
    const char* name;
    // In the folder (made empty): what is there before the write (unarmed).
    std::function<void(const std::string& dir)> setUp;
    // The write; true when it reports success.
    std::function<bool(const std::string& dir)> run;
    // The next launch: "" when the files are as they may be after outcome,
    // else what is wrong. call indexes faultCalls() (-1: none).
    std::function<std::string(const std::string& dir, Outcome outcome, int call, int fault)> check;
    // The check needs a process that has not run the write's code (the
    // settings keep their state for the process); the others read only the
    // disk (and repair it) and run in this process, which saves a fork.
    bool checkInAFreshProcess = false;
    // Only the reading calls are failed (the writing ones take the same
    // paths in another scenario).
    bool readsOnly = false;
};

std::string readFile(const std::string& path, bool* present = nullptr)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (present) *present = f != nullptr;
    std::string text;
    if (!f) return text;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    fclose(f);
    return text;
}

void writeFile(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    FILE* f = fopen(path.c_str(), "wb");
    if (f) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
}

// The bytes at path must be old or new as the outcome allows: after a
// reported success only new, after a reported failure only old (nothing
// where there was nothing), after a kill either.
std::string oldOrNew(const std::string& path, Outcome outcome, const std::string& old, bool oldPresent,
                     const std::string& fresh)
{
    bool present = false;
    const std::string now = readFile(path, &present);
    const bool isNew = present && now == fresh;
    const bool isOld = oldPresent ? present && now == old : !present;
    if (outcome == kReportedDone && !isNew) return "reported saved, but the file is not the new one whole";
    if (outcome == kReportedFailed && !isOld) return "reported failed, but the old file is not there whole";
    if (outcome == kKilled && !isNew && !isOld) return "after the kill the file is neither the old nor the new one";
    return "";
}

std::string body(size_t length, char seed)
{
    std::string text(length, '\0');
    for (size_t i = 0; i < length; ++i) text[i] = (char)(seed + i * 7 + i / 251);
    return text;
}

std::string s_fileUrl;   // the server's answer of kBody
const TDynBlocks kOldBlocks = {{3, {{1, 2, 3}}}};
const TDynBlocks kNewBlocks = {{3, {{4, 5, 6}}}, {9, {{7, 8, 9}, {10, 11, 12}}}};
// The map save's bytes of each, as a save without faults writes them.
std::string s_oldSave, s_newSave;
const std::string kBody = body(40000, 'a');

std::string treeNames(const std::string& dir)
{
    std::string names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        names += it->path().filename().string() + " ";
    }
    return names;
}

std::string s_cutUrl;    // the same body, cut after 1000 bytes

// An update cut short in its moves, as a kill leaves it: its journal, the
// first file new, the second set aside (missing from the target), the rest
// old. Made by a process of its own killed at the step before the second
// move; false when the steps no longer fall so.
const char* const kCutFiles[] = {"a.txt", "b.txt", "c.txt"};
int s_killAtStep = 0;
void killAtStep(int step)
{
    if (step == s_killAtStep) raise(SIGKILL);
}

bool cutUpdate(const std::string& dir)
{
    ZipBuilder zip;
    for (const char* name : kCutFiles) {
        writeFile(dir + "/root/game/" + name, std::string("old ") + name);
        zip.file(name, std::string("new ") + name);
    }
    zip.file("d.txt", "new d.txt").writeTo(dir + "/update.zip");
    // Two steps write a journal; the first replaced file takes three (its
    // set-aside folder, setting it aside, the move), the next one two.
    const pid_t pid = fork();
    if (pid == 0) {
        s_killAtStep = 2 + 2 + 3 + 2;
        CUpdateArchive::setStepHook(killAtStep);
        CUpdateArchive::unpack(dir + "/update.zip", dir + "/root", "game", nullptr, nullptr);
        _exit(0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    bool bPresent = true;
    readFile(dir + "/root/game/b.txt", &bPresent);
    return WIFSIGNALED(status) && readFile(dir + "/root/game/a.txt") == "new a.txt" && !bPresent &&
           readFile(dir + "/root/game/c.txt") == "old c.txt";
}

// Whether the cut update's target holds all its old files and nothing
// beside it: "" or what is wrong.
std::string allOld(const std::string& dir)
{
    for (const char* name : kCutFiles) {
        if (readFile(dir + "/root/game/" + name) != std::string("old ") + name) {
            return std::string(name) + " is not the old one";
        }
    }
    if (fs::exists(dir + "/root/game/d.txt")) return "d.txt, new, is still there";
    const std::string left = treeNames(dir + "/root");
    if (left != "game " && left != "game .tarvex-update " && left != ".tarvex-update game ") {
        return "left beside the target: " + left;
    }
    const std::string journals = treeNames(dir + "/root/.tarvex-update");
    if (!journals.empty()) return "journals left: " + journals;
    return "";
}

bool sameBlocks(const TDynBlocks& a, const TDynBlocks& b)
{
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i->first != j->first || i->second.size() != j->second.size()) return false;
        for (size_t k = 0; k < i->second.size(); ++k) {
            const TDynBlockElem &x = i->second[k], &y = j->second[k];
            if (x.x != y.x || x.y != y.y || x.value != y.value) return false;
        }
    }
    return true;
}

// The shipped map "m1" below dir/res (its blocks kOldBlocks), the saved
// blocks (kNewBlocks) below dir/w.
void mapFolders(const std::string& dir)
{
    engine2d::CCFileUtils::setResourceRoot((dir + "/res").c_str());
    CCFileUtils::setWriteablePath((dir + "/w/").c_str());
}

std::vector<Scenario> scenarios()
{
    std::vector<Scenario> all;

    all.push_back({"settings",
                   [](const std::string& dir) {
                       writeFile(dir + "/UserDefault.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                                           "<userDefaultRoot><k>old</k><kept>yes</kept>"
                                                           "</userDefaultRoot>\n");
                   },
                   [](const std::string& dir) {
                       CCFileUtils::setWriteablePath((dir + "/").c_str());
                       CCUserDefault* ud = CCUserDefault::sharedUserDefault();
                       ud->setStringForKey("k", "new");
                       ud->flush();
                       return true;   // a flush reports nothing: the check is of the file alone
                   },
                   [](const std::string& dir, Outcome, int, int) -> std::string {
                       // The next launch finds one whole version: never the
                       // defaults, never a copy set aside as damaged, and the
                       // key the write did not change as it was.
                       CCFileUtils::setWriteablePath((dir + "/").c_str());
                       CCUserDefault* ud = CCUserDefault::sharedUserDefault();
                       const std::string k = ud->getStringForKey("k", "lost");
                       if (k != "old" && k != "new") return "the next launch reads k = " + k;
                       if (ud->getStringForKey("kept", "lost") != "yes") return "the key not written was lost";
                       if (fs::exists(dir + "/UserDefault.xml.bad-1")) return "the file was set aside as damaged";
                       return "";
                   },
                   true});

    // The first launch: no settings file yet. The next finds none, or one
    // whole file (the empty one or the written one), never a damaged one.
    all.push_back({"first settings",
                   [](const std::string&) {},
                   [](const std::string& dir) {
                       CCFileUtils::setWriteablePath((dir + "/").c_str());
                       CCUserDefault* ud = CCUserDefault::sharedUserDefault();
                       ud->setStringForKey("k", "new");
                       ud->flush();
                       return true;
                   },
                   [](const std::string& dir, Outcome, int, int) -> std::string {
                       CCFileUtils::setWriteablePath((dir + "/").c_str());
                       const std::string k = CCUserDefault::sharedUserDefault()->getStringForKey("k", "none");
                       if (k != "new" && k != "none") return "the next launch reads k = " + k;
                       if (fs::exists(dir + "/UserDefault.xml.bad-1")) return "the file was set aside as damaged";
                       return "";
                   },
                   true});

    all.push_back({"map save",
                   [](const std::string& dir) {
                       CCFileUtils::setWriteablePath((dir + "/").c_str());
                       CMapManager::getInstance()->saveDynBlock("m1", kOldBlocks);
                   },
                   [](const std::string& dir) {
                       CCFileUtils::setWriteablePath((dir + "/").c_str());
                       return CMapManager::getInstance()->saveDynBlock("m1", kNewBlocks);
                   },
                   [](const std::string& dir, Outcome outcome, int, int) {
                       CCFileUtils::setWriteablePath((dir + "/").c_str());
                       return oldOrNew(CMapManager::getInstance()->savedDynBlockPath("m1"), outcome, s_oldSave, true,
                                       s_newSave);
                   }});

    static const std::string oldImage = body(3000, 'o'), newImage = body(5000, 'n');
    all.push_back({"saved image",
                   [](const std::string& dir) { writeFile(dir + "/shot.png", oldImage); },
                   [](const std::string& dir) {
                       return ccWriteFileAtomically((dir + "/shot.png").c_str(),
                                                    (const unsigned char*)newImage.data(), newImage.size());
                   },
                   [](const std::string& dir, Outcome outcome, int, int) {
                       return oldOrNew(dir + "/shot.png", outcome, oldImage, true, newImage);
                   }});

    all.push_back({"whole download",
                   [](const std::string& dir) { writeFile(dir + "/file.bin", "old file"); },
                   [](const std::string& dir) {
                       CHttpTransfer::Download state;
                       return CHttpTransfer::download(s_fileUrl, dir + "/file.bin", false, state) == 0;
                   },
                   [](const std::string& dir, Outcome outcome, int, int) {
                       return oldOrNew(dir + "/file.bin", outcome, "old file", true, kBody);
                   }});

    all.push_back({"resumed download",
                   // A whole file whose version nothing vouches for: fetched afresh.
                   [](const std::string& dir) { writeFile(dir + "/file.bin", "0123456789"); },
                   [](const std::string& dir) {
                       CHttpTransfer::Download state;
                       return CHttpTransfer::download(s_fileUrl, dir + "/file.bin", true, state) == 0;
                   },
                   [](const std::string& dir, Outcome outcome, int, int) -> std::string {
                       bool present = false;
                       const std::string now = readFile(dir + "/file.bin", &present);
                       if (outcome == kReportedDone && now != kBody) return "reported complete, but not whole";
                       // A failure keeps the old bytes or a prefix of the new
                       // version (resumed next time); never anything else.
                       if (present && now != "0123456789" && kBody.compare(0, now.size(), now) != 0)
                           return "the file holds bytes of neither version";
                       return "";
                   }});

    all.push_back({"download task",
                   [](const std::string&) {},
                   [](const std::string& dir) {
                       TDownTask task;
                       task.url = s_fileUrl;
                       task.path = dir + "/task.bin";
                       return CDownTaskQueue::runTask(task, nullptr, nullptr) == 0;
                   },
                   [](const std::string& dir, Outcome outcome, int, int) {
                       return oldOrNew(dir + "/task.bin", outcome, "", false, kBody);
                   }});

    all.push_back({"update",
                   [](const std::string& dir) {
                       writeFile(dir + "/root/game/a.txt", "old a");
                       writeFile(dir + "/root/game/b.txt", "old b");
                       ZipBuilder().file("a.txt", "new a").file("c/d.txt", "new d").writeTo(dir + "/update.zip");
                   },
                   [](const std::string& dir) {
                       return CUpdateArchive::unpack(dir + "/update.zip", dir + "/root", "game", nullptr, nullptr);
                   },
                   [](const std::string& dir, Outcome outcome, int call, int fault) -> std::string {
                       // The next launch repairs on a file system that keeps
                       // no locks.
                       CUpdateArchive::setLocksUnsupported(true);
                       const bool repaired = CUpdateArchive::repair(dir + "/root");
                       CUpdateArchive::setLocksUnsupported(false);
                       const std::string game = dir + "/root/game/";
                       const bool isNew = readFile(game + "a.txt") == "new a" && readFile(game + "c/d.txt") == "new d";
                       const bool isOld = readFile(game + "a.txt") == "old a" && !fs::exists(game + "c");
                       if (readFile(game + "b.txt") != "old b") return "b.txt, which no entry names, changed";
                       if (!repaired) return "the repair without locks failed";
                       if (outcome == kReportedDone && !isNew) return "reported done, but the new files are not all in place";
                       if (outcome == kReportedFailed && !isOld) return "reported failed, but the old files are not all back";
                       if (!isNew && !isOld) return "half updated after the repair";
                       if (call >= 0 && faultCalls()[call].name == "flock" && fault == ENOLCK && outcome != kReportedDone)
                           return "no update on a file system without locks";
                       const std::string left = treeNames(dir + "/root");
                       if (left != "game " && left != "game .tarvex-update " && left != ".tarvex-update game ")
                           return "left beside the target: " + left;
                       const std::string journals = treeNames(dir + "/root/.tarvex-update");
                       if (!journals.empty()) return "journals left after the repair: " + journals;
                       return "";
                   }});

    // The launch after an update that a kill cut short in its moves: its
    // repair, with locks and without. A repair that cannot read a journal
    // (or tell whether its launch runs) leaves it, with what it describes,
    // for the next launch, whose repair puts every old file back.
    for (bool locks : {true, false}) {
        all.push_back({locks ? "repair" : "repair without locks",
                       [](const std::string& dir) {
                           if (!cutUpdate(dir)) {
                               printf("the update was not cut in its moves as the scenario needs\n");
                               _exit(5);
                           }
                       },
                       [locks](const std::string& dir) {
                           CUpdateArchive::setLocksUnsupported(!locks);
                           return CUpdateArchive::repairJournals(dir + "/root") == CUpdateArchive::kRepaired;
                       },
                       [](const std::string& dir, Outcome outcome, int, int) -> std::string {
                           if (outcome == kReportedDone) {
                               const std::string wrong = allOld(dir);
                               if (!wrong.empty()) return "reported repaired, but " + wrong;
                           }
                           const CUpdateArchive::RepairResult next = CUpdateArchive::repairJournals(dir + "/root");
                           if (next != CUpdateArchive::kRepaired) return "the next launch's repair failed";
                           const std::string wrong = allOld(dir);
                           return wrong.empty() ? "" : "after the next launch's repair " + wrong;
                       },
                       false, !locks});
    }

    // A map load reads the saved blocks when the game saved some: a read
    // that fails stops the load, and never loads the shipped ones instead.
    all.push_back({"map load",
                   [](const std::string& dir) {
                       MapFixture shipped;
                       shipped.dyn = {{3, {{1, 2, 3}}}};
                       const std::string folder = dir + "/res/data/map/m1/";
                       writeFile(folder + "index.map", shipped.mapFile());
                       writeFile(folder + "index.bag", shipped.bagFile());
                       writeFile(folder + "index.msk", shipped.mskFile());
                       writeFile(folder + "index.anm", shipped.anmFile());
                       writeFile(folder + "index.blk", shipped.blkFile());
                       writeFile(folder + "index.dbk", shipped.dbkFile());
                       mapFolders(dir);
                       CMapManager::getInstance()->saveDynBlock("m1", kNewBlocks);
                   },
                   [](const std::string& dir) {
                       mapFolders(dir);
                       CMapManager* maps = CMapManager::getInstance();
                       if (!maps->loadMap("m1")) return false;
                       if (!maps->dynBlocks("m1") || !sameBlocks(*maps->dynBlocks("m1"), kNewBlocks)) {
                           printf("the map loaded, but not with the blocks the game saved\n");
                           fflush(stdout);
                           _exit(6);
                       }
                       return true;
                   },
                   [](const std::string& dir, Outcome, int, int) -> std::string {
                       if (readFile(dir + "/w/data/map/m1/index.dbk") != s_newSave) return "the saved blocks changed";
                       return "";
                   }});

    // A resumed download of a file that is whole, its side file naming the
    // server's version: nothing is fetched. A side file that cannot be read
    // is no cue to fetch it again (the server here would cut that fetch).
    all.push_back({"side file",
                   [](const std::string& dir) {
                       writeFile(dir + "/file.bin", kBody);
                       CResumeRecord::save(dir + "/file.bin", s_cutUrl,
                                           CResumeValidator::fromHeaderLine("ETag: " + LoopbackHttpServer::etagOf(kBody)));
                   },
                   [](const std::string& dir) {
                       CHttpTransfer::Download state;
                       return CHttpTransfer::download(s_cutUrl, dir + "/file.bin", true, state) == 0;
                   },
                   [](const std::string& dir, Outcome, int, int) -> std::string {
                       if (readFile(dir + "/file.bin") != kBody) return "the whole file did not stay as it was";
                       if (!CResumeRecord::load(dir + "/file.bin").names(s_cutUrl)) return "its side file is lost";
                       return "";
                   }});
    return all;
}

void freshFolder(const std::string& dir)
{
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
}

// Forks, once sure that this process has one thread: a child of fork()
// finds every lock as the other threads left it, and the children here run
// code of ours (allocations, the writes), which could then wait for ever.
pid_t forkAlone()
{
    const int threads = threadCount();
    if (threads != 1) {
        printf("this process has %d threads at a fork, whose child runs code that may take a lock\n", threads);
        fflush(stdout);
        abort();
    }
    fflush(stdout);
    return fork();
}

// Runs fn in a child; its exit status (128 + signal when killed).
int inChild(const std::function<int()>& fn)
{
    const pid_t pid = forkAlone();
    if (pid == 0) {
        const int rc = fn();
        fflush(stdout);
        _exit(rc);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

const char* callName(int call)
{
    return call < 0 ? "none" : faultCalls()[call].name.c_str();
}

// One case: the write with the fault, then the next launch's check. The
// counts of the calls go through a pipe when counts is given (a run without
// a fault). *outcome: what the write reported.
bool runCase(const Scenario& s, const std::string& dir, int call, long n, int fault, std::vector<long>* counts,
             Outcome* reported)
{
    freshFolder(dir);
    int pipeFds[2] = {-1, -1};
    if (counts && pipe(pipeFds) != 0) return false;
    const size_t kinds = faultCalls().size();
    const int status = inChild([&]() {
        s.setUp(dir);
        armFaults(dir, call, n, fault);
        const bool done = s.run(dir);
        disarmFaults();
        if (counts) {
            for (long c : faultCallCounts()) {
                if (::write(pipeFds[1], &c, sizeof c) != (ssize_t)sizeof c) return 3;
            }
        }
        return done ? 0 : 1;
    });
    if (counts) {
        ::close(pipeFds[1]);
        counts->assign(kinds, 0);
        for (size_t k = 0; k < kinds; ++k) {
            if (::read(pipeFds[0], &(*counts)[k], sizeof(long)) != (ssize_t)sizeof(long)) (*counts)[k] = 0;
        }
        ::close(pipeFds[0]);
    }
    const Outcome outcome = status == 0 ? kReportedDone : status == 128 + SIGKILL ? kKilled : kReportedFailed;
    *reported = outcome;
    if (status != 0 && status != 1 && outcome != kKilled) {
        printf("FAULT site=%s call=%s N=%ld fault=%s: the run ended with status %d\n", s.name, callName(call), n,
               call < 0 ? "none" : faultName(fault), status);
        return false;
    }
    auto check = [&]() {
        const std::string problem = s.check(dir, outcome, call, fault);
        if (!problem.empty()) {
            printf("FAULT site=%s call=%s N=%ld fault=%s (%s): %s\n", s.name, callName(call), n,
                   call < 0 ? "none" : faultName(fault),
                   outcome == kReportedDone ? "reported done" : outcome == kKilled ? "killed" : "reported failed",
                   problem.c_str());
            return 1;
        }
        return 0;
    };
    return (s.checkInAFreshProcess ? inChild(check) : check()) == 0;
}

// The calls of a kind a sweep fails: every one up to kEveryCallUpTo, and
// of more (the reads of a long file, say, all alike) the first and the last
// kEdgeCalls and every kStride-th between.
const long kEveryCallUpTo = 24;
const long kEdgeCalls = 8;
const long kStride = 16;

bool swept(long n, long count)
{
    return count <= kEveryCallUpTo || n <= kEdgeCalls || n > count - kEdgeCalls || n % kStride == 0;
}

// A request whose socket cannot be opened (no descriptor left) says so, not
// that the server could not be reached: "" or what is wrong.
std::string socketFailureLine()
{
    int out[2];
    if (pipe(out) != 0) return "no pipe";
    const pid_t pid = forkAlone();
    if (pid == 0) {
        close(out[0]);
        dup2(out[1], STDOUT_FILENO);
        armSocketFault(EMFILE);
        const std::string body = CHttpTransfer::get(s_fileUrl);
        disarmSocketFault();
        fflush(stdout);
        _exit(body.empty() ? 0 : 1);
    }
    close(out[1]);
    std::string said;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) said.append(buffer, (size_t)n);
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the request did not fail";
    if (said.find("cannot open a socket: " + std::string(strerror(EMFILE))) == std::string::npos) {
        return "the line does not name the socket's fault: " + said;
    }
    return "";
}

} // namespace

// Starts the server's process: it serves kBody at /file (and at /cut, cut
// after 1000 bytes) until this process closes s_serverHold (or ends). The
// URL of /file in *url; its id, or -1.
int s_serverHold = -1;
pid_t startServer(std::string* url)
{
    int said[2], hold[2];
    if (pipe(said) != 0 || pipe(hold) != 0) return -1;
    const pid_t pid = forkAlone();
    if (pid == 0) {
        close(said[0]);
        close(hold[1]);
        {
            LoopbackHttpServer server;
            LoopbackHttpServer::Response answer;
            answer.body = kBody;
            server.route("/file", answer);
            answer.cutAfterBytes = 1000;
            server.route("/cut", answer);
            const std::string line = server.url("/file") + "\n";
            if (write(said[1], line.data(), line.size()) != (ssize_t)line.size()) _exit(1);
            close(said[1]);
            char c;
            while (read(hold[0], &c, 1) < 0 && errno == EINTR) {
            }
        }
        _exit(0);
    }
    close(said[1]);
    close(hold[0]);
    s_serverHold = hold[1];
    std::string line;
    char c;
    while (pid > 0 && read(said[0], &c, 1) == 1 && c != '\n') line += c;
    close(said[0]);
    if (pid < 0 || line.empty()) return -1;
    *url = line;
    return pid;
}

int main(int argc, char** argv)
{
    std::string why;
    if (!loadFaultInjectors(&why)) {
        printf("%s\n", why.c_str());
        return 2;
    }
    // The server's answers and the logs of the children go to standard
    // output; a failing case says so on a line of its own.
    // The server (a thread) runs in a process of its own, so that this one
    // keeps its only thread for the cases' forks.
    const pid_t serverPid = startServer(&s_fileUrl);
    if (serverPid < 0) {
        printf("the server did not start\n");
        return 2;
    }
    s_cutUrl = s_fileUrl.substr(0, s_fileUrl.size() - 4) + "cut";
    CHttpTransfer::globalInit();
    // A file that cannot be read is logged; no alert box.
    CCFileUtils::setPopupNotify(false);
    TempDir scratch;
    {
        const std::string dir = scratch.file("reference");
        freshFolder(dir);
        CCFileUtils::setWriteablePath((dir + "/").c_str());
        CMapManager* maps = CMapManager::getInstance();
        maps->saveDynBlock("m1", kOldBlocks);
        s_oldSave = readFile(maps->savedDynBlockPath("m1"));
        maps->saveDynBlock("m1", kNewBlocks);
        s_newSave = readFile(maps->savedDynBlockPath("m1"));
        CCFileUtils::setWriteablePath(NULL);
    }
    int failures = 0;
    int cases = 0;
    const std::vector<FaultCall>& calls = faultCalls();
    for (const Scenario& s : scenarios()) {
        bool wanted = argc < 2;
        for (int i = 1; i < argc; ++i) wanted = wanted || s.name == std::string(argv[i]);
        if (!wanted) continue;
        const std::string dir = scratch.file("case");
        std::vector<long> counts;
        Outcome clean = kReportedFailed;
        if (!runCase(s, dir, -1, 0, 0, &counts, &clean)) {
            ++failures;
            continue;
        }
        std::string line;
        for (size_t call = 0; call < calls.size(); ++call) {
            if (counts[call] == 0) continue;
            line += std::string(line.empty() ? "" : ", ") + calls[call].name + " " + std::to_string(counts[call]);
            if (s.readsOnly && !calls[call].reading) continue;
            for (long n = 1; n <= counts[call]; ++n) {
                if (!swept(n, counts[call])) continue;
                for (int fault : calls[call].faults) {
                    ++cases;
                    Outcome outcome = kReportedFailed;
                    if (!runCase(s, dir, (int)call, n, fault, nullptr, &outcome)) {
                        ++failures;
                    } else if (fault == EINTR && clean == kReportedDone && outcome != kReportedDone) {
                        printf("FAULT site=%s call=%s N=%ld fault=EINTR: the call was not tried again (the run "
                               "failed, and succeeds without the interruption)\n",
                               s.name, calls[call].name.c_str(), n);
                        ++failures;
                    }
                }
            }
        }
        printf("site %s: calls %s\n", s.name, line.c_str());
    }
    if (argc < 2) {
        const std::string wrong = socketFailureLine();
        if (!wrong.empty()) {
            printf("FAULT site=http call=socket fault=EMFILE: %s\n", wrong.c_str());
            ++failures;
        }
    }
    printf("%d cases, %d failed\n", cases, failures);
    CHttpTransfer::globalCleanup();
    close(s_serverHold);
    int serverStatus = 0;
    while (waitpid(serverPid, &serverStatus, 0) < 0 && errno == EINTR) {
    }
    return failures == 0 ? 0 : 1;
}
