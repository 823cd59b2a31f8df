/*
 * Manages a byte buffer that is either taken over from the caller or copied from another block; in
 * both cases the destructor frees it.
 */
#include "CCData.h"

#include <cstring>

NS_CC_EXT_BEGIN

CCData::CCData(unsigned char* pBytes, unsigned long nSize)
    : m_pBytes(pBytes)
    , m_nSize(pBytes ? nSize : 0)
{
}

CCData::CCData(CCData* pData)
    : m_pBytes(NULL)
    , m_nSize(0)
{
    // A NULL or empty source leaves NULL and size 0, which delete[] accepts.
    if (pData && pData->m_nSize) {
        m_nSize = pData->m_nSize;
        m_pBytes = new unsigned char[m_nSize];
        memcpy(m_pBytes, pData->m_pBytes, m_nSize);
    }
}

CCData::~CCData()
{
    delete[] m_pBytes;
}

CCData* CCData::create(unsigned char* pBytes, unsigned long nSize)
{
    CCData* pRet = new CCData(pBytes, nSize);
    pRet->autorelease();
    return pRet;
}

NS_CC_EXT_END
