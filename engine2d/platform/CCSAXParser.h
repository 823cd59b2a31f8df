#ifndef ENGINE2D_SAX_PARSER_H
#define ENGINE2D_SAX_PARSER_H

// A SAX front end on libxml2: element starts, element ends and character
// data go to a delegator.

#include "CCPlatformMacros.h"

NS_CC_BEGIN

class CC_DLL CCSAXDelegator
{
public:
    virtual ~CCSAXDelegator() {}
    // atts: NULL-terminated list of alternating attribute names and values
    // (NULL when the element has none).
    virtual void startElement(void* ctx, const char* name, const char** atts) = 0;
    virtual void endElement(void* ctx, const char* name) = 0;
    // Text arrives in pieces, not NUL-terminated.
    virtual void textHandler(void* ctx, const char* s, int len) = 0;
};

class CC_DLL CCSAXParser
{
public:
    CCSAXParser();
    ~CCSAXParser();

    // The encoding is taken from the document; always true.
    bool init(const char* pszEncoding);
    // Parses the buffer; false when it is not well-formed XML. No network
    // access and no external entities. When memory runs out (in libxml2 or
    // in the delegator) the parse stops and std::bad_alloc is thrown: a
    // document is never taken as ending where memory did.
    bool parse(const char* pXMLData, unsigned int uDataLength);
    // Reads the file through CCFileUtils::getFileData; an unreadable or
    // empty file gives false.
    bool parse(const char* pszFile);
    // Not owned.
    void setDelegator(CCSAXDelegator* pDelegator);

    static void startElement(void* ctx, const unsigned char* name, const unsigned char** atts);
    static void endElement(void* ctx, const unsigned char* name);
    static void textHandler(void* ctx, const unsigned char* name, int len);
    // A delegator's call ran out of memory: the parse stops, and throws
    // std::bad_alloc once libxml2 has let go of it.
    void stopForWantOfMemory();

private:
    CCSAXDelegator* m_pDelegator;
    void* m_pContext;       // libxml2's parser while a parse runs
    bool m_bOutOfMemory;    // the delegator ran out of memory
};

NS_CC_END

#endif
