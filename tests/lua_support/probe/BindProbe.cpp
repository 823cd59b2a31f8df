/*
 * Implements the probe's autoreleased creation, its ownership of one child and the destruction
 * counters.
 */
#include "BindProbe.h"

#include "kazmath/mat4.h"

int ProbeRecord::s_destroyed = 0;
int BindProbe::s_destroyed = 0;

BindProbe::~BindProbe()
{
    ++s_destroyed;
    if (m_pChild) m_pChild->release();
}

BindProbe* BindProbe::create()
{
    BindProbe* p = new BindProbe();
    p->autorelease();
    return p;
}

void BindProbe::setChild(BindProbe* c)
{
    // Retained before the old child is released, so setting the same child again cannot destroy
    // it.
    if (c) c->retain();
    if (m_pChild) m_pChild->release();
    m_pChild = c;
}

kmMat4* probeMatrixStorage()
{
    static kmMat4 s_matrix;
    return &s_matrix;
}
