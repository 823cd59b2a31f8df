-- Calls that make a node and put it below the receiver (a layer's tile
-- sprite, a menu item's image from a frame, a background sprite's batch node
-- and pieces): where the node would pass the depth limit each raises the
-- depth error and leaves the receiver as it was; one level higher the same
-- call goes through. Grid effects whose grid the engine refuses run as
-- nothing. TMP is a fresh folder.

bindtest.gl()

local LIMIT = bindtest.treeDepthLimit()

-- `node` hung below a chain of plain nodes so that it is the `place`th node
-- from the top (the top is the first). Returns the top.
local function hangAt(place, node)
    local top = CCNode:create()
    local last = top
    for _ = 2, place - 1 do
        local n = CCNode:create()
        last:addChild(n)
        last = n
    end
    last:addChild(node)
    return top
end

local function depthError(name, fn, ...)
    local err = tostring(expect_error("depth limit of " .. LIMIT .. " nodes", fn, ...))
    assert(err:find("'" .. name .. "'", 1, true), err)
end

-- A 2 x 2 opaque white PNG.
local WHITE_PNG = "\137\80\78\71\13\10\26\10\0\0\0\13\73\72\68\82\0\0\0\2\0\0\0\2\8\2\0\0\0\253\212\154\115" ..
    "\0\0\0\14\73\68\65\84\120\156\99\248\15\6\12\16\10\0\83\186\11\245\152\172\32\103\0\0\0\0\73\69\78\68" ..
    "\174\66\96\130"
local function whiteFile(name)
    local path = TMP .. "/" .. name
    local f = assert(io.open(path, "wb"))
    f:write(WHITE_PNG)
    f:close()
    return path
end

test("a tile layer at the limit gives no tile sprite and keeps none", function()
    local png = whiteFile("tiles.png")
    -- A 3 x 2 layer of 2 x 2 tiles, every cell GID 1 (six little-endian
    -- 1s, in base64).
    local xml = '<?xml version="1.0"?><map version="1.0" orientation="orthogonal" width="3" height="2" '
        .. 'tilewidth="2" tileheight="2"><tileset name="ts" firstgid="1" tilewidth="2" tileheight="2">'
        .. '<image source="tiles.png"/></tileset><layer name="a" width="3" height="2">'
        .. '<data encoding="base64">AQAAAAEAAAABAAAAAQAAAAEAAAABAAAA</data></layer></map>'
    assert(png)
    -- The layer as the last node a path may hold (refused), and one higher.
    for _, place in ipairs({LIMIT, LIMIT - 1}) do
        local map = assert(CCTMXTiledMap:createWithXML(xml, TMP))
        local layer = map:layerNamed("a")
        local top = hangAt(place - 1, map)
        for _ = 1, 2 do
            for x = 0, 2 do
                for y = 0, 1 do
                    if place == LIMIT then
                        depthError("tileAt", layer.tileAt, layer, ccp(x, y))
                    else
                        eq(layer, layer:tileAt(ccp(x, y)):getParent())
                    end
                end
            end
        end
        local sprites = place == LIMIT and 0 or 6
        eq(sprites, layer:getChildrenCount(), place)
        eq(sprites, layer:getDescendants():count(), place)
        -- An empty cell gives nil at any depth.
        layer:removeTileAt(ccp(0, 0))
        eq(nil, layer:tileAt(ccp(0, 0)))
        for x = 0, 2 do
            for y = 0, 1 do layer:removeTileAt(ccp(x, y)) end
        end
        eq(0, layer:getTextureAtlas():getTotalQuads(), place)
        eq(0, layer:getDescendants():count(), place)
        top:removeAllChildrenWithCleanup(true)
    end
end)

test("a menu item image refuses an image from a frame too deep for its tree", function()
    local tex = assert(CCTextureCache:sharedTextureCache():addImage(whiteFile("item.png")))
    local frame = CCSpriteFrame:createWithTexture(tex, CCRectMake(0, 0, 2, 2))
    local rows = {
        {"setNormalSpriteFrame", "getNormalImage"},
        {"setSelectedSpriteFrame", "getSelectedImage"},
        {"setDisabledSpriteFrame", "getDisabledImage"},
    }
    for _, row in ipairs(rows) do
        local set, get = row[1], row[2]
        for _, place in ipairs({LIMIT, LIMIT - 1}) do
            local item = CCMenuItemImage:create()
            local top = hangAt(place, item)
            if place == LIMIT then
                depthError(set, item[set], item, frame)
                eq(nil, item[get](item), set)
                eq(0, item:getChildrenCount(), set)
            else
                item[set](item, frame)
                eq(item, item[get](item):getParent(), set)
            end
            -- No frame: nothing to place, no error at any depth.
            item[set](item, nil)
            top:removeAllChildrenWithCleanup(true)
        end
    end
end)

test("a background sprite refuses a frame or file whose pieces would pass the limit", function()
    local path = whiteFile("nine.png")
    local tex = assert(CCTextureCache:sharedTextureCache():addImage(path))
    local frame = CCSpriteFrame:createWithTexture(tex, CCRectMake(0, 0, 2, 2))
    CCSpriteFrameCache:sharedSpriteFrameCache():addSpriteFrame(frame, "nine-frame")
    local rect, none = CCRectMake(0, 0, 2, 2), CCRectMake(0, 0, 0, 0)
    local rows = {
        {"setSpriteFrame", function(s) s:setSpriteFrame(frame) end},
        {"initWithSpriteFrame", function(s) return s:initWithSpriteFrame(frame) end},
        {"initWithSpriteFrame", function(s) return s:initWithSpriteFrame(frame, none) end},
        {"initWithSpriteFrameName", function(s) return s:initWithSpriteFrameName("nine-frame") end},
        {"initWithSpriteFrameName", function(s) return s:initWithSpriteFrameName("nine-frame", none) end},
        {"initWithFile", function(s) return s:initWithFile(path) end},
        {"initWithFile", function(s) return s:initWithFile(path, rect) end},
        {"initWithFile", function(s) return s:initWithFile(path, rect, none) end},
        {"initWithFile", function(s) return s:initWithFile(none, path) end},
    }
    for _, row in ipairs(rows) do
        -- The sprite one level above the last a path may hold: the batch
        -- node fits, its pieces would not. One level higher, both fit.
        for _, place in ipairs({LIMIT - 1, LIMIT - 2}) do
            local sprite = CCScale9Sprite:create()
            local top = hangAt(place, sprite)
            if place == LIMIT - 1 then
                depthError(row[1], row[2], sprite)
                eq(0, sprite:getChildrenCount(), row[1])
            else
                row[2](sprite)
                eq(1, sprite:getChildrenCount(), row[1])
                local batch = tolua.cast(sprite:getChildren():objectAtIndex(0), "CCNode")
                assert(batch:getChildrenCount() > 0, row[1] .. ": the pieces are drawn")
            end
            top:removeAllChildrenWithCleanup(true)
        end
    end
end)

-- A bitmap font of two 8 x 16 glyphs, "a" and "b", in TMP/name.fnt.
local function bitmapFont(name)
    local function put(file, bytes)
        local f = assert(io.open(TMP .. "/" .. file, "wb"))
        f:write(bytes)
        f:close()
        return TMP .. "/" .. file
    end
    local function u16(v) return string.char(v % 256, math.floor(v / 256) % 256) end
    put(name .. ".tga", string.char(0, 0, 2, 0, 0, 0, 0, 0) .. u16(0) .. u16(0) .. u16(16) .. u16(16)
        .. string.char(32, 0x28) .. string.rep(string.char(255, 255, 255, 255), 16 * 16))
    return put(name .. ".fnt", table.concat({
        'info face="T" size=16 padding=0,0,0,0',
        "common lineHeight=16 base=16 scaleW=16 scaleH=16 pages=1",
        'page id=0 file="' .. name .. '.tga"',
        "chars count=2",
        "char id=97 x=0 y=0 width=8 height=16 xoffset=0 yoffset=0 xadvance=8",
        "char id=98 x=8 y=0 width=8 height=16 xoffset=0 yoffset=0 xadvance=8",
    }, "\n"))
end

test("a bitmap-font label at the limit refuses a text it has no room to show", function()
    local fnt = bitmapFont("glyphs")
    local rows = {
        {"setString", function(l, t) l:setString(t) end},
        {"setString", function(l, t) l:setString(t, true) end},
        {"setCString", function(l, t) l:setCString(t) end},
    }
    for _, row in ipairs(rows) do
        for _, place in ipairs({LIMIT, LIMIT - 1}) do
            local label = assert(CCLabelBMFont:create("", fnt))
            local top = hangAt(place, label)
            -- No letters to place: no error at any depth.
            row[2](label, "")
            row[2](label, "\n")
            if place == LIMIT then
                depthError(row[1], row[2], label, "ab")
                eq(0, label:getChildrenCount(), row[1])
            else
                row[2](label, "ab")
                eq(2, label:getChildrenCount(), row[1])
            end
            top:removeAllChildrenWithCleanup(true)
        end
    end
end)

-- The calls that lay a label's letters out again (a width, an alignment, a
-- scale, an anchor, a font; a menu item's text on such a label): at the
-- limit, with the letters gone, each raises the depth error and makes none;
-- one level higher it makes them.
test("a bitmap-font label's layout calls at the limit raise when its letters cannot be made", function()
    local fnt = bitmapFont("glyphs")
    local other = bitmapFont("others")
    local rows = {
        {"setWidth", function(l) l:setWidth(100) end},
        {"setAlignment", function(l) l:setAlignment(kCCTextAlignmentCenter) end},
        {"setLineBreakWithoutSpace", function(l) l:setLineBreakWithoutSpace(true) end},
        {"setScale", function(l) l:setScale(2) end},
        {"setScaleX", function(l) l:setScaleX(2) end},
        {"setScaleY", function(l) l:setScaleY(2) end},
        {"setAnchorPoint", function(l) l:setAnchorPoint(CCPoint(0.25, 0.25)) end},
        {"updateString", function(l) l:updateString(false) end},
        {"setFntFile", function(l) l:setFntFile(other) end},
        -- Through a menu item that shows the label.
        {"setString", function(l) tolua.cast(l:getParent(), "CCMenuItemLabel"):setString("ba") end, true},
    }
    for _, row in ipairs(rows) do
        local name, call, inItem = row[1], row[2], row[3]
        for _, place in ipairs({LIMIT, LIMIT - 1}) do
            local label = assert(CCLabelBMFont:create("ab", fnt))
            -- (The item lays the label out again as it takes it.)
            local item = inItem and CCMenuItemLabel:create(label)
            label:removeAllChildrenWithCleanup(true)
            local top = item and hangAt(place - 1, item) or hangAt(place, label)
            eq(0, label:getChildrenCount(), name)
            if place == LIMIT then
                depthError(name, call, label)
                eq(0, label:getChildrenCount(), name)
            else
                call(label)
                eq(2, label:getChildrenCount(), name)
            end
            -- A call that lays out nothing passes at any depth.
            if not inItem then
                label:setString("")
                call(label)
            end
            top:removeAllChildrenWithCleanup(true)
        end
    end
end)

test("grid effects whose grid is refused run without deforming anything", function()
    local tex = assert(CCTextureCache:sharedTextureCache():addImage(whiteFile("grid.png")))
    local huge = ccg(100000, 100000)
    local c = ccp(1, 1)
    local rows = {
        {"CCFadeOutDownTiles", function() return CCFadeOutDownTiles:create(huge, 0.05) end},
        {"CCFadeOutTRTiles", function() return CCFadeOutTRTiles:create(huge, 0.05) end},
        {"CCShakyTiles3D", function() return CCShakyTiles3D:create(2, true, huge, 0.05) end},
        {"CCShatteredTiles3D", function() return CCShatteredTiles3D:create(2, true, huge, 0.05) end},
        {"CCShuffleTiles", function() return CCShuffleTiles:create(2, huge, 0.05) end},
        {"CCTurnOffTiles", function() return CCTurnOffTiles:create(2, huge, 0.05) end},
        {"CCWavesTiles3D", function() return CCWavesTiles3D:create(2, 5, huge, 0.05) end},
        {"CCJumpTiles3D", function() return CCJumpTiles3D:create(2, 5, huge, 0.05) end},
        {"CCSplitRows", function() return CCSplitRows:create(100000, 0.05) end},
        {"CCSplitCols", function() return CCSplitCols:create(100000, 0.05) end},
        {"CCWaves3D", function() return CCWaves3D:create(2, 5, huge, 0.05) end},
        {"CCWaves", function() return CCWaves:create(2, 5, true, true, huge, 0.05) end},
        {"CCTwirl", function() return CCTwirl:create(c, 2, 1, huge, 0.05) end},
        {"CCLens3D", function() return CCLens3D:create(c, 5, huge, 0.05) end},
        {"CCRipple3D", function() return CCRipple3D:create(c, 5, 2, 5, huge, 0.05) end},
        {"CCShaky3D", function() return CCShaky3D:create(2, true, huge, 0.05) end},
        {"CCLiquid", function() return CCLiquid:create(2, 5, huge, 0.05) end},
        {"CCPageTurn3D", function() return CCPageTurn3D:create(huge, 0.05) end},
    }
    local scene = bindtest.scene()
    bindtest.runScene(scene)
    for _, row in ipairs(rows) do
        local sprite = CCSprite:createWithTexture(tex)
        scene:addChild(sprite)
        local effect = assert(row[2](), row[1])
        sprite:runAction(effect)
        -- Frames until the effect has run its time (a walk of the size it
        -- was given would not end).
        for _ = 1, 6 do bindtest.frame() end
        eq(nil, sprite:getGrid(), row[1] .. ": no grid for the refused size")
        sprite:removeFromParentAndCleanup(true)
    end
end)
