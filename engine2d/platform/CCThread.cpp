#include "CCThread.h"

NS_CC_BEGIN

namespace {
// Stands in for a platform pool handle: any non-null address marks "created".
char s_poolMarker;
}

CCThread::~CCThread()
{
    m_pAutoreasePool = NULL;
}

void CCThread::createAutoreleasePool()
{
    m_pAutoreasePool = &s_poolMarker;
}

NS_CC_END
