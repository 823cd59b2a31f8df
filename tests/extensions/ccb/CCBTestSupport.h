#ifndef TARVEX_TEST_CCB_SUPPORT_H
#define TARVEX_TEST_CCB_SUPPORT_H

// Reading layout files built in the tests.

#include <string>

#include "CCBReader.h"
#include "CCNodeLoaderLibrary.h"
#include "LayoutFileBuilder.h"

// Bytes as a reader's data (copied).
inline engine2d::extension::CCData* layoutData(const std::string& bytes)
{
    unsigned char* p = new unsigned char[bytes.size() ? bytes.size() : 1];
    memcpy(p, bytes.data(), bytes.size());
    return engine2d::extension::CCData::create(p, bytes.size());
}

// Reads the bytes with a default library into a container of the given size.
inline engine2d::CCNode* readLayout(const std::string& bytes, const engine2d::CCSize& parent = CCSizeMake(480, 320),
                                    engine2d::CCObject* owner = NULL,
                                    engine2d::extension::CCBAnimationManager** manager = NULL,
                                    engine2d::extension::CCNodeLoaderLibrary* library = NULL)
{
    using namespace engine2d::extension;
    CCBReader* reader =
        new CCBReader(library ? library : CCNodeLoaderLibrary::newDefaultCCNodeLoaderLibrary());
    engine2d::CCNode* node = reader->readNodeGraphFromData(layoutData(bytes), owner, parent, manager);
    if (manager && *manager) {
        (*manager)->retain();
        (*manager)->autorelease();
    }
    reader->release();
    return node;
}

#endif
