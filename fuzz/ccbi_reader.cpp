// Arbitrary bytes read as a layout file with plain-node loaders under every
// class name the generator is likely to hit: the read must yield a tree or
// nothing, never read outside the data or the string cache (AddressSanitizer
// watches), and never trip an assertion.
// fuzz-links: extensions

#include <cstdint>
#include <cstring>

#include "CCBReader.h"
#include "CCLayerLoader.h"
#include "CCNodeLoaderLibrary.h"
#include "CCAutoreleasePool.h"

using namespace engine2d;
using namespace engine2d::extension;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    CCPoolManager::sharedPoolManager()->push();
    CCNodeLoaderLibrary* library = CCNodeLoaderLibrary::library();
    library->registerCCNodeLoader("CCNode", CCNodeLoader::loader());
    library->registerCCNodeLoader("", CCNodeLoader::loader());
    library->registerCCNodeLoader("a", CCNodeLoader::loader());

    unsigned char* copy = new unsigned char[size ? size : 1];
    memcpy(copy, bytes, size);
    CCData* data = new CCData(copy, size);
    CCBReader* reader = new CCBReader(library);
    reader->readNodeGraphFromData(data, NULL, CCSizeMake(480, 320));
    reader->release();
    data->release();
    CCPoolManager::sharedPoolManager()->pop();
    return 0;
}
