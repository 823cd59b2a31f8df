#ifndef TARVEX_TEST_CLIENT_SPAWN_H
#define TARVEX_TEST_CLIENT_SPAWN_H

// Starts a client process with its arguments, this process's environment with
// some variables set, and standard output and error into one file.
//
// posix_spawn rather than fork() followed by code of ours: the test process
// has threads (a loopback server, the GL driver's), and the child of fork()
// holds only the thread that forked, with every lock as the others left it.
// Such a child may call only async-signal-safe functions; an allocation there
// (building a string, setenv) waits for ever on an allocator lock another
// thread held at the fork, and the client never starts. Everything the child
// needs is built here, before the process is made.

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace client_spawn {

typedef std::vector<std::pair<std::string, std::string>> Variables;

// Where the client's standard output and error go: into the file `file`
// (made or emptied), or onto the descriptors outFd and errFd of this process.
struct Output
{
    std::string file;
    int outFd = -1;
    int errFd = -1;
};

// The process's id, or -1 with *error set to the error number.
inline pid_t spawnClient(const std::vector<std::string>& args, const Variables& set, const Output& output,
                         int* error)
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        bool replaced = false;
        for (const auto& v : set) {
            replaced = replaced || (strncmp(*entry, v.first.c_str(), v.first.size()) == 0 &&
                                    (*entry)[v.first.size()] == '=');
        }
        if (!replaced) env.push_back(*entry);
    }
    for (const auto& v : set) env.push_back(v.first + "=" + v.second);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::vector<std::string> argCopies(args);
    std::vector<char*> argv;
    for (std::string& a : argCopies) argv.push_back(&a[0]);
    argv.push_back(nullptr);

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
    *error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return *error == 0 ? pid : -1;
}

inline pid_t spawnClient(const std::vector<std::string>& args, const Variables& set, const std::string& file,
                         int* error)
{
    Output output;
    output.file = file;
    return spawnClient(args, set, output, error);
}

// The arguments that run `args` with the address space capped at capKB
// (RLIMIT_AS, soft and hard), set by a shell that then becomes the program:
// the cap holds from the program's first instruction, and no code of this
// process runs in the child.
inline std::vector<std::string> cappedAt(long capKB, const std::vector<std::string>& args)
{
    std::vector<std::string> capped = {"/bin/sh", "-c", "ulimit -v " + std::to_string(capKB) +
                                                            " || exit 126; exec \"$0\" \"$@\""};
    capped.insert(capped.end(), args.begin(), args.end());
    return capped;
}

} // namespace client_spawn

#endif
