#ifndef GAME_BASE_CRUNNABLE_H
#define GAME_BASE_CRUNNABLE_H

// A task that a CThread runs on its own thread. Implementers own their
// lifetime; a CRunnable is never deleted through this interface, which is why
// the destructor is protected rather than virtual.
class CRunnable
{
public:
    virtual void run() = 0;

protected:
    CRunnable() {}
    ~CRunnable() {}
};

#endif
