-- Engine preconditions that scripts reach, directly or through another call:
-- each is refused with a Lua error that names it, or the engine path that
-- reached it with a script's value now handles the value; the process lives
-- on either way.

bindtest.gl()

-- A 2 x 2 opaque white PNG.
local WHITE_PNG = "\137\80\78\71\13\10\26\10\0\0\0\13\73\72\68\82\0\0\0\2\0\0\0\2\8\2\0\0\0\253\212\154\115" ..
    "\0\0\0\14\73\68\65\84\120\156\99\248\15\6\12\16\10\0\83\186\11\245\152\172\32\103\0\0\0\0\73\69\78\68" ..
    "\174\66\96\130"

local function texture(name)
    local path = TMP .. "/" .. (name or "white") .. ".png"
    local f = assert(io.open(path, "wb"))
    f:write(WHITE_PNG)
    f:close()
    local tex = CCTextureCache:sharedTextureCache():addImage(path)
    assert(tex, "the fixture texture loads")
    return tex, path
end

local function particleSystem(tex)
    local p = CCParticleSystemQuad:create()
    p:setTexture(tex)
    return p
end

local function batchedSprite(tex)
    local batch = CCSpriteBatchNode:createWithTexture(tex)
    local s = CCSprite:createWithTexture(tex)
    batch:addChild(s)
    return s, batch
end

-- Rows: {what, call, the error text expected} or {what, call} where the call
-- checks the sound result itself.
test("every precondition a script reaches is refused or handled", function()
    local tex, path = texture()
    local other = texture("other")
    local cases = {
        {"the texture cache removes an empty key", function()
            local cache = CCTextureCache:sharedTextureCache()
            cache:removeTextureForKey("")
            eq(tex, cache:textureForKey(path), "the cached texture stays")
        end},
        {"the sprite frame cache takes and removes an empty name", function()
            local cache = CCSpriteFrameCache:sharedSpriteFrameCache()
            cache:addSpriteFrame(CCSpriteFrame:createWithTexture(tex, CCRectMake(0, 0, 2, 2)), "kept")
            cache:addSpriteFrame(CCSpriteFrame:createWithTexture(tex, CCRectMake(0, 0, 1, 1)), "")
            eq(nil, cache:spriteFrameByName(""))
            cache:removeSpriteFrameByName("")
            assert(cache:spriteFrameByName("kept"), "the named frame stays")
        end},
        {"the animation cache takes and removes an empty name", function()
            local cache = CCAnimationCache:sharedAnimationCache()
            cache:addAnimation(CCAnimation:create(), "kept")
            cache:addAnimation(CCAnimation:create(), "")
            eq(nil, cache:animationByName(""))
            cache:removeAnimationByName("")
            assert(cache:animationByName("kept"), "the named animation stays")
        end},
        {"the animation cache reads dictionaries keyed by numbers", function()
            local cache = CCAnimationCache:sharedAnimationCache()
            local byNumber = CCDictionary:create()
            byNumber:setObject(CCString:create("x"), 1)
            cache:addAnimationsWithDictionary(byNumber)
            local animations = CCDictionary:create()
            animations:setObject(byNumber, 7)
            local outer = CCDictionary:create()
            outer:setObject(animations, "animations")
            cache:addAnimationsWithDictionary(outer)
            local named = CCDictionary:create()
            named:setObject(byNumber, "walk")
            outer:setObject(named, "animations")
            local properties = CCDictionary:create()
            properties:setObject(CCString:create("2"), 4)
            outer:setObject(properties, "properties")
            cache:addAnimationsWithDictionary(outer)
            eq(nil, cache:animationByName("walk"))
        end},
        {"a texture of an image under an empty key is not cached", function()
            local rt = CCRenderTexture:create(2, 2)
            local image = rt:newCCImage()
            local t = CCTextureCache:sharedTextureCache():addUIImage(image, "")
            assert(t, "the texture is made")
            eq(nil, CCTextureCache:sharedTextureCache():textureForKey(""))
            image:release()
        end},
        {"a menu item of a negative size has a rect", function()
            local item = CCMenuItemImage:create()
            item:setPosition(ccp(10, 20))
            item:setContentSize(CCSizeMake(-5, 3))
            local r = item:rect()
            local ax, ay = item:getAnchorPoint().x, item:getAnchorPoint().y
            near(10 + 5 * ax - 5, r.origin.x, 1e-6, "x") near(20 - 3 * ay, r.origin.y, 1e-6, "y")
            near(5, r.size.width, 1e-6, "width") near(3, r.size.height, 1e-6, "height")
            eq(true, r:containsPoint(ccp(10 + 5 * ax - 1, 20)))
        end},
        {"a mirrored container shows its nodes", function()
            local sv = CCScrollView:create(CCSizeMake(100, 100))
            local inside, outside = CCNode:create(), CCNode:create()
            inside:setContentSize(CCSizeMake(10, 10))
            outside:setContentSize(CCSizeMake(10, 10))
            sv:addChild(inside) sv:addChild(outside)
            inside:setPosition(ccp(-50, 20))
            outside:setPosition(ccp(50, 20))
            sv:getContainer():setScaleX(-1)
            eq(true, sv:isNodeVisible(inside))
            eq(false, sv:isNodeVisible(outside))
        end},
        {"the node's addChild on a menu", function()
            CCNode.addChild(CCMenu:create(), CCNode:create())
        end, "Menu only supports MenuItem objects as children"},
        {"the node's addChild with z on a menu", function()
            CCNode.addChild(CCMenu:create(), CCSprite:create(), 1, 2)
        end, "Menu only supports MenuItem objects as children"},
        {"a scroll view whose container is a menu", function()
            CCScrollView:create(CCSizeMake(10, 10), CCMenu:create()):addChild(CCNode:create())
        end, "Menu only supports MenuItem objects as children"},
        {"the node's addChild on a scroll view whose container is a menu", function()
            CCNode.addChild(CCScrollView:create(CCSizeMake(10, 10), CCMenu:create()), CCNode:create(), 3)
        end, "Menu only supports MenuItem objects as children"},
        {"a scroll view whose container is a menu takes a menu item", function()
            local menu = CCMenu:create()
            local item = CCMenuItemImage:create()
            CCScrollView:create(CCSizeMake(10, 10), menu):addChild(item)
            eq(menu, item:getParent())
        end},
        {"the node's addChild on a sprite batch node", function()
            CCNode.addChild(CCSpriteBatchNode:createWithTexture(tex), CCNode:create())
        end, "dynamic_cast<CCSprite*>(child) != __null"},
        {"a sprite with a plain child joins a sprite batch node", function()
            local s = CCSprite:createWithTexture(tex)
            s:addChild(CCNode:create())
            CCNode.addChild(CCSpriteBatchNode:createWithTexture(tex), s)
        end, "dynamic_cast<CCSprite*>(child) != __null"},
        {"a sprite with a plain child joins a sprite batch node by its own addChild", function()
            local s = CCSprite:createWithTexture(tex)
            s:addChild(CCNode:create())
            CCSpriteBatchNode:createWithTexture(tex):addChild(s)
        end, "dynamic_cast<CCSprite*>(child) != __null"},
        {"a sprite with a plain child is appended to a batch's atlas", function()
            local s = CCSprite:createWithTexture(tex)
            s:addChild(CCNode:create())
            CCSpriteBatchNode:createWithTexture(tex):appendChild(s)
        end, "dynamic_cast<CCSprite*>(child) != __null"},
        {"a sprite with a plain child is inserted into a batch's atlas", function()
            local s = CCSprite:createWithTexture(tex)
            s:addChild(CCNode:create())
            CCSpriteBatchNode:createWithTexture(tex):insertChild(s, 0)
        end, "dynamic_cast<CCSprite*>(child) != __null"},
        {"a sprite in a batch is appended again", function()
            local s, batch = batchedSprite(tex)
            batch:appendChild(s)
        end, "the sprite is in a batch already"},
        {"a sprite below a plain node is appended to a batch's atlas", function()
            local s = CCSprite:createWithTexture(tex)
            CCNode:create():addChild(s)
            CCSpriteBatchNode:createWithTexture(tex):appendChild(s)
        end, "the sprite's parent draws it on its own"},
        {"a sprite below a plain node is inserted into a batch's atlas", function()
            local s = CCSprite:createWithTexture(tex)
            CCNode:create():addChild(s)
            CCSpriteBatchNode:createWithTexture(tex):insertChild(s, 0)
        end, "the sprite's parent draws it on its own"},
        {"a sprite appended to a batch's atlas goes below a plain node", function()
            local s = CCSprite:createWithTexture(tex)
            CCSpriteBatchNode:createWithTexture(tex):appendChild(s)
            CCNode:create():addChild(s)
        end, "the sprite is drawn by its batch node"},
        {"a sprite appended to a batch's atlas goes below an unbatched sprite", function()
            local s = CCSprite:createWithTexture(tex)
            CCSpriteBatchNode:createWithTexture(tex):appendChild(s)
            CCSprite:createWithTexture(tex):addChild(s, 1)
        end, "the sprite is drawn by its batch node"},
        {"a sprite appended to a batch's atlas joins the batch's children", function()
            local s = CCSprite:createWithTexture(tex)
            local batch = CCSpriteBatchNode:createWithTexture(tex)
            batch:appendChild(s)
            batch:addChild(s)
        end, "the sprite is in a batch already"},
        {"a sprite of another texture joins a sprite batch node", function()
            CCSpriteBatchNode.addChild(CCSpriteBatchNode:createWithTexture(tex), CCSprite:createWithTexture(other), 0, 1)
        end, "pSprite->getTexture()->getName() == m_pobTextureAtlas->getTexture()->getName()"},
        {"the node's addChild on a bitmap-font label", function()
            CCNode.addChild(CCLabelBMFont:create(), CCNode:create())
        end, "dynamic_cast<CCSprite*>(child) != __null"},
        {"the node's addChild on a sprite in a batch", function()
            CCNode.addChild(batchedSprite(tex), CCNode:create())
        end, "pChildSprite"},
        {"a sprite in a batch takes a sprite of another texture", function()
            CCSprite.addChild(batchedSprite(tex), CCSprite:createWithTexture(other))
        end, "pChildSprite->getTexture()->getName() == m_pobTextureAtlas->getTexture()->getName()"},
        {"the node's addChild on a particle batch node", function()
            CCNode.addChild(CCParticleBatchNode:createWithTexture(tex), CCNode:create())
        end, "CCParticleBatchNode only supports CCQuadParticleSystems as children"},
        {"a particle system of another blend joins a particle batch node", function()
            local batch = CCParticleBatchNode:createWithTexture(tex)
            batch:addChild(particleSystem(tex))
            local p = particleSystem(tex)
            local f = ccBlendFunc:new_local() f.src = 1 f.dst = 1
            p:setBlendFunc(f)
            CCNode.addChild(batch, p)
        end, "Can't add a ParticleSystem that uses a different blending function"},
        {"the node's removeChild on a particle batch node", function()
            CCNode.removeChild(CCParticleBatchNode:createWithTexture(tex), CCNode:create(), true)
        end, "CCParticleBatchNode doesn't contain the sprite. Can't remove it"},
        {"a sprite in a batch draws itself", function()
            batchedSprite(tex):draw()
        end, "!m_pobBatchNode"},
        {"a sprite in a batch is visited", function()
            CCNode.visit((batchedSprite(tex)))
        end, "!m_pobBatchNode"},
        {"a particle system in a batch is visited", function()
            local batch = CCParticleBatchNode:createWithTexture(tex)
            local p = particleSystem(tex)
            batch:addChild(p)
            p:visit()
        end, "draw should not be called when added to a particleBatchNode"},
        {"an atlas counts more quads than it holds", function()
            local atlas = CCTextureAtlas:createWithTexture(tex, 2)
            atlas:increaseTotalQuadsWith(2)
            atlas:increaseTotalQuadsWith(1)
        end, "m_uTotalQuads <= m_uCapacity"},
        {"an action run twice on one node", function()
            local n = CCNode:create()
            local a = CCMoveBy:create(1, ccp(1, 1))
            n:runAction(a)
            n:runAction(a)
        end, "! ccArrayContainsObject(pElement->actions, pAction)"},
        {"a particle system's texture rect made negative through its fields", function()
            local r = CCRect(0, 0, 2, 2)
            r.size.width = -2
            particleSystem(tex):setTextureWithRect(tex, r)
        end, "width and height of Rect must not less than 0."},
        {"an animation frame's rect made negative through its fields", function()
            local r = CCRect(0, 0, 2, 2)
            r.size.height = -1
            CCAnimation:create():addSpriteFrameWithTexture(tex, r)
        end, "width and height of Rect must not less than 0."},
        {"the director's notification node is a sprite or particle system a batch draws", function()
            local director = CCDirector:sharedDirector()
            bindtest.runScene(CCScene:create())
            director:setNotificationNode((batchedSprite(tex)))
            bindtest.frame()
            local p = particleSystem(tex)
            director:setNotificationNode(p)
            CCParticleBatchNode:createWithTexture(tex):addChild(p)
            bindtest.frame()
            eq(p, director:getNotificationNode())
            director:setNotificationNode(nil)
        end},
        {"a nine-slice sprite takes a batch node that another node holds", function()
            local batch = CCSpriteBatchNode:createWithTexture(tex)
            CCNode:create():addChild(batch)
            CCScale9Sprite:create():updateWithBatchNode(batch, CCRect(0, 0, 2, 2), false, CCRect(0, 0, 0, 0))
        end, "child already added. It can't be added again"},
        {"a nine-slice sprite over a rect made negative through its fields", function()
            local r = CCRect(0, 0, 2, 2)
            r.size.width = -3
            local s = CCScale9Sprite:create(path, r, CCRect(0, 0, 0, 0))
            assert(s, "the sprite is made")
            eq(-3, s:getContentSize().width)
        end},
    }
    for _, c in ipairs(cases) do
        if c[3] then
            local ok, err = pcall(expect_error, c[3], c[2])
            if not ok then error(c[1] .. ": " .. tostring(err), 0) end
        else
            local ok, err = pcall(c[2])
            if not ok then error(c[1] .. ": " .. tostring(err), 0) end
        end
    end
    -- A second run of an action after the first ended is fine.
    local n = CCNode:create()
    local a = CCMoveBy:create(0, ccp(1, 1))
    n:runAction(a)
    n:stopAction(a)
    n:runAction(a)
    eq(1, n:numberOfRunningActions())
end)

test("a table view whose container is a menu shows no cells", function()
    local data = MyTableViewData:create()
    local list = CCArray:create()
    list:addObject(CCNode:create())
    list:addObject(CCNode:create())
    data:setNodeList(list)
    local view = CCTableView:create(data:getCCTableViewDataSource(), CCSizeMake(100, 100), CCMenu:create())
    view:reloadData()
    eq(0, view:getContainer():getChildrenCount())
    local lines = table.concat(bindtest.log(), "\n")
    assert(lines:find("the container refuses the cell", 1, true), "a log line says why")
end)

-- Arrays that the engine reads as one class of element refuse every other
-- object; arrays that are the engine's structure (children, descendants)
-- cannot be changed from scripts at all; plain arrays take anything.
test("engine arrays take only the objects the engine reads from them", function()
    local tex = texture()
    local pa = CCPointArray:create(2)
    pa:addControlPoint(ccp(1, 2))
    local node = CCNode:create()
    node:addChild(CCNode:create())
    local batch = CCSpriteBatchNode:createWithTexture(tex)
    batch:addChild(CCSprite:createWithTexture(tex))
    local particles = CCParticleBatchNode:createWithTexture(tex)
    particles:addChild(particleSystem(tex))
    local sprite = batchedSprite(tex)
    sprite:addChild(CCSprite:createWithTexture(tex))
    local animation = CCAnimation:create()
    animation:addSpriteFrameWithTexture(tex, CCRectMake(0, 0, 1, 1))
    local kept = "the engine keeps this array"
    local arrays = {
        {"a point array's points", pa:getControlPoints(), "the array holds CCPoint objects only", CCSizeMake(1, 2)},
        {"an animation's frames", animation:getFrames(), "the array holds CCAnimationFrame objects only", CCNode:create()},
        {"a node's children", node:getChildren(), kept, CCNode:create()},
        {"a sprite batch node's children", batch:getChildren(), kept, CCSprite:create()},
        {"a sprite batch node's descendants", batch:getDescendants(), kept, CCSprite:create()},
        {"a particle batch node's children", particles:getChildren(), kept, particleSystem(tex)},
        {"the children of a sprite in a batch", sprite:getChildren(), kept, CCSprite:createWithTexture(tex)},
    }
    for _, a in ipairs(arrays) do
        local arr, text, wrong = a[2], a[3], a[4]
        local n = arr:count()
        local first = arr:objectAtIndex(0)
        local changes = {
            function() arr:addObject(wrong) end,
            function() arr:insertObject(wrong, 0) end,
            function() arr:replaceObjectAtIndex(0, wrong) end,
            function() arr:addObjectsFromArray(CCArray:createWithObject(wrong)) end,
        }
        if text == kept then
            local more = {
                function() arr:removeObject(first) end,
                function() arr:removeObjectAtIndex(0) end,
                function() arr:removeLastObject() end,
                function() arr:fastRemoveObject(first) end,
                function() arr:fastRemoveObjectAtIndex(0) end,
                function() arr:removeObjectsInArray(CCArray:createWithObject(first)) end,
                function() arr:removeAllObjects() end,
                function() arr:exchangeObjectAtIndex(0, 0) end,
                function() arr:exchangeObject(first, first) end,
                function() arr:reverseObjects() end,
            }
            for _, f in ipairs(more) do changes[#changes + 1] = f end
        end
        for i, f in ipairs(changes) do
            local ok, err = pcall(expect_error, text, f)
            if not ok then error(a[1] .. " #" .. i .. ": " .. tostring(err), 0) end
        end
        eq(n, arr:count(), a[1] .. " keeps its elements")
        eq(first, arr:objectAtIndex(0), a[1] .. " keeps its order")
    end
    eq(1, pa:getControlPointAtIndex(0).x)
    -- The owners still change them.
    local c = CCNode:create()
    node:addChild(c)
    node:removeChild(c, true)
    eq(1, node:getChildrenCount())
    -- Plain arrays take anything, and so do copies of the engine's.
    local plain = CCArray:create()
    plain:addObject(CCSizeMake(1, 2)) plain:addObject(CCNode:create())
    local copy = CCArray:create()
    copy:addObjectsFromArray(node:getChildren())
    copy:addObject(CCSizeMake(1, 2))
    copy:removeObjectAtIndex(0)
    eq(1, copy:count())
    -- An array handed to the engine as its points is one of points from then on.
    local mine = CCArray:create()
    mine:addObject(CCPointMake(3, 4))
    pa:setControlPoints(mine)
    expect_error("the array holds CCPoint objects only", mine.addObject, mine, CCSizeMake(1, 2))
    mine:addObject(CCPointMake(5, 6))
    eq(5, pa:getControlPointAtIndex(1).x)
    -- An array that the engine reads as another class cannot become one,
    -- and one that it keeps is no list for others to change.
    local emptied = CCNode:create()
    emptied:addChild(CCNode:create())
    emptied:removeAllChildrenWithCleanup(true)
    expect_error("the array holds objects of another class", pa.setControlPoints, pa, emptied:getChildren())
    expect_error("the array holds objects of another class", animation.setFrames, animation, emptied:getChildren())
    local menu = CCMenu:create()
    menu:addChild(CCMenuItemImage:create())
    local toggle = CCMenuItemToggle:create(CCMenuItemImage:create())
    expect_error(kept, toggle.setSubItems, toggle, menu:getChildren())
    local data = MyTableViewData:create()
    expect_error(kept, data.setNodeList, data, node:getChildren())
end)
