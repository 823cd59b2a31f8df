#include "CCSAXParser.h"

#include <cstdint>
#include <cstring>

#include <libxml/parser.h>

#include "CCCommon.h"
#include "CCFileUtils.h"

NS_CC_BEGIN

namespace {

// libxml2 would print its diagnostics on the standard error; a failed parse
// is reported with one log line instead.
void quietDiagnostic(void*, const char*, ...)
{
}

} // namespace

CCSAXParser::CCSAXParser() : m_pDelegator(NULL) {}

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
    // libxml2's global state is set up once and never torn down here: other
    // parts of the engine keep libxml2 documents alive for the whole run.
    xmlInitParser();

    xmlSAXHandler handler;
    memset(&handler, 0, sizeof(handler));
    handler.startElement = &CCSAXParser::startElement;
    handler.endElement = &CCSAXParser::endElement;
    handler.characters = &CCSAXParser::textHandler;
    handler.warning = &quietDiagnostic;
    handler.error = &quietDiagnostic;
    handler.fatalError = &quietDiagnostic;

    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&handler, this, NULL, 0, NULL);
    if (ctxt == NULL) {
        return false;
    }
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET);
    int result = xmlParseChunk(ctxt, pXMLData, (int)uDataLength, 1);
    bool ok = result == 0 && ctxt->wellFormed;
    xmlFreeParserCtxt(ctxt);
    if (!ok) {
        CCLog("CCSAXParser: the XML data is not well-formed");
    }
    return ok;
}

bool CCSAXParser::parse(const char* pszFile)
{
    unsigned long size = 0;
    unsigned char* buffer = CCFileUtils::sharedFileUtils()->getFileData(pszFile, "rt", &size);
    if (buffer == NULL) {
        return false;
    }
    bool ok = size > 0 && parse((const char*)buffer, (unsigned int)size);
    delete[] buffer;
    return ok;
}

void CCSAXParser::setDelegator(CCSAXDelegator* pDelegator)
{
    m_pDelegator = pDelegator;
}

void CCSAXParser::startElement(void* ctx, const unsigned char* name, const unsigned char** atts)
{
    CCSAXParser* parser = static_cast<CCSAXParser*>(ctx);
    if (parser->m_pDelegator) {
        parser->m_pDelegator->startElement(ctx, (const char*)name, (const char**)atts);
    }
}

void CCSAXParser::endElement(void* ctx, const unsigned char* name)
{
    CCSAXParser* parser = static_cast<CCSAXParser*>(ctx);
    if (parser->m_pDelegator) {
        parser->m_pDelegator->endElement(ctx, (const char*)name);
    }
}

void CCSAXParser::textHandler(void* ctx, const unsigned char* name, int len)
{
    CCSAXParser* parser = static_cast<CCSAXParser*>(ctx);
    if (parser->m_pDelegator) {
        parser->m_pDelegator->textHandler(ctx, (const char*)name, len);
    }
}

NS_CC_END
