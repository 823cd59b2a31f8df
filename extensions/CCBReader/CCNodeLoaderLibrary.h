#ifndef ENGINE2D_EXT_CCNODELOADERLIBRARY_H
#define ENGINE2D_EXT_CCNODELOADERLIBRARY_H

#include <map>
#include <string>

#include "CCNodeLoader.h"

NS_CC_EXT_BEGIN

// Class names of layout files mapped to their node loaders. The first
// registration of a name wins.
class CC_DLL CCNodeLoaderLibrary : public CCObject
{
public:
    CCNodeLoaderLibrary() {}
    virtual ~CCNodeLoaderLibrary();

    static CCNodeLoaderLibrary* library();
    static CCNodeLoaderLibrary* newDefaultCCNodeLoaderLibrary();

    void registerDefaultCCNodeLoaders();
    void registerCCNodeLoader(const char* pClassName, CCNodeLoader* pCCNodeLoader);
    void registerCCNodeLoader(CCString* pClassName, CCNodeLoader* pCCNodeLoader);
    CCNodeLoader* getCCNodeLoader(CCString* pClassName);
    void purge(bool bDelete);
    unsigned int count() const { return (unsigned int)m_loaders.size(); }

private:
    // Byte-wise name order; each name and loader is retained.
    std::map<std::string, std::pair<CCString*, CCNodeLoader*> > m_loaders;
};

NS_CC_EXT_END

#endif
