#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CCAction.h"
#include "CCActionEase.h"
#include "CCActionInterval.h"
#include "CCNode.h"
#include "ScopedAutoreleasePool.h"

using namespace engine2d;

namespace {

// An action whose inner action (or followed node) is the only holder of the
// action itself: the inner action targets a node whose user object is the
// action. Replacing the inner action lets go of that loop, which frees the
// action in the middle of its own setter.
struct Row
{
    const char* name;
    // Makes the action around `inner` (a node, for the follow action).
    std::function<CCObject*(CCActionInterval* inner, CCNode* node)> make;
    // Gives the action a new inner action (or followed node).
    std::function<void(CCObject* owner, CCActionInterval* inner, CCNode* node)> replace;
};

CCActionInterval* innerHolding(CCNode* node)
{
    return CCTargetedAction::create(node, CCDelayTime::create(1.0f));
}

const std::vector<Row>& rows()
{
    static const std::vector<Row> all = {
        {"speed, setter",
         [](CCActionInterval* in, CCNode*) { return CCSpeed::create(in, 1.0f); },
         [](CCObject* o, CCActionInterval* in, CCNode*) { static_cast<CCSpeed*>(o)->setInnerAction(in); }},
        {"speed, set up again",
         [](CCActionInterval* in, CCNode*) { return CCSpeed::create(in, 1.0f); },
         [](CCObject* o, CCActionInterval* in, CCNode*) { static_cast<CCSpeed*>(o)->initWithAction(in, 2.0f); }},
        {"repeat, setter",
         [](CCActionInterval* in, CCNode*) { return CCRepeat::create(in, 2); },
         [](CCObject* o, CCActionInterval* in, CCNode*) { static_cast<CCRepeat*>(o)->setInnerAction(in); }},
        {"repeat for ever, setter",
         [](CCActionInterval* in, CCNode*) { return CCRepeatForever::create(in); },
         [](CCObject* o, CCActionInterval* in, CCNode*) { static_cast<CCRepeatForever*>(o)->setInnerAction(in); }},
        {"ease, set up again",
         [](CCActionInterval* in, CCNode*) { return CCEaseIn::create(in, 2.0f); },
         [](CCObject* o, CCActionInterval* in, CCNode*) { static_cast<CCActionEase*>(o)->initWithAction(in); }},
        {"ease with a rate, set up again",
         [](CCActionInterval* in, CCNode*) { return CCEaseIn::create(in, 2.0f); },
         [](CCObject* o, CCActionInterval* in, CCNode*) { static_cast<CCEaseRateAction*>(o)->initWithAction(in, 3.0f); }},
        {"elastic ease, set up again",
         [](CCActionInterval* in, CCNode*) { return CCEaseElasticIn::create(in, 0.3f); },
         [](CCObject* o, CCActionInterval* in, CCNode*) { static_cast<CCEaseElastic*>(o)->initWithAction(in, 0.4f); }},
        {"repeat, set up again",
         [](CCActionInterval* in, CCNode*) { return CCRepeat::create(in, 2); },
         [](CCObject* o, CCActionInterval* in, CCNode*) { static_cast<CCRepeat*>(o)->initWithAction(in, 3); }},
        {"reverse time, set up again",
         [](CCActionInterval* in, CCNode*) { return CCReverseTime::create(in); },
         [](CCObject* o, CCActionInterval* in, CCNode*) { static_cast<CCReverseTime*>(o)->initWithAction(in); }},
        {"spawn, set up again",
         [](CCActionInterval* in, CCNode*) { return CCSpawn::createWithTwoActions(in, CCDelayTime::create(1.0f)); },
         [](CCObject* o, CCActionInterval* in, CCNode*) {
             static_cast<CCSpawn*>(o)->initWithTwoActions(in, CCDelayTime::create(1.0f));
         }},
        {"targeted action, set up again",
         [](CCActionInterval* in, CCNode*) { return CCTargetedAction::create(NULL, in); },
         [](CCObject* o, CCActionInterval* in, CCNode*) { static_cast<CCTargetedAction*>(o)->initWithTarget(NULL, in); }},
        {"follow, set up again",
         [](CCActionInterval*, CCNode* node) { return CCFollow::create(node); },
         [](CCObject* o, CCActionInterval*, CCNode* node) {
             static_cast<CCFollow*>(o)->initWithTarget(node, CCRectZero, CCSizeMake(100, 100));
         }},
    };
    return all;
}

} // namespace

TEST(InnerActionHold, ReplacingTheOnlyHolderOfTheActionFreesItOnceAndKeepsTheNewValue)
{
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        CCObject* owner = NULL;
        CCActionInterval* fresh = NULL;
        CCNode* freshNode = NULL;
        {
            ScopedAutoreleasePool pool;
            CCNode* node = CCNode::create();
            owner = row.make(innerHolding(node), node);
            node->setUserObject(owner);
            owner->retain();
            fresh = CCDelayTime::create(1.0f);
            fresh->retain();
            freshNode = CCNode::create();
            freshNode->retain();
        }
        // Only the loop through the inner action (or the followed node)
        // holds the action now.
        EXPECT_EQ(2u, owner->retainCount());
        owner->release();
        {
            ScopedAutoreleasePool pool;
            row.replace(owner, fresh, freshNode);
        }
        // The action is gone, and it let go of the new value once.
        EXPECT_EQ(1u, fresh->retainCount());
        EXPECT_EQ(1u, freshNode->retainCount());
        fresh->release();
        freshNode->release();
    }
}
