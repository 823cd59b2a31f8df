-- The node bindings outside a running scene: positions and fields, children,
-- overloads, handler ids and the refused preconditions.

local FN = "toluafix_refid_function_mapping"

test("getPosition returns x and y whatever numbers it is given", function()
    local n = CCNode:create()
    n:setPosition(10, 20)
    local x, y = n:getPosition(7, 9)
    eq(10, x) eq(20, y)
    x, y = n:getPosition()
    eq(10, x) eq(20, y)
    expect_error("error in function 'getPosition'", n.getPosition, n, "a")
end)

test("coordinate setters keep the other coordinate; fields are accessor pairs", function()
    local n = CCNode:create()
    n:setPosition(ccp(10, 20))
    n:setPositionX(5)
    eq(5, n.x) eq(20, n.y)
    n.y = 1
    local x, y = n:getPosition()
    eq(5, x) eq(1, y)
    n.rotation = 30
    eq(30, n:getRotation())
    n.tag = 7
    eq(7, n:getTag())
    n.isVisible = false
    eq(false, n:isVisible())
    eq(0, n.zOrder)
    n.zOrder = 3   -- read-only: the node keeps its own
    eq(0, n:getZOrder())
end)

test("anchorPoint reads as a handle into the node; getAnchorPoint as a copy", function()
    local n = CCNode:create()
    n:setAnchorPoint(ccp(0.5, 0.5))
    local alias, copy = n.anchorPoint, n:getAnchorPoint()
    n:setAnchorPoint(ccp(0.25, 1))
    eq(0.25, alias.x) eq(1, alias.y)
    eq(0.5, copy.x)
    n.contentSize = CCSizeMake(30, 40)
    eq(40, n:getContentSize().height)
    eq(30, n.contentSize.width)
end)

test("the scale field and getScale refuse unequal scales", function()
    local n = CCNode:create()
    n.scale = 2
    eq(2, n.scale) eq(2, n:getScaleX()) eq(2, n:getScaleY())
    n:setScaleX(3)
    expect_error("ScaleX != ScaleY", function() return n.scale end)
    expect_error("ScaleX != ScaleY", n.getScale, n)
end)

test("children: none at first, the three addChild forms, lookup by tag", function()
    local parent = CCNode:create()
    eq(nil, parent:getChildren())
    eq(0, parent:getChildrenCount())
    eq(nil, parent:getChildByTag(5))
    eq(nil, parent:getParent())
    local a, b, c = CCNode:create(), CCNode:create(), CCNode:create()
    a:setTag(4)
    parent:addChild(a)
    eq(4, a:getTag()) eq(0, a:getZOrder())
    b:setTag(5)
    parent:addChild(b, 3)
    eq(5, b:getTag()) eq(3, b:getZOrder())
    parent:addChild(c, 3, 7)
    eq(7, c:getTag()) eq(3, c:getZOrder())
    eq(3, parent:getChildrenCount())
    eq(3, parent:getChildren():count())
    eq(c, parent:getChildByTag(7))
    eq(parent, c:getParent())
    eq("<CCNode | Tag = 7>", c:description())
    parent:removeChildByTag(7, true)
    eq(nil, parent:getChildByTag(7))
    parent:removeChild(nil, true)
end)

test("children that would break the tree are refused", function()
    local parent, child = CCNode:create(), CCNode:create()
    parent:addChild(child)
    expect_error("child already added", parent.addChild, parent, child)
    expect_error("Argument must be non-nil", parent.addChild, parent, nil, 1, 2)
    expect_error("cannot be added below itself", parent.addChild, parent, parent)
    local grand = CCNode:create()
    child:addChild(grand)
    parent:removeChild(child, false)
    expect_error("cannot be added below itself", grand.addChild, grand, child)
    expect_error("Invalid tag", parent.getChildByTag, parent, -1)
    expect_error("Invalid tag", parent.removeChildByTag, parent, -1, true)
    expect_error("not a child", parent.reorderChild, parent, grand, 1)
    expect_error("Argument must be non-nil", parent.runAction, parent, nil)
end)

test("a second script handler releases the first id", function()
    local n = CCNode:create()
    local before = bindtest.count(FN)
    n:registerScriptHandler(function() end)
    n:registerScriptHandler(function() end)
    eq(before + 1, bindtest.count(FN))
    n:unregisterScriptHandler()
    eq(before, bindtest.count(FN))
end)

test("the camera is made on first use; transforms and conversions are copies", function()
    local n = CCNode:create()
    eq(false, n:getCamera() == nil)
    n:setPosition(10, 20)
    local t = n:nodeToParentTransform()
    eq(10, t.tx) eq(20, t.ty)
    local p = n:convertToWorldSpace(ccp(1, 2))
    eq(11, p.x) eq(22, p.y)
    local q = n:convertToNodeSpace(ccp(11, 22))
    eq(1, q.x) eq(2, q.y)
end)

test("GL server state copies go back to setGLServerState; nil is refused", function()
    local n = CCNode:create()
    local s = n:getGLServerState()
    n:setGLServerState(s)
    expect_error("error in function 'setGLServerState'", n.setGLServerState, n, nil)
    expect_error("error in function 'getGLServerState'", n.getGLServerState, n, 1)
end)

test("a node nobody holds dies with the pool, and its handles with it", function()
    local n = CCNode:create()
    bindtest.drain()
    expect_error("invalid 'self'", n.getTag, n)
end)

test("setParent takes only the node's own parent: nil for a node no parent holds", function()
    local child = CCNode:create()
    child:retain()
    local stranger = CCNode:create()
    expect_error("error in function 'setParent': CCNode:setParent: the parent given does not hold the node; add the node with the parent's addChild instead",
                 child.setParent, child, stranger)
    eq(nil, child:getParent())
    -- The stranger goes; the child never pointed at it.
    bindtest.drain()
    eq(nil, child:getParent())
    eq(true, child:convertToWorldSpace(ccp(1, 2)).x == 1)
    child:setParent(nil)
    eq(nil, child:getParent())

    local parent = CCNode:create()
    parent:addChild(child)
    child:setParent(parent)
    eq(parent, child:getParent())
    -- A held node keeps its parent: parentless, it could be added below one
    -- of its own children, which the parent would then draw without end.
    expect_error("error in function 'setParent': CCNode:setParent: the node's parent holds it as its child; remove it from its parent (removeFromParentAndCleanup) instead",
                 child.setParent, child, nil)
    eq(parent, child:getParent())
    parent:removeChild(child, true)
    eq(nil, child:getParent())
    expect_error("error in function 'setParent': CCNode:setParent: the parent given does not hold the node; add the node with the parent's addChild instead",
                 child.setParent, child, parent)
    child:release()
end)

test("a node held by its parent cannot be put below its own child", function()
    -- A scroll view drawn first in the running scene, its container made
    -- parentless and the scene put below the container: the frame would
    -- draw the view, the container, the scene and the view again.
    local scene = bindtest.scene()
    bindtest.runScene(scene)
    local view = CCScrollView:create(CCSizeMake(10, 10))
    scene:addChild(view, -1)
    local container = view:getContainer()
    expect_error("remove it from its parent instead", container.setParent, container, nil)
    eq(view, container:getParent())
    expect_error("a node cannot be added below itself", container.addChild, container, scene)
    eq(nil, scene:getParent())
    bindtest.frame()
    eq(view, container:getParent())
    eq(scene, view:getParent())
end)

test("an engine object inside another one cannot be kept by a slot or the collector", function()
    -- Handles to a node's anchor point, a rect's origin or a bezier's control
    -- point reach memory of the node, rect or bezier: a user object, an
    -- array or a dictionary holding one would release it after its owner
    -- freed it. Copies are kept as usual.
    local rect = CCRect(1, 2, 3, 4)
    local bezier = ccBezierConfig()
    local ROWS = {
        {"a node's anchor point", function() return CCNode:create().anchorPoint end},
        {"a node's content size", function() return CCNode:create().contentSize end},
        {"a rect's origin", function() return rect.origin end},
        {"a rect's size", function() return rect.size end},
        {"a bezier's control point", function() return bezier.controlPoint_1 end},
    }
    local TEXT = "the object lives inside another object"
    for _, row in ipairs(ROWS) do
        local inner = row[2]()
        local holder, array, dict = CCNode:create(), CCArray:create(), CCDictionary:create()
        array:addObject(ccp(0, 0))
        expect_error(TEXT, holder.setUserObject, holder, inner)
        expect_error(TEXT, array.addObject, array, inner)
        expect_error(TEXT, array.insertObject, array, inner, 0)
        expect_error(TEXT, array.replaceObjectAtIndex, array, 0, inner)
        expect_error(TEXT, CCArray.createWithObject, CCArray, inner)
        expect_error(TEXT, dict.setObject, dict, inner, "k")
        expect_error(TEXT, CCDictionary.setObject, CCDictionary:create(), inner, 1)
        expect_error(TEXT, tolua.takeownership, inner)
        eq(nil, holder:getUserObject(), row[1])
        eq(1, array:count(), row[1])
        eq(0, dict:count(), row[1])
    end
    -- The owners go; nothing refers to them.
    bindtest.drain()
    collectgarbage("collect")
    -- Copies (and points made on their own) are objects of their own.
    local holder, array = CCNode:create(), CCArray:create()
    holder:retain()
    array:retain()
    local node = CCNode:create()
    node:setAnchorPoint(ccp(0.25, 0.75))
    holder:setUserObject(node:getAnchorPoint())
    array:addObject(CCSizeMake(1, 2))
    array:addObject(ccp(3, 4))
    bindtest.drain()
    collectgarbage("collect")
    eq(0.75, tolua.cast(holder:getUserObject(), "CCPoint").y)
    eq(3, tolua.cast(array:objectAtIndex(1), "CCPoint").x)
    holder:release()
    array:release()
end)

test("setShaderProgram refuses nil: drawing without one would stop the program", function()
    local layer = CCLayerColor:create(ccc4(1, 2, 3, 4))
    local program = layer:getShaderProgram()
    expect_error("error in function 'setShaderProgram': CCNode:setShaderProgram: the shader program is nil; pass a program that a node's getShaderProgram() gave",
                 layer.setShaderProgram, layer, nil)
    eq(program, layer:getShaderProgram())
end)

test("a node a script entered by hand enters only once when added to a running scene", function()
    bindtest.window(800, 480)
    local scene = CCScene:create()
    bindtest.runScene(scene)
    local layer = CCControlButton:create("b", "Arial", 12)
    layer:setTouchEnabled(true)
    layer:onEnter()
    eq(true, layer:isRunning())
    scene:addChild(layer)
    bindtest.frame()
    eq(scene, layer:getParent())
    layer:retain()
    layer:removeFromParentAndCleanup(true)
    eq(false, layer:isRunning())
    layer:release()
end)

test("a negative content size gives a bounding box, not a stop", function()
    local node = CCNode:create()
    node:setContentSize(CCSize(-4, -2))
    local box = node:boundingBox()
    eq(-4, box.origin.x)
    eq(4, box.size.width)
    eq(2, box.size.height)
end)

test("a sprite's fade channel refuses a negative or NaN interval", function()
    local sprite = CCSprite:create()
    expect_error("Argument must be positive", sprite.openFadeChannel, sprite, -1, 1)
    expect_error("Argument must be positive", sprite.openFadeChannel, sprite, 0 / 0, 1)
    sprite:openFadeChannel(0.5, 1)
    sprite:closeFadeChannel()
end)
