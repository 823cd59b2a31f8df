#ifndef TARVEX_CCBLAYER_H
#define TARVEX_CCBLAYER_H

#include "CCBAnimationManager.h"
#include "CCBMemberVariableAssigner.h"
#include "CCBSelectorResolver.h"
#include "CCLayer.h"
#include "CCLayerLoader.h"

// The scripts' entry to layout files: reads a file into a node tree. As the
// root of a layout it takes no member variables and resolves no handlers, so
// scripts find nodes and attach behaviour themselves.
class CCBLayer : public engine2d::CCLayer,
                 public engine2d::extension::CCBMemberVariableAssigner,
                 public engine2d::extension::CCBSelectorResolver
{
public:
    CCBLayer();
    virtual ~CCBLayer();
    CREATE_FUNC(CCBLayer);

    // Reads a layout file with the default loaders plus "CCBLayer"; the node
    // argument is not used. The file's animation manager is not attached to
    // the layer (it holds the root, so the layer holding it would never be
    // freed); runAnimation plays a manager given with setAnimationManager.
    static engine2d::CCNode* readCCBIByFileName(engine2d::CCNode* pNode, const char* pFileName);
    // Reads a layout file with the default loaders only.
    static engine2d::CCNode* readCCBINode(const char* pFileName);

    virtual engine2d::SEL_MenuHandler onResolveCCBCCMenuItemSelector(engine2d::CCObject* pTarget,
                                                                     engine2d::CCString* pSelectorName) override;
    virtual engine2d::extension::SEL_CCControlHandler onResolveCCBCCControlSelector(
        engine2d::CCObject* pTarget, engine2d::CCString* pSelectorName) override;
    virtual bool onAssignCCBMemberVariable(engine2d::CCObject* pTarget, engine2d::CCString* pMemberVariableName,
                                           engine2d::CCNode* pNode) override;

    void setID(int nID) { m_nID = nID; }
    int getID() { return m_nID; }
    engine2d::extension::CCBAnimationManager* getAnimationManager() { return m_pAnimationManager; }
    void setAnimationManager(engine2d::extension::CCBAnimationManager* pManager);
    // Runs the named timeline; nothing without an animation manager.
    void runAnimation(const char* pName, float fTweenDuration);

private:
    engine2d::extension::CCBAnimationManager* m_pAnimationManager;
    int m_nID;
};

class CCBLayerLoader : public engine2d::extension::CCLayerLoader
{
public:
    CCB_STATIC_NEW_AUTORELEASE_OBJECT_METHOD(CCBLayerLoader);

protected:
    CCB_VIRTUAL_NEW_AUTORELEASE_CREATECCNODE_METHOD(CCBLayer);
};

#endif
