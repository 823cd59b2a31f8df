/*
 * Ties the lifetime of the keyframe array to the property object, from construction to release.
 */
#include "CCBSequenceProperty.h"

NS_CC_EXT_BEGIN

CCBSequenceProperty::CCBSequenceProperty()
    : m_nType(0)
    , m_pKeyframes(NULL)
{
    init();
}

CCBSequenceProperty::~CCBSequenceProperty()
{
    CC_SAFE_RELEASE(m_pKeyframes);
}

bool CCBSequenceProperty::init()
{
    // The constructor has already called init, so a further call keeps the existing array and its
    // keyframes.
    if (!m_pKeyframes) {
        m_pKeyframes = new CCArray();
        m_pKeyframes->init();
    }
    return true;
}

NS_CC_EXT_END
