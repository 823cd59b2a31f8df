#ifndef ENGINE2D_EXT_CCDATA_H
#define ENGINE2D_EXT_CCDATA_H

#include "CCObject.h"

NS_CC_EXT_BEGIN

// A block of bytes owned by the object (freed with delete[]).
class CC_DLL CCData : public CCObject
{
public:
    // Takes ownership of pBytes (a new[] buffer, may be NULL with size 0).
    CCData(unsigned char* pBytes, unsigned long nSize);
    // Copies the bytes of another block.
    CCData(CCData* pData);
    virtual ~CCData();

    static CCData* create(unsigned char* pBytes, unsigned long nSize);

    unsigned char* getBytes() { return m_pBytes; }
    unsigned long getSize() { return m_nSize; }

private:
    unsigned char* m_pBytes;
    unsigned long m_nSize;
};

NS_CC_EXT_END

#endif
