#ifndef ENGINE2D_SETTLER_H
#define ENGINE2D_SETTLER_H

#include "CCPlatformMacros.h"

NS_CC_BEGIN

// The owner of a container that leaves it unsettled for a while, so that
// many changes cost one pass: a sprite batch leaves the quads and the list
// entries of removed sprites as holes and closes them all at once. The
// container calls settle() before anything reads or changes it; settle()
// takes itself off the container (setSettler(NULL)) before it works on it.
class CC_DLL CCSettler
{
public:
    virtual void settle() = 0;

protected:
    ~CCSettler() {}
};

NS_CC_END

#endif
