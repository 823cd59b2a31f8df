/*
 * Installs a structured libxml2 handler that turns out-of-memory reports into a flag on the scope
 * passed as its context.
 */
#include "CCXmlErrorScope.h"

#include <new>

#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

NS_CC_BEGIN

CCXmlErrorScope::CCXmlErrorScope()
    : m_bOutOfMemory(false), m_pPreviousContext(xmlStructuredErrorContext),
      m_pPreviousHandler(xmlStructuredError)
{
    xmlSetStructuredErrorFunc(this, &CCXmlErrorScope::noteError);
    // Once per process; it reports its own failures to the handler above.
    xmlInitParser();
}

CCXmlErrorScope::~CCXmlErrorScope()
{
    // Scopes may nest, as each restores the handler it found; they must therefore end in reverse
    // order of creation.
    xmlSetStructuredErrorFunc(m_pPreviousContext, m_pPreviousHandler);
}

void CCXmlErrorScope::throwIfOutOfMemory() const
{
    if (m_bOutOfMemory) {
        throw std::bad_alloc();
    }
}

void CCXmlErrorScope::quietThisThread()
{
    if (xmlStructuredError == NULL) {
        // The NULL context makes noteError drop each report, since there is no scope to flag.
        xmlSetStructuredErrorFunc(NULL, &CCXmlErrorScope::noteError);
    }
    xmlInitParser();
}

void CCXmlErrorScope::noteError(void* scope, _xmlError* error)
{
    // Either test suffices: the code or the error's domain can mark a failed allocation.
    if (scope != NULL && error != NULL && (error->code == XML_ERR_NO_MEMORY || error->domain == XML_FROM_MEMORY)) {
        static_cast<CCXmlErrorScope*>(scope)->m_bOutOfMemory = true;
    }
}

NS_CC_END
