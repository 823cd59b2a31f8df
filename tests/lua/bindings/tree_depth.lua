-- Node trees as deep as the depth limit allows: they draw, enter, exit, are
-- cleaned up and freed; a tree that would be deeper is refused with a Lua
-- error, whichever way the script tries to build it.

local LIMIT = bindtest.treeDepthLimit()

-- A chain of `count` nodes, each the only child of the one above, built
-- top-down; the bottom node is `bottom` when given. Returns top and bottom.
local function chain(count, bottom)
    local top = CCNode:create()
    local last = top
    for i = 2, count - 1 do
        local n = CCNode:create()
        last:addChild(n)
        last = n
    end
    if count > 1 then
        bottom = bottom or CCNode:create()
        last:addChild(bottom)
        last = bottom
    end
    return top, last
end

local function depthError(fn, ...)
    local err = expect_error("depth limit of " .. LIMIT .. " nodes", fn, ...)
    return err
end

test("the limit is the documented one", function()
    eq(1000, LIMIT)
end)

test("a chain at the limit draws, enters, exits, is cleaned up and freed", function()
    bindtest.window(128, 128)
    local scene = bindtest.scene()
    scene:retain()
    bindtest.runScene(scene)
    bindtest.frame()
    local r, g, b = bindtest.pixel(64, 64)
    eq(0, r, "nothing drawn yet")
    -- With the scene at the top, the path has LIMIT nodes: the chain below
    -- it LIMIT - 1, the last a red layer that covers the window.
    local red = CCLayerColor:create(ccc4(255, 0, 0, 255), 128, 128)
    local top, bottom = chain(LIMIT - 1, red)
    local entered, exited = 0, 0
    local n = top
    while n do
        n:registerScriptHandler(function(e)
            if e.name == "enter" then entered = entered + 1 else exited = exited + 1 end
        end)
        local children = n:getChildren()
        n = children and tolua.cast(children:objectAtIndex(0), "CCNode") or nil
    end
    bottom:runAction(CCDelayTime:create(100))
    scene:addChild(top)
    eq(LIMIT - 1, entered, "every node entered")
    eq(true, bottom:isRunning())
    bindtest.frame()
    r, g, b = bindtest.pixel(64, 64)
    eq(255, r, "the bottom layer drew") eq(0, g) eq(0, b)
    -- Full: the bottom takes no child, nor does the scene a chain as deep.
    depthError(bottom.addChild, bottom, CCNode:create())
    depthError(scene.addChild, scene, (chain(LIMIT)))
    -- Leaving, with clean-up: every node exits, the bottom's action stops.
    eq(1, bottom:numberOfRunningActions())
    top:retain()
    scene:removeChild(top, true)
    eq(LIMIT - 1, exited, "every node left")
    eq(false, bottom:isRunning())
    eq(0, bottom:numberOfRunningActions(), "the clean-up reached the bottom")
    bindtest.frame()
    r = bindtest.pixel(64, 64)
    eq(0, r, "the chain is no longer drawn")
    -- Nothing holds the chain now: the whole of it is freed.
    top:release()
    top = nil
    n = nil
    bindtest.drain()
    collectgarbage("collect")
    collectgarbage("collect")
    expect_error("invalid 'self'", bottom.getParent, bottom)
    scene:release()
end)

test("one level more is refused, by every form that gives a node a parent", function()
    local top, bottom = chain(LIMIT)
    local sprite = CCSprite:create()
    local cases = {
        {"addChild", function(c) bottom:addChild(c) end},
        {"addChild", function(c) bottom:addChild(c, 3) end},
        {"addChild", function(c) bottom:addChild(c, 3, 9) end},
    }
    for _, case in ipairs(cases) do
        local child = CCNode:create()
        local err = depthError(case[2], child)
        assert(tostring(err):find("error in function '" .. case[1] .. "'", 1, true), tostring(err))
        eq(nil, child:getParent(), "the refused child keeps no parent")
    end
    eq(nil, bottom:getChildren(), "the bottom took nothing")
    -- One level less takes it.
    local above = bottom:getParent()
    local child = CCNode:create()
    above:addChild(child)
    eq(above, child:getParent())
    eq(2, above:getChildrenCount())
    -- The trees that a node makes around its child: a menu item's label, a
    -- scroll view's container.
    local item = CCMenuItemLabel:create(CCLabelTTF:create("a", "Arial", 10))
    local label = CCLabelTTF:create("b", "Arial", 10)
    label:addChild((chain(LIMIT - 1)))
    depthError(item.setLabel, item, label)
    eq(nil, label:getParent())
    local view = CCScrollView:create(CCSizeMake(10, 10))
    depthError(view.setContainer, view, (chain(LIMIT)))
    local fit = chain(LIMIT - 1)
    view:setContainer(fit)
    eq(view, fit:getParent())
    -- A scroll view's addChild puts the child in its container, one level
    -- further down.
    local shallow = chain(LIMIT - 1)
    depthError(view.addChild, view, shallow)
    eq(nil, shallow:getParent())
    view:addChild((chain(LIMIT - 2)))
    eq(2, fit:getChildrenCount())
    sprite:addChild((chain(LIMIT - 1)))
    depthError(sprite.addChild, sprite, (chain(LIMIT)))
end)

test("walks over chains at the limit nest inside handlers and coroutines", function()
    -- Each chain's bottom node, when it enters, puts the next chain on the
    -- running scene from inside its handler: every enter walk starts at the
    -- bottom of the one before. The first is added from a coroutine; leaving
    -- and freeing them all runs from a coroutine as well.
    local scene = bindtest.scene()
    scene:retain()
    bindtest.runScene(scene)
    local chains, entered = {}, 0
    local function make(k)
        local top, bottom = chain(LIMIT - 1)
        top:retain()
        chains[k] = top
        bottom:registerScriptHandler(function(e)
            if e.name ~= "enter" then return end
            entered = entered + 1
            if k < 6 then
                scene:addChild(make(k + 1))
            end
        end)
        return top
    end
    coroutine.wrap(function() scene:addChild(make(1)) end)()
    eq(6, entered, "every chain's bottom entered")
    eq(6, #chains)
    coroutine.wrap(function()
        scene:removeAllChildrenWithCleanup(true)
        for _, top in ipairs(chains) do
            top:release()
        end
    end)()
    bindtest.drain()
    collectgarbage("collect")
    bindtest.frame()
    scene:release()
end)

test("the calls that make a node around a deep subtree refuse it", function()
    -- Each case gets a node whose subtree already holds LIMIT nodes on a
    -- path: below anything it would pass the limit.
    local function deep(node)
        node:addChild((chain(LIMIT - 1)))
        return node
    end
    local function label() return deep(CCLabelTTF:create("x", "Arial", 10)) end
    local function item() return deep(CCMenuItemFont:create("x")) end
    local cases = {
        {"create", function() return CCMenuItemSprite:create(deep(CCSprite:create()), CCSprite:create()) end},
        {"create", function() return CCMenuItemSprite:create(CCSprite:create(), CCSprite:create(), deep(CCSprite:create())) end},
        {"setNormalImage", function()
            local it = CCMenuItemSprite:create(CCSprite:create(), CCSprite:create())
            it:setNormalImage(deep(CCSprite:create()))
        end},
        {"create", function() return CCMenuItemLabel:create(label()) end},
        {"createWithItem", function() return CCMenu:createWithItem(item()) end},
        {"createWithArray", function()
            local items = CCArray:create()
            items:addObject(CCMenuItemFont:create("a"))
            items:addObject(item())
            return CCMenu:createWithArray(items)
        end},
        {"addChild", function() CCMenu:create():addChild(item()) end},
        {"create", function() return CCMenuItemToggle:create(item()) end},
        {"addSubItem", function() CCMenuItemToggle:create(CCMenuItemFont:create("a")):addSubItem(item()) end},
        {"addChild", function() CCParallaxNode:create():addChild(deep(CCNode:create()), 1, ccp(1, 1), ccp(0, 0)) end},
        {"create", function() return CCScrollView:create(CCSizeMake(10, 10), deep(CCNode:create())) end},
    }
    for i, case in ipairs(cases) do
        local err = depthError(case[2])
        assert(tostring(err):find("error in function '" .. case[1] .. "'", 1, true), i .. ": " .. tostring(err))
    end
    -- One level less is taken.
    local shallow = CCSprite:create()
    shallow:addChild((chain(LIMIT - 2)))
    local it = CCMenuItemSprite:create(shallow, CCSprite:create())
    eq(it, shallow:getParent())
end)

test("a deep subtree below a deep parent is refused; the sum at the limit is taken", function()
    -- (parent chain, child chain, taken): the child's top goes below the
    -- parent chain's bottom.
    local cases = {
        {600, 400, true},
        {600, 401, false},
        {1, LIMIT - 1, true},
        {1, LIMIT, false},
        {LIMIT - 1, 1, true},
        {LIMIT, 1, false},
        {500, 500, true},
        {501, 500, false},
    }
    for _, case in ipairs(cases) do
        local ptop, pbottom = chain(case[1])
        local ctop = chain(case[2])
        local what = case[1] .. " over " .. case[2]
        if case[3] then
            pbottom:addChild(ctop)
            eq(pbottom, ctop:getParent(), what)
        else
            depthError(pbottom.addChild, pbottom, ctop)
            eq(nil, ctop:getParent(), what)
        end
    end
end)

test("depths follow the trees as subtrees move, leave and come back", function()
    -- A chain of LIMIT nodes cut in two and joined again elsewhere: what is
    -- refused depends on where the pieces are now.
    local top, bottom = chain(LIMIT)
    local middle = bottom
    for i = 1, LIMIT / 2 do
        middle = middle:getParent()
    end
    -- middle is at depth LIMIT / 2 - 1: its subtree holds LIMIT / 2 + 1 nodes
    -- on a path down.
    local above = middle:getParent()
    above:removeChild(middle, false)
    bottom:addChild(CCNode:create())           -- the path is short now
    depthError(above.addChild, above, middle)  -- one more than before
    local spare = bottom:getChildren():objectAtIndex(0)
    bottom:removeChild(tolua.cast(spare, "CCNode"), true)
    above:addChild(middle)                     -- back at the limit
    eq(above, middle:getParent())
    depthError(bottom.addChild, bottom, CCNode:create())
    -- Removing every child of a node makes each the top of its own tree:
    -- the bottom is at depth LIMIT / 2 now.
    middle:retain()
    above:removeAllChildrenWithCleanup(true)
    eq(nil, middle:getParent())
    bottom:addChild((chain(LIMIT / 2 - 1)))
    depthError(above.addChild, above, middle)
    middle:release()
    -- And a freed top leaves its children free to go elsewhere.
    local holder = CCNode:create()
    holder:retain()
    local lower, tail = chain(LIMIT - 1)
    lower:retain()
    holder:addChild(lower)
    depthError(tail.addChild, tail, CCNode:create())
    holder:release()
    bindtest.drain()
    collectgarbage("collect")
    eq(nil, lower:getParent())
    tail:addChild(CCNode:create())
    lower:release()
end)

test("a script that builds a chain of 100,000 nodes is stopped at the limit", function()
    -- Top-down: each new node below the last one.
    local root = CCNode:create()
    local last, made = root, 1
    local refused = 0
    for i = 2, 100000 do
        local n = CCNode:create()
        if pcall(last.addChild, last, n) then
            last = n
            made = made + 1
        else
            refused = refused + 1
        end
    end
    eq(LIMIT, made)
    eq(100000 - LIMIT, refused)
    -- Bottom-up: each new node above the top one.
    local top, height = CCNode:create(), 1
    refused = 0
    for i = 2, 100000 do
        local n = CCNode:create()
        if pcall(n.addChild, n, top) then
            top = n
            height = height + 1
        else
            refused = refused + 1
        end
    end
    eq(LIMIT, height)
    eq(100000 - LIMIT, refused)
    bindtest.drain()
    collectgarbage("collect")
end)
