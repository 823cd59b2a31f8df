#ifndef ENGINE2D_XML_ERROR_SCOPE_H
#define ENGINE2D_XML_ERROR_SCOPE_H

// libxml2's errors, taken on this thread while a read of XML data runs.
//
// libxml2 (2.9.14) has a fault of its own in its error path: when a copy
// that its error reporting makes runs out of memory, the error it reports
// for that reentrantly frees the text the outer report then prints from
// (a read of freed memory in __xmlRaiseError). The printing is skipped
// altogether when a structured error handler is installed: the handler
// gets the error record and nothing is printed. While a scope lives, this
// thread's structured handler is the scope's own, which notes whether
// libxml2 ran out of memory (a NULL or a failed parse then means that, not
// bad data); the thread's handler before it is put back when it ends.
//
// The scope also initialises libxml2 (under the handler, for its own
// set-up reports errors too).

#include "CCPlatformMacros.h"

struct _xmlError;

NS_CC_BEGIN

class CC_DLL CCXmlErrorScope
{
public:
    CCXmlErrorScope();
    ~CCXmlErrorScope();
    CCXmlErrorScope(const CCXmlErrorScope&) = delete;
    CCXmlErrorScope& operator=(const CCXmlErrorScope&) = delete;

    // Whether libxml2 reported that an allocation failed since the scope
    // began.
    bool ranOutOfMemory() const { return m_bOutOfMemory; }
    // Throws std::bad_alloc when it did.
    void throwIfOutOfMemory() const;

    // For code that uses libxml2 outside a scope (the user defaults build
    // and change their document with it): this thread's errors go to a
    // handler that drops them, unless the thread has a handler already.
    // libxml2 is initialised under it.
    static void quietThisThread();

    // The structured handler (public for libxml2's callback table).
    static void noteError(void* scope, _xmlError* error);

private:
    bool m_bOutOfMemory;
    void* m_pPreviousContext;
    void (*m_pPreviousHandler)(void*, _xmlError*);
};

NS_CC_END

#endif
