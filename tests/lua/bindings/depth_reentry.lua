-- Calls that check the depth of the tree first and then run a script (an
-- exit handler of what they replace) before they add the new part: a handler
-- that makes the part, or the receiver's place, deeper meanwhile leaves the
-- receiver with a part it draws, or with the part it had, never with a part it
-- holds outside the tree; a toggle or a multiplex shows what it showed.

bindtest.gl()

local LIMIT = bindtest.treeDepthLimit()

local here = debug.getinfo(1, "S").source:match("^@(.*/)") or ""
local stage = dofile(here .. "../shared/stage.lua")

-- A node with a chain of `levels` nodes below it; returns it (retained: the
-- caller releases it) and the lowest.
local function tall(levels)
    local top = CCNode:create()
    top:retain()
    local last = top
    for _ = 1, levels do
        local n = CCNode:create()
        last:addChild(n)
        last = n
    end
    return top, last
end

-- A handler that runs `fn` once, when the node leaves the running tree.
local function onExit(node, fn)
    local done = false
    node:registerScriptHandler(function(event)
        if event.name == "exit" and not done then
            done = true
            fn()
        end
    end)
end

-- Depth of a node: holders above it.
local function depthOf(node)
    local d = 0
    local p = node:getParent()
    while p do
        d = d + 1
        p = p:getParent()
    end
    return d
end

test("a scroll view's new container grown too deep by the old one's exit handler", function()
    local _, holder = stage()
    local view = CCScrollView:create(CCSize(100, 100))
    holder:addChild(view)
    local old = view:getContainer()
    -- Room below the view for exactly the new container's height.
    local new, lowest = tall(LIMIT - 2 - depthOf(view))
    onExit(old, function() lowest:addChild(CCNode:create()) end)
    bindtest.drain()
    view:setContainer(new)
    -- The view keeps its old container, in place.
    eq(old, view:getContainer())
    eq(view, old:getParent())
    eq(1, view:getChildrenCount())
    eq(nil, new:getParent())
    holder:removeAllChildrenWithCleanup(true)
    new:release()
    bindtest.drain()
end)

test("a button's new title grown too deep by the old title's exit handler", function()
    local _, holder = stage()
    local button = CCControlButton:create("a", "", 12)
    holder:addChild(button)
    local old = button:getTitleLabelForState(CCControlStateNormal)
    local new, lowest = tall(LIMIT - 2 - depthOf(button))
    onExit(old, function() lowest:addChild(CCNode:create()) end)
    bindtest.drain()
    button:setTitleLabelForState(new, CCControlStateNormal)
    -- The state is left without a title: the refused one is neither shown
    -- nor held for it.
    eq(nil, new:getParent())
    local kept = button:getTitleLabelForState(CCControlStateNormal)
    eq(true, kept == nil or kept:getParent() == button)
    eq(true, kept ~= new)
    holder:removeAllChildrenWithCleanup(true)
    new:release()
    bindtest.drain()
end)

test("a nine-slice sprite moved deeper by an exit handler while it rebuilds", function()
    local _, holder = stage()
    local rt = CCRenderTexture:create(16, 16)
    rt:retain()
    local tex = rt:getSprite():getTexture()
    local s9 = CCScale9Sprite:create()
    holder:addChild(s9)
    -- A node of the script's below the sprite, whose exit handler moves the
    -- sprite where its batch node fits and its pieces do not.
    local mine = CCNode:create()
    s9:addChild(mine)
    -- The lowest node at depth LIMIT - 3: the sprite goes one below it.
    local top, lowest = tall(LIMIT - 5)
    holder:addChild(top)
    top:release()
    onExit(mine, function()
        s9:retain()
        s9:removeFromParentAndCleanup(false)
        lowest:addChild(s9)
        s9:release()
    end)
    bindtest.drain()
    local batch = CCSpriteBatchNode:createWithTexture(tex, 9)
    local built = s9:updateWithBatchNode(batch, CCRect(0, 0, 16, 16), false, CCRect(0, 0, 0, 0))
    eq(lowest, s9:getParent())
    -- Built only when the batch node and its pieces are below the sprite;
    -- else the sprite keeps neither (the batch node is the script's alone).
    if built then
        eq(s9, batch:getParent())
    else
        eq(nil, batch:getParent())
        eq(0, batch:getChildrenCount())
        eq(0, s9:getChildrenCount())
    end
    eq(false, built)
    holder:removeAllChildrenWithCleanup(true)
    bindtest.drain()
    rt:release()
end)

test("a toggle's new sub-item grown too deep by the old one's exit handler", function()
    local _, holder = stage()
    local old = CCMenuItemImage:create()
    local new = CCMenuItemImage:create()
    local toggle = CCMenuItemToggle:create(old)
    toggle:addSubItem(new)
    local menu = CCMenu:create()
    menu:addChild(toggle)
    holder:addChild(menu)
    local lowest = new
    for _ = 1, LIMIT - 2 - depthOf(toggle) do
        local n = CCNode:create()
        lowest:addChild(n)
        lowest = n
    end
    onExit(old, function() lowest:addChild(CCNode:create()) end)
    bindtest.drain()
    toggle:setSelectedIndex(1)
    -- The toggle still shows the item it showed, selected.
    eq(0, toggle:getSelectedIndex())
    eq(toggle, old:getParent())
    eq(nil, new:getParent())
    eq(1, toggle:getChildrenCount())
    holder:removeAllChildrenWithCleanup(true)
    bindtest.drain()
end)

test("a multiplex's next layer grown too deep by the shown one's exit handler", function()
    for _, release in ipairs({false, true}) do
        local _, holder = stage()
        local old = CCLayer:create()
        local new = CCLayer:create()
        local multiplex = CCLayerMultiplex:create(old)
        multiplex:addLayer(new)
        holder:addChild(multiplex)
        local lowest = new
        for _ = 1, LIMIT - 2 - depthOf(multiplex) do
            local n = CCNode:create()
            lowest:addChild(n)
            lowest = n
        end
        onExit(old, function() lowest:addChild(CCNode:create()) end)
        bindtest.drain()
        if release then
            multiplex:switchToAndReleaseMe(1)
        else
            multiplex:switchTo(1)
        end
        -- The shown layer stays shown, and is not released.
        eq(multiplex, old:getParent(), tostring(release))
        eq(nil, new:getParent(), tostring(release))
        eq(1, multiplex:getChildrenCount(), tostring(release))
        holder:removeAllChildrenWithCleanup(true)
        bindtest.drain()
    end
end)
