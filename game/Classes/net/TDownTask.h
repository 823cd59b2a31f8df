#ifndef GAME_NET_TDOWNTASK_H
#define GAME_NET_TDOWNTASK_H

#include <string>

// Kinds of download task.
enum
{
    kDownTaskImage = 0,     // an image for the texture cache
    kDownTaskMusic = 1,     // background music for the audio engine
    kDownTaskScript = -1    // a download asked for by the scripts
};

// One queued download: url to the local file path. The handler is a script
// handler id (0 = none) called once on the main thread when the task is
// done, then released.
struct TDownTask
{
    int type;
    std::string url;
    std::string path;
    int handler;
    int result;   // -1 until done, then 0 (the file is at path) or -1

    TDownTask() : type(kDownTaskScript), handler(0), result(-1) {}
    TDownTask(int t, const std::string& u, const std::string& p, int h)
        : type(t), url(u), path(p), handler(h), result(-1) {}
};

#endif
