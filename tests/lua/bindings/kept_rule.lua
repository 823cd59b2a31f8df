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
