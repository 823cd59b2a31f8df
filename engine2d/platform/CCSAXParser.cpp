#include "CCSAXParser.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include <libxml/parser.h>

#include "CCCommon.h"
#include "CCFileUtils.h"
#include "CCXmlErrorScope.h"

NS_CC_BEGIN

namespace {

// libxml2 would print its diagnostics on the standard error; a failed parse
// is reported with one log line instead.
void quietDiagnostic(void*, const char*, ...)
{
}

// A delegator's call, its want of memory kept for after the parse: no C++
// exception crosses libxml2's frames, and the parse stops at once.
template <typename F>
void guarded(void* ctx, F call)
{
    CCSAXParser* parser = static_cast<CCSAXParser*>(ctx);
    try {
        call(parser);
    } catch (const std::bad_alloc&) {
        parser->stopForWantOfMemory();
    }
}

} // namespace

CCSAXParser::CCSAXParser() : m_pDelegator(NULL), m_pContext(NULL), m_bOutOfMemory(false) {}

void CCSAXParser::stopForWantOfMemory()
{
    m_bOutOfMemory = true;
    if (m_pContext) {
        xmlStopParser((xmlParserCtxtPtr)m_pContext);
    }
}

CCSAXParser::~CCSAXParser() {}

bool CCSAXParser::init(const char* pszEncoding)
{
    CC_UNUSED_PARAM(pszEncoding);
    return true;
}

bool CCSAXParser::parse(const char* pXMLData, unsigned int uDataLength)
{
    if (pXMLData == NULL || uDataLength == 0 || uDataLength > (unsigned int)INT32_MAX) {
        return false;
    }
    // libxml2's global state is set up once (by the scope) and never torn
    // down here: other parts of the engine keep libxml2 documents alive for
    // the whole run.
    CCXmlErrorScope errors;

    xmlSAXHandler handler;
    memset(&handler, 0, sizeof(handler));
    handler.startElement = &CCSAXParser::startElement;
    handler.endElement = &CCSAXParser::endElement;
    handler.characters = &CCSAXParser::textHandler;
    handler.warning = &quietDiagnostic;
    handler.error = &quietDiagnostic;
    handler.fatalError = &quietDiagnostic;

    // NULL only for want of memory (the handler and the empty first chunk
    // are valid).
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&handler, this, NULL, 0, NULL);
    if (ctxt == NULL) {
        throw std::bad_alloc();
    }
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET);
    m_pContext = ctxt;
    m_bOutOfMemory = false;
    int result = xmlParseChunk(ctxt, pXMLData, (int)uDataLength, 1);
    bool ok = result == 0 && ctxt->wellFormed;
    const bool outOfMemory = m_bOutOfMemory || errors.ranOutOfMemory() || ctxt->errNo == XML_ERR_NO_MEMORY;
    m_pContext = NULL;
    xmlFreeParserCtxt(ctxt);
    if (outOfMemory) {
        throw std::bad_alloc();
    }
    if (!ok) {
        CCLog("CCSAXParser: the XML data is not well-formed");
    }
    return ok;
}

bool CCSAXParser::parse(const char* pszFile)
{
    unsigned long size = 0;
    // Freed however the parse ends (it may throw for want of memory).
    std::unique_ptr<unsigned char[]> buffer(CCFileUtils::sharedFileUtils()->getFileData(pszFile, "rt", &size));
    if (!buffer) {
        return false;
    }
    return size > 0 && parse((const char*)buffer.get(), (unsigned int)size);
}

void CCSAXParser::setDelegator(CCSAXDelegator* pDelegator)
{
    m_pDelegator = pDelegator;
}

void CCSAXParser::startElement(void* ctx, const unsigned char* name, const unsigned char** atts)
{
    guarded(ctx, [&](CCSAXParser* parser) {
        if (parser->m_pDelegator && !parser->m_bOutOfMemory) {
            parser->m_pDelegator->startElement(ctx, (const char*)name, (const char**)atts);
        }
    });
}

void CCSAXParser::endElement(void* ctx, const unsigned char* name)
{
    guarded(ctx, [&](CCSAXParser* parser) {
        if (parser->m_pDelegator && !parser->m_bOutOfMemory) {
            parser->m_pDelegator->endElement(ctx, (const char*)name);
        }
    });
}

void CCSAXParser::textHandler(void* ctx, const unsigned char* name, int len)
{
    guarded(ctx, [&](CCSAXParser* parser) {
        if (parser->m_pDelegator && !parser->m_bOutOfMemory) {
            parser->m_pDelegator->textHandler(ctx, (const char*)name, len);
        }
    });
}

NS_CC_END
