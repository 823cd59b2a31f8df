-- Calls that put a node the script gave (or one it let grow meanwhile) into
-- a tree: past the depth limit each raises the depth error and leaves things
-- as they were; within it the same call goes through.

bindtest.gl()

local LIMIT = bindtest.treeDepthLimit()

-- A chain of `count` nodes, each the only child of the one above, with
-- `bottom` (when given) as its last node. Returns top and bottom.
local function chain(count, bottom)
    local top = bottom and count == 1 and bottom or CCNode:create()
    local last = top
    for i = 2, count do
        local n = (i == count and bottom) or CCNode:create()
        last:addChild(n)
        last = n
    end
    return top, last
end

-- The length of the path down the first children below node, and its last
-- node (the nodes here hold at most one child each: the subtree's height).
local function pathHeight(node)
    local h = 0
    while node:getChildrenCount() > 0 do
        node = tolua.cast(node:getChildren():objectAtIndex(0), "CCNode")
        h = h + 1
    end
    return h, node
end

local function depthError(name, fn, ...)
    local err = tostring(expect_error("depth limit of " .. LIMIT .. " nodes", fn, ...))
    assert(err:find("'" .. name .. "'", 1, true), err)
end

test("a toggle refuses to show a sub-item that grew too deep while not shown", function()
    local rows = {
        {"setSelectedIndex", function(t) t:setSelectedIndex(1) end},
        {"activate", function(t) t:activate() end},
        {"activate", function(t) CCMenuItem.activate(t) end},
    }
    for _, row in ipairs(rows) do
        local shown = CCMenuItemFont:create("a")
        local toggle = CCMenuItemToggle:create(shown)
        local other = CCMenuItemFont:create("b")
        toggle:addSubItem(other)
        -- The toggle placed so that the deepest node below its shown item
        -- is the last node a path may hold.
        local top, bottom = chain(LIMIT - 1 - pathHeight(toggle))
        bottom:addChild(toggle)
        eq(toggle, shown:getParent())
        -- The other item grows one level while no tree holds it.
        local _, otherBottom = pathHeight(other)
        local grown = CCNode:create()
        otherBottom:addChild(grown)
        depthError(row[1], row[2], toggle)
        eq(0, toggle:getSelectedIndex(), row[1] .. ": the selection stays")
        eq(toggle, shown:getParent(), row[1] .. ": the shown item stays")
        eq(nil, other:getParent(), row[1])
        -- Within the limit again, the same call shows the other item.
        otherBottom:removeChild(grown, true)
        row[2](toggle)
        eq(1, toggle:getSelectedIndex(), row[1])
        eq(toggle, other:getParent(), row[1])
        eq(nil, shown:getParent(), row[1])
    end
end)

test("a button and its background refuse parts too deep for their tree", function()
    local label = function() return CCLabelTTF:create("t", "Arial", 10) end
    local rows = {
        {"setTitleLabelForState", label, function(b, p) return b:setTitleLabelForState(p, 1) end},
        {"setBackgroundSpriteForState", CCScale9Sprite.create,
            function(b, p) return b:setBackgroundSpriteForState(p, 1) end},
        {"initWithLabelAndBackgroundSprite", label,
            function(b, p) return b:initWithLabelAndBackgroundSprite(p, CCScale9Sprite:create()) end},
        {"initWithBackgroundSprite", CCScale9Sprite.create,
            function(b, p) return b:initWithBackgroundSprite(p) end},
        {"create", label,
            function(_, p) return CCControlButton:create(p, CCScale9Sprite:create()) end},
        {"create", CCScale9Sprite.create, function(_, p) return CCControlButton:create(p) end},
    }
    for _, row in ipairs(rows) do
        local name, make, call = row[1], row[2], row[3]
        -- Below the button (at depth 0), the part's chain passes the limit
        -- by one; one node shorter, it fits.
        for _, length in ipairs({LIMIT - 1, LIMIT - 2}) do
            local button = CCControlButton:create("OK", "Helvetica", 12)
            local part = make(CCScale9Sprite)
            part:addChild((chain(length)))
            if length == LIMIT - 1 then
                depthError(name, call, button, part)
                eq(nil, part:getParent(), name)
            else
                local made = call(button, part)
                local owner = type(made) == "userdata" and made or button
                eq(owner, part:getParent(), name)
            end
        end
    end
end)

-- A 2 x 2 opaque white PNG.
local WHITE_PNG = "\137\80\78\71\13\10\26\10\0\0\0\13\73\72\68\82\0\0\0\2\0\0\0\2\8\2\0\0\0\253\212\154\115" ..
    "\0\0\0\14\73\68\65\84\120\156\99\248\15\6\12\16\10\0\83\186\11\245\152\172\32\103\0\0\0\0\73\69\78\68" ..
    "\174\66\96\130"

test("a background sprite refuses a batch node it cannot hold within the limit", function()
    local path = TMP .. "/depth_white.png"
    local f = assert(io.open(path, "wb"))
    f:write(WHITE_PNG)
    f:close()
    local tex = assert(CCTextureCache:sharedTextureCache():addImage(path))
    local rect, none = CCRectMake(0, 0, 2, 2), CCRectMake(0, 0, 0, 0)
    local rows = {
        {"initWithBatchNode", function(s, b) return s:initWithBatchNode(b, rect, none) end},
        {"initWithBatchNode", function(s, b) return s:initWithBatchNode(b, rect, false, none) end},
        {"updateWithBatchNode", function(s, b) return s:updateWithBatchNode(b, rect, false, none) end},
    }
    for _, row in ipairs(rows) do
        -- The sprite one level above the last a path may hold: its batch
        -- node fits, the pieces it draws would not. One level higher, both fit.
        for _, length in ipairs({LIMIT - 1, LIMIT - 2}) do
            local sprite = CCScale9Sprite:create()
            local top = chain(length, sprite)
            local batch = CCSpriteBatchNode:createWithTexture(tex)
            if length == LIMIT - 1 then
                depthError(row[1], row[2], sprite, batch)
                eq(nil, batch:getParent(), row[1])
            else
                assert(row[2](sprite, batch), row[1])
                eq(sprite, batch:getParent(), row[1])
                assert(batch:getChildrenCount() > 0, row[1] .. ": the pieces are drawn")
            end
        end
    end
end)

test("a layer multiplex refuses layers too deep to show", function()
    local function deepLayer(extra)
        local layer = CCLayer:create()
        layer:addChild((chain(LIMIT - 1 - extra)))
        return layer
    end
    -- Made or given a layer that already holds LIMIT nodes on a path.
    for _, row in ipairs({
        {"create", function(l) return CCLayerMultiplex:create(l) end},
        {"createWithLayer", function(l) return CCLayerMultiplex:createWithLayer(l) end},
        {"addLayer", function(l) CCLayerMultiplex:create(CCLayer:create()):addLayer(l) end},
    }) do
        local deep = deepLayer(0)
        depthError(row[1], row[2], deep)
        eq(nil, deep:getParent(), row[1])
        -- One level less fits.
        row[2](deepLayer(1))
    end
    -- Shown later, after growing while it was not shown.
    for _, name in ipairs({"switchTo", "switchToAndReleaseMe"}) do
        local first, second = CCLayer:create(), CCLayer:create()
        local multiplex = CCLayerMultiplex:create(first)
        multiplex:addLayer(second)
        local top, bottom = chain(LIMIT - 2)
        bottom:addChild(multiplex)          -- the first layer is the last level
        local grown = CCNode:create()
        second:addChild(grown)              -- one level more than the first
        depthError(name, multiplex[name], multiplex, 1)
        eq(multiplex, first:getParent(), name .. ": the first layer stays")
        eq(nil, second:getParent(), name)
        second:removeChild(grown, true)
        multiplex[name](multiplex, 1)
        eq(multiplex, second:getParent(), name)
        eq(nil, first:getParent(), name)
    end
end)
