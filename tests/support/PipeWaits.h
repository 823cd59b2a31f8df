#ifndef TARVEX_TEST_PIPE_WAITS_H
#define TARVEX_TEST_PIPE_WAITS_H

#include <atomic>
#include <string>

#include <fcntl.h>
#include <unistd.h>

// While `done` is false, how often a reader had the named pipe at `handle`
// open or waited in its open: opening it to write without waiting succeeds
// only then (and lets such a reader go on). Zero means nothing waited on the
// pipe; no timing is involved.
inline int pipeReaderWaits(const std::string& handle, const std::atomic<bool>& done)
{
    int waits = 0;
    while (!done) {
        const int fd = open(handle.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            ++waits;
            close(fd);
        } else {
            usleep(1000);
        }
    }
    return waits;
}

#endif
