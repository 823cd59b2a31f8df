#ifndef GAME_NET_CNETACTIVITY_H
#define GAME_NET_CNETACTIVITY_H

#include <cstdint>

// A counter that the network thread moves on whenever it hands something to
// the main thread (a socket event, a framed packet). Whoever waits for the
// network (a test stepping frames, a benchmark) waits on it instead of
// sleeping: read the counter, run the pump, then wait until the counter has
// moved past the value read.
class CNetActivity
{
public:
    static uint64_t count();
    // Any thread.
    static void notify();
    // Waits until count() differs from seen, at most timeoutMs; true when it
    // does.
    static bool waitPast(uint64_t seen, int timeoutMs);
};

#endif
