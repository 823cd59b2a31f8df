-- Calls that check the depth of the tree first and then run a script (an
-- exit handler of what they replace) before they add the new part: a handler
-- that makes the part, or the receiver's place, deeper meanwhile leaves the
-- receiver with a part it draws, or with the part it had, never with a part it
-- holds outside the tree; a toggle or a multiplex shows what it showed.

bindtest.gl()

local LIMIT = bindtest.treeDepthLimit()

local here = debug.getinfo(1, "S").source:match("^@(.*/)") or ""
local stage = dofile(here .. "../shared/stage.lua")

-- A chain of `levels` new nodes below node; returns the lowest.
local function growBelow(node, levels)
    local last = node
    for _ = 1, levels do
        local n = CCNode:create()
        last:addChild(n)
        last = n
    end
    return last
end

-- A node with a chain of `levels` nodes below it; returns it (retained: the
-- caller releases it) and the lowest.
local function tall(levels)
    local top = CCNode:create()
    top:retain()
    return top, growBelow(top, levels)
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

-- The calls whose old part's exit handler grows the new part past the limit.
-- Each row's make(holder) puts a receiver below holder and returns the part
-- it shows (old), the part the call would put in its place (new, grown until
-- it fits with no room to spare: one more level passes the limit), whether
-- the test holds new (retained by tall), the call, and the check afterwards.
local grownPartCases = {
    {
        name = "a scroll view's new container",
        make = function(holder)
            local view = CCScrollView:create(CCSize(100, 100))
            holder:addChild(view)
            local new, lowest = tall(LIMIT - 2 - depthOf(view))
            local old = view:getContainer()
            return {
                old = old, new = new, lowest = lowest, held = true,
                call = function() view:setContainer(new) end,
                -- The view keeps its old container, in place.
                check = function()
                    eq(old, view:getContainer())
                    eq(view, old:getParent())
                    eq(1, view:getChildrenCount())
                    eq(nil, new:getParent())
                end,
            }
        end,
    },
    {
        name = "a button's new title",
        make = function(holder)
            local button = CCControlButton:create("a", "", 12)
            holder:addChild(button)
            local new, lowest = tall(LIMIT - 2 - depthOf(button))
            return {
                old = button:getTitleLabelForState(CCControlStateNormal),
                new = new, lowest = lowest, held = true,
                call = function() button:setTitleLabelForState(new, CCControlStateNormal) end,
                -- The state is left without a title: the refused one is
                -- neither shown nor held for it.
                check = function()
                    eq(nil, new:getParent())
                    local kept = button:getTitleLabelForState(CCControlStateNormal)
                    eq(true, kept == nil or kept:getParent() == button)
                    eq(true, kept ~= new)
                end,
            }
        end,
    },
    {
        name = "a toggle's new sub-item",
        make = function(holder)
            local old = CCMenuItemImage:create()
            local new = CCMenuItemImage:create()
            local toggle = CCMenuItemToggle:create(old)
            toggle:addSubItem(new)
            local menu = CCMenu:create()
            menu:addChild(toggle)
            holder:addChild(menu)
            return {
                old = old, new = new, lowest = growBelow(new, LIMIT - 2 - depthOf(toggle)),
                call = function() toggle:setSelectedIndex(1) end,
                -- The toggle still shows the item it showed, selected.
                check = function()
                    eq(0, toggle:getSelectedIndex())
                    eq(toggle, old:getParent())
                    eq(nil, new:getParent())
                    eq(1, toggle:getChildrenCount())
                end,
            }
        end,
    },
}
-- A multiplex's next layer, switched to with and without releasing the
-- shown one: the shown layer stays shown, and is not released.
for _, release in ipairs({false, true}) do
    grownPartCases[#grownPartCases + 1] = {
        name = "a multiplex's next layer (" .. (release and "switchToAndReleaseMe" or "switchTo") .. ")",
        make = function(holder)
            local old = CCLayer:create()
            local new = CCLayer:create()
            local multiplex = CCLayerMultiplex:create(old)
            multiplex:addLayer(new)
            holder:addChild(multiplex)
            return {
                old = old, new = new, lowest = growBelow(new, LIMIT - 2 - depthOf(multiplex)),
                call = function()
                    if release then
                        multiplex:switchToAndReleaseMe(1)
                    else
                        multiplex:switchTo(1)
                    end
                end,
                check = function()
                    eq(multiplex, old:getParent())
                    eq(nil, new:getParent())
                    eq(1, multiplex:getChildrenCount())
                end,
            }
        end,
    }
end

for _, c in ipairs(grownPartCases) do
    test(c.name .. " grown too deep by the old part's exit handler", function()
        local _, holder = stage()
        local r = c.make(holder)
        onExit(r.old, function() r.lowest:addChild(CCNode:create()) end)
        bindtest.drain()
        r.call()
        r.check()
        holder:removeAllChildrenWithCleanup(true)
        if r.held then
            r.new:release()
        end
        bindtest.drain()
    end)
end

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
