#ifndef TARVEX_TEST_SELF_PROCESS_H
#define TARVEX_TEST_SELF_PROCESS_H

// Runs this test binary again, as a process of its own, on the tests that
// `filter` names (--gtest_filter), for a helper test that the environment
// variables in `added` switch on. The variables of this process go along but
// for googletest's own (a run's output file, its filter, its shards), those
// whose names begin with `dropped` (when not empty) and those that `added`
// (name=value entries) gives again. Descriptors not marked close-on-exec go
// along too (a helper is told their numbers in its variables).
// Its standard output and error go to the file `output`.
//
// The process is started by posix_spawn, everything it needs built before:
// a child of fork() in a process with other threads (the GL driver's, a
// server's) holds every lock as they left it, and code of ours run there
// could wait for ever on one; a helper runs its code in a process that
// begins afresh.

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

// Where a started process's standard output and error go: into the file
// `file` (made or emptied), or onto the descriptors outFd and errFd of this
// process.
struct SpawnOutput
{
    std::string file;
    int outFd = -1;
    int errFd = -1;
};

// Starts args[0] with the arguments `args` and exactly the environment `env`
// (name=value entries) by posix_spawn: its id, or -1 with *error set to the
// error number.
inline pid_t spawnProcess(std::vector<std::string> args, std::vector<std::string> env, const SpawnOutput& output,
                          int* error)
{
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(&a[0]);
    }
    argv.push_back(NULL);
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(&e[0]);
    }
    envp.push_back(NULL);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output.outFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, output.outFd, 1);
        posix_spawn_file_actions_adddup2(&actions, output.errFd, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, output.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t pid = -1;
    *error = posix_spawn(&pid, argv[0], &actions, NULL, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return *error == 0 ? pid : -1;
}

// Starts the helper and returns its id, or -1 with `error` set when it
// could not start; the caller waits for it (or kills it).
inline pid_t spawnThisTestBinary(const std::string& filter, const std::vector<std::string>& added,
                                 const std::string& dropped, const std::string& output, std::string* error)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        bool keep = strncmp(*e, "GTEST_", 6) != 0
                    && (dropped.empty() || strncmp(*e, dropped.c_str(), dropped.size()) != 0);
        for (const std::string& a : added) {
            const size_t name = a.find('=') + 1;
            keep = keep && strncmp(*e, a.c_str(), name) != 0;
        }
        if (keep) {
            env.push_back(*e);
        }
    }
    env.insert(env.end(), added.begin(), added.end());
    SpawnOutput into;
    into.file = output;
    int spawned = 0;
    const pid_t pid = spawnProcess({"/proc/self/exe", "--gtest_filter=" + filter}, env, into, &spawned);
    if (pid < 0) {
        *error = std::string("cannot start /proc/self/exe: ") + strerror(spawned);
    }
    return pid;
}

// Runs the helper to its end: its wait status, or -1 with `error` set when
// it could not start.
inline int runThisTestBinary(const std::string& filter, const std::vector<std::string>& added,
                             const std::string& dropped, const std::string& output, std::string* error)
{
    const pid_t pid = spawnThisTestBinary(filter, added, dropped, output, error);
    if (pid < 0) {
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// The threads of this process (the entries of /proc/self/task); -1 when
// unknown. A process forks a child that runs code of ours (not only
// async-signal-safe calls before exec or _exit) only when this is 1: the
// child holds only the thread that forked, with every lock (the allocator's,
// stdio's, ours) as the others left it, and could wait for ever on one.
inline int threadCount()
{
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) {
        return -1;
    }
    int count = 0;
    while (const dirent* entry = readdir(tasks)) {
        count += entry->d_name[0] != '.';
    }
    closedir(tasks);
    return count;
}

#endif
