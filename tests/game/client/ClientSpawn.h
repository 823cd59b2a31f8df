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

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "SelfProcess.h"

namespace client_spawn {

typedef std::vector<std::pair<std::string, std::string>> Variables;

// Where the client's standard output and error go.
typedef SpawnOutput Output;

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
    return spawnProcess(args, env, output, error);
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
