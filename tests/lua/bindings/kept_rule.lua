-- The rule that keeps handles with fields decides, per change, what a
-- decision from scratch over every peered handle decides: random scenes
-- (seeded) of containers that hold their parts in every way, changed one
-- step at a time, with collections and autorelease drains between.

local function generator(seed)
    local state = seed
    return function(n)
        state = (state * 1103515245 + 12345) % 2147483648
        return math.floor(state / 65536) % n + 1
    end
end

local here = debug.getinfo(1, "S").source:match("^@(.*/)") or ""
local batchTexture = dofile(here .. "../shared/kept_texture.lua")

local MAKERS = {
    function() return CCNode:create() end,
    function() return CCSprite:create() end,
    function() return CCSprite:createWithTexture(batchTexture()) end,
    function() return CCSpriteBatchNode:createWithTexture(batchTexture(), 4) end,
    function() return CCMenuItemImage:create() end,
    function() return CCMenuItemToggle:create(CCMenuItemImage:create()) end,
    function() return CCMenuItemLabel:create(CCLabelTTF:create("a", "Arial", 12)) end,
    function() return CCMenuItemSprite:create(CCSprite:create(), CCSprite:create()) end,
    function() return CCScrollView:create(CCSize(20, 20)) end,
    function() return CCLayerMultiplex:createWithLayer(CCLayer:create()) end,
    function() return CCProgressTimer:create(CCSprite:create()) end,
    function() local s = CCScale9Sprite() s:init() return s end,   -- owned
    function() return CCControlButton:create(CCLabelTTF:create("b", "Arial", 12), CCScale9Sprite:create()) end,
}

local function randomScene(seed, steps)
    local draw = generator(seed)
    local pool, retained = {}, {}
    local scene = CCScene:create()
    bindtest.runScene(scene)
    bindtest.frame()
    pool[1] = scene
    local function any()
        return pool[draw(#pool)]
    end
    local OPS = {
        function() pool[#pool + 1] = MAKERS[draw(#MAKERS)]() end,
        function() pool[#pool + 1] = MAKERS[draw(#MAKERS)]() end,
        function() any():addChild(any()) end,
        function() any():addChild(any()) end,
        function() any():removeFromParentAndCleanup(draw(2) == 1) end,
        function() any().field = draw(100) end,
        function() any().field = draw(100) end,
        function() tolua.setpeer(any(), nil) end,
        function() local o = any() o:retain() retained[#retained + 1] = o end,
        function()
            if #retained > 0 then table.remove(retained, draw(#retained)):release() end
        end,
        function() tolua.cast(any(), "CCMenuItemToggle"):addSubItem(tolua.cast(any(), "CCMenuItem")) end,
        function()
            local items = CCArray:create()
            items:addObject(any())
            tolua.cast(any(), "CCMenuItemToggle"):setSubItems(items)
        end,
        function() tolua.cast(any(), "CCMenuItemToggle"):setSelectedIndex(draw(3) - 1) end,
        function() tolua.cast(any(), "CCScrollView"):setContainer(any()) end,
        function() tolua.cast(any(), "CCMenuItemLabel"):setLabel(any()) end,
        function() tolua.cast(any(), "CCMenuItemSprite"):setNormalImage(any()) end,
        function() tolua.cast(any(), "CCLayerMultiplex"):addLayer(tolua.cast(any(), "CCLayer")) end,
        function() tolua.cast(any(), "CCLayerMultiplex"):switchToAndReleaseMe(draw(2) - 1) end,
        function() tolua.cast(any(), "CCProgressTimer"):setSprite(tolua.cast(any(), "CCSprite")) end,
        function() any():removeAllChildrenWithCleanup(true) end,
        function()
            tolua.cast(any(), "CCControlButton"):setTitleLabelForState(tolua.cast(any(), "CCNode"), draw(2) - 1)
        end,
        function()
            tolua.cast(any(), "CCControlButton"):setBackgroundSpriteForState(tolua.cast(any(), "CCScale9Sprite"),
                                                                          draw(2) - 1)
        end,
        function() table.remove(pool, draw(#pool)) end,     -- the script lets a handle go
        function() bindtest.drain() end,
        function() collectgarbage("step", draw(8)) end,
        function() collectgarbage("collect") end,
        function() bindtest.frame() end,
    }
    for step = 1, steps do
        local op = draw(#OPS)
        pcall(OPS[op])    -- refusals (a wrong class, a child that has a parent) are part of the draw
        local wrong = bindtest.keptRule()
        if wrong ~= 0 then
            error(string.format("seed %d, step %d (operation %d): %d handles decided otherwise from scratch",
                                seed, step, op, wrong), 0)
        end
    end
    for _, o in ipairs(retained) do o:release() end
end

test("the per-change decisions of kept handles equal a decision from scratch over random scenes", function()
    bindtest.window(480, 320)
    batchTexture()
    for seed = 1, 40 do
        randomScene(seed * 7919, 250)
    end
    bindtest.runScene(CCScene:create())
    bindtest.frame()
end)

-- Deep holders and holders that share holders. The decision walks any
-- depth (a chain of 100,000 holders would end the C stack of a walk that
-- recursed per holder) and reads each holder once however many paths lead
-- to it (the ladders below have 2^levels paths to their top).

local function firstChild(node)
    local children = node:getChildren()
    if children and children:count() > 0 then
        return tolua.cast(children:objectAtIndex(0), "CCNode")
    end
end

local function userObject(node)
    local o = node:getUserObject()
    return o and tolua.cast(o, "CCNode")
end

local LINKS = {
    parent = {
        link = function(above, below) above:addChild(below) end,
        next = firstChild,
        cut = function(above, below) above:removeChild(below, false) end,
    },
    user = {
        link = function(above, below) above:setUserObject(below) end,
        next = userObject,
        cut = function(above) above:setUserObject(nil) end,
    },
}

-- A chain of `length` nodes below top, each the only child (or the user
-- object) of the one above, built from the bottom up; returns the bottom.
local function chainBelow(top, length, links)
    local bottom = CCNode:create()
    local below = bottom
    for _ = 2, length - 1 do
        local above = CCNode:create()
        links.link(above, below)
        below = above
    end
    links.link(top, below)
    return bottom
end

-- Takes a chain apart from the top down, each node kept until the link
-- below it is cut: no node goes with a deep chain still below it.
local function unchain(top, links)
    local node = top
    node:retain()
    while node do
        local below = links.next(node)
        if below then
            below:retain()
            links.cut(node, below)
        end
        node:release()
        node = below
    end
end

local function collect()
    for _ = 1, 3 do collectgarbage("collect") end
end

-- A node the script owns (the call form).
local function owned()
    local node = CCScale9Sprite()
    node:init()
    return node
end

test("a handle with fields below 100,000 holders is kept exactly while the top is the game's", function()
    -- A chain of parents is a node tree: as deep as a tree may be.
    local DEPTHS = {parent = bindtest.treeDepthLimit(), user = 100000}
    for name, links in pairs(LINKS) do
        local DEPTH = DEPTHS[name]
        local top = owned()
        local weak = setmetatable({}, {__mode = "v"})
        do
            local bottom = chainBelow(top, DEPTH, links)
            bottom.hp = 7
            weak.bottom = bottom
        end
        top:retain()                                    -- a hold of the game's
        bindtest.frame()
        bindtest.frame()
        collect()
        eq(0, bindtest.keptRule(), name .. ": handles decided otherwise from scratch")
        eq(7, weak.bottom and weak.bottom.hp, name .. ": the bottom's field while the top is held")
        top:release()                                   -- only its own handle holds it now
        collect()
        eq(0, bindtest.keptRule(), name .. ": handles decided otherwise from scratch, the top let go")
        eq(nil, weak.bottom, name .. ": the bottom's handle once nothing of the game's holds it")
        local node = top
        for _ = 2, DEPTH do node = links.next(node) end
        eq(nil, node.hp, name .. ": a fresh handle of the bottom")
        eq(nil, links.next(node), name .. ": the bottom")
        unchain(top, links)
    end
end)

-- Level k: nodes A[k] and B[k] share their user object M[k], the parent of
-- A[k + 1] and B[k + 1]. All the script's own (the call form).
local function ladder(levels)
    local A, B, M = {}, {}, {}
    for k = 1, levels do
        A[k], B[k], M[k] = owned(), owned(), owned()
        A[k]:setUserObject(M[k])
        B[k]:setUserObject(M[k])
        if k > 1 then
            M[k - 1]:addChild(A[k])
            M[k - 1]:addChild(B[k])
        end
    end
    return A, B, M
end

test("holders that share holders are decided once each: a ladder of 40 levels", function()
    local LEVELS = 40
    local A, B, M = ladder(LEVELS)
    local weak = setmetatable({}, {__mode = "v"})
    A[LEVELS].hp = 3
    weak.bottom = A[LEVELS]
    bindtest.frame()
    collect()
    eq(0, bindtest.keptRule(), "nothing of the game's above")
    B[1]:retain()                                       -- the game's, at the top
    collect()
    eq(0, bindtest.keptRule(), "the top held")
    A[LEVELS] = nil
    collect()
    eq(3, weak.bottom and weak.bottom.hp, "the field below a held top")
    B[1]:release()
    M[LEVELS - 1]:retain()                              -- held just above
    collect()
    eq(0, bindtest.keptRule(), "held just above")
    eq(3, weak.bottom and weak.bottom.hp, "the field below a held parent")
    M[LEVELS - 1]:release()
    collect()
    eq(0, bindtest.keptRule(), "nothing held again")
    eq(nil, weak.bottom, "the handle once nothing of the game's holds it")
end)

-- Random graphs of deep chains (10,000 to 12,000 links of either kind),
-- ladders and user objects shared at random (cycles among them), changed a
-- step at a time. Every node is made with the call form and its handle kept
-- to the end, so no object goes in the middle (what the game holds comes
-- from retains and actions); at the end every link is cut before the
-- handles go.
local function deepGraph(seed, steps)
    local draw = generator(seed)
    local nodes, retained = {}, {}
    local chains = 0
    local function any()
        return nodes[draw(#nodes)]
    end
    local function add(node)
        nodes[#nodes + 1] = node
        return node
    end
    add(owned())
    local OPS = {
        function()                                      -- a deep chain below a node
            if chains >= 3 then return end
            chains = chains + 1
            local links = draw(2) == 1 and LINKS.parent or LINKS.user
            local below = add(owned())
            -- Chains of parents end at the tree's depth limit (an error).
            for _ = 2, 10000 + draw(2000) do
                local above = add(owned())
                links.link(above, below)
                below = above
            end
            pcall(links.link, any(), below)
        end,
        function()                                      -- a ladder below a node
            local above = any()
            for _ = 1, draw(20) do
                local a, b, m = add(owned()), add(owned()), add(owned())
                a:setUserObject(m)
                b:setUserObject(m)
                pcall(above.addChild, above, a)
                pcall(above.addChild, above, b)
                above = m
            end
        end,
        function() any():setUserObject(any()) end,
        function() local m = any() any():setUserObject(m) any():setUserObject(m) end,
        function() any():setUserObject(nil) end,
        function() any():addChild(any()) end,
        function() any():removeFromParentAndCleanup(false) end,
        function() any().field = draw(100) end,
        function() any().field = draw(100) end,
        function() tolua.setpeer(any(), nil) end,
        function() local o = any() o:retain() retained[#retained + 1] = o end,
        function()
            if #retained > 0 then table.remove(retained, draw(#retained)):release() end
        end,
        function() any():runAction(CCRepeatForever:create(CCRotateBy:create(1, 10))) end,
        function() any():stopAllActions() end,
        function() bindtest.drain() end,
        function() collectgarbage("step", draw(8)) end,
        function() collectgarbage("collect") end,
    }
    for step = 1, steps do
        local op = draw(#OPS)
        pcall(OPS[op])
        local wrong = bindtest.keptRule()
        if wrong ~= 0 then
            error(string.format("seed %d, step %d (operation %d): %d handles decided otherwise from scratch",
                                seed, step, op, wrong), 0)
        end
    end
    for _, o in ipairs(retained) do o:release() end
    for _, node in ipairs(nodes) do
        node:stopAllActions()
        node:setUserObject(nil)
        node:removeFromParentAndCleanup(false)
    end
end

test("the per-change decisions equal a decision from scratch over random deep and shared holders", function()
    for seed = 1, 12 do
        deepGraph(seed * 104729, 80)
        collect()
    end
end)
