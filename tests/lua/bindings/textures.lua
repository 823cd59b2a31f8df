-- Textures, atlases, the texture cache, sprites, batch nodes and frames from scripts.

bindtest.gl()


test("texture parameter records", function()
    local p = ccTexParams:new_local()
    eq(0, p.minFilter) eq(0, p.wrapT)
    p.wrapS = 33071.9
    eq(33071, p.wrapS)
end)

test("pixel formats", function()
    eq(0, CCTexture2D:defaultAlphaPixelFormat())
    CCTexture2D:setDefaultAlphaPixelFormat(3)
    eq(3, CCTexture2D:defaultAlphaPixelFormat())
    CCTexture2D:setDefaultAlphaPixelFormat(0)
    expect_error("error in function 'setDefaultAlphaPixelFormat'", CCTexture2D.setDefaultAlphaPixelFormat, CCTexture2D, 10)
end)

test("the texture cache answers nil for what it cannot load", function()
    local cache = CCTextureCache:sharedTextureCache()
    eq(nil, cache:addImage("no/such/file.png"))
    eq(nil, cache:textureForKey("never.png"))
    eq(nil, cache:addPVRImage("never.pvr"))
    cache:removeUnusedTextures()
    cache:dumpCachedTextureInfo()
    CCTextureCache:reloadAllTextures()
    CCTextureCache:purgeSharedTextureCache()
    expect_error("path != __null", cache.addImage, CCTextureCache:sharedTextureCache(), nil)
end)

test("sprites without texture, and their click settings", function()
    local s = CCSprite:create()
    eq(nil, s:getTexture())
    eq(false, s:isTouchEnabled())
    eq(20, s:getTouchSA())
    eq(10, s:getTouchPriority())
    s:setOpacity(300)
    eq(255, s:getOpacity())
    s.opacity = 255.9
    eq(255, s.opacity)
    s:setColor(ccc3(10, 20, 30))
    eq(10, s:getColor().r)
    s:registerScriptClickHandler(function() end)
    s:registerScriptClickHandler(function() end)
    s:unregisterScriptClickHandler()
    s:unregisterScriptClickHandler()
    eq(nil, CCSprite:create("no/such/file.png"))
    eq(nil, CCSprite:createWithSpriteFrame(nil))
    eq(nil, CCSprite:createWithSpriteFrameName("nothing"))
    expect_error("animationName", s.setDisplayFrameWithAnimationName, s, nil, 0)
    expect_error("frame", s.setDisplayFrameWithAnimationName, s, "none", 0)
    expect_error("m_pobBatchNode", s.updateTransform, s)
end)

test("sprite frames", function()
    local f = CCSpriteFrame:create("no/such/file.png", CCRectMake(1, 2, 3, 4))
    local r = f:getRect()
    r.origin.x = 99
    eq(1, f:getRect().origin.x, "getRect is a copy")
    f:setRect(CCRectMake(5, 6, 7, 8))
    eq(5, f:getRectInPixels().origin.x)
    local off = f:getOffset()
    f:setOffset(CCPointMake(3, 4))
    eq(3, off.x, "getOffset reads the frame's own point")
    f:setRotated(true)
    eq(true, f:isRotated())
    eq(5, f:getRect().origin.x)
    eq(nil, CCSpriteFrameCache:sharedSpriteFrameCache():spriteFrameByName("nothing"))
    CCSpriteFrameCache:sharedSpriteFrameCache():addSpriteFrame(f, "mine")
    eq(f, CCSpriteFrameCache:sharedSpriteFrameCache():spriteFrameByName("mine"))
    CCSpriteFrameCache:purgeSharedSpriteFrameCache()
end)

test("batch nodes need a texture", function()
    eq(nil, CCSpriteBatchNode:create("no/such/file.png"))
    eq(nil, CCSpriteBatchNode:createWithTexture(nil))
end)

test("an atlas never takes a script's record as its quad buffer", function()
    -- A 2 x 2 true-colour TGA written here.
    local path = TMP .. "/atlas.tga"
    local f = assert(io.open(path, "wb"))
    f:write(string.char(0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, 8))
    f:write(string.rep(string.char(255, 0, 0, 255), 4))
    f:close()
    local atlas = CCTextureAtlas:create(path, 4)
    assert(atlas ~= nil, "the atlas loads its texture")
    expect_error("quads from scripts cannot replace the atlas buffer", atlas.setQuads, atlas, ccV3F_C4B_T2F_Quad:new_local())
    eq(4, atlas:getCapacity())
end)

test("the quads of an atlas reach it while it keeps them where they are", function()
    local tex = CCRenderTexture:create(8, 8):getSprite():getTexture()
    -- Each row ends the handles in another way.
    local ROWS = {
        {"the atlas goes", function(atlas) atlas:release() end},
        {"the atlas grows", function(atlas) atlas:resizeCapacity(64) end},
        {"the atlas shrinks", function(atlas) atlas:resizeCapacity(1) end},
    }
    for _, row in ipairs(ROWS) do
        local atlas = CCTextureAtlas:createWithTexture(tex, 4)
        atlas:retain()
        bindtest.drain()
        local quads = atlas:getQuads()
        eq(quads, atlas:getQuads(), row[1] .. ": the same handle")
        local corner = quads.tl
        local vertex = corner.vertices
        -- Writes through the handles reach the atlas, and its updates reach them.
        vertex.x = 7
        local copy = ccV3F_C4B_T2F_Quad:new_local()
        copy.tl = quads.tl
        eq(7, copy.tl.vertices.x, row[1])
        copy.tl.vertices.y = 5
        atlas:updateQuad(copy, 0)
        eq(5, vertex.y, row[1])
        eq(5, atlas:getQuads().tl.vertices.y, row[1])
        row[2](atlas)
        -- The old handles, and those of the records inside them, are stale.
        expect_error("invalid 'self'", function() return quads.tl end)
        expect_error("invalid 'self'", function() quads.bl = copy.bl end)
        expect_error("invalid 'self'", function() return corner.vertices end)
        expect_error("invalid 'self'", function() return vertex.x end)
        expect_error("invalid 'self'", function() vertex.x = 1 end)
        if row[1] ~= "the atlas goes" then
            -- The quads at their new place reach the atlas again.
            local moved = atlas:getQuads()
            eq(5, moved.tl.vertices.y, row[1])
            moved.tl.vertices.y = 9
            eq(9, atlas:getQuads().tl.vertices.y, row[1])
            atlas:release()
        end
        bindtest.drain()
        collectgarbage("collect")
    end
end)

-- The atlas of a node that keeps indices into it (a sprite batch node, a
-- particle batch node, an atlas node) changes its count and capacity of
-- quads through that node only: a script that shrank or emptied it left
-- sprites with quads past its end (the next frame stopped on the atlas's
-- index check). A new atlas given to the node takes the room the node needs.
test("an atlas a node draws from is changed through the node only", function()
    local scene = bindtest.scene()
    bindtest.runScene(scene)
    local tex = CCRenderTexture:create(8, 8):getSprite():getTexture()
    local batch = CCSpriteBatchNode:createWithTexture(tex, 4)
    scene:addChild(batch)
    for _ = 1, 5 do batch:addChild(CCSprite:createWithTexture(tex)) end
    local other = CCSpriteBatchNode:createWithTexture(tex, 4)
    other:addChild(CCSprite:createWithTexture(tex))
    local owned = {batch:getTextureAtlas(), other:getTextureAtlas()}
    local quad = ccV3F_C4B_T2F_Quad:new_local()
    local CHANGES = {
        {"resizeCapacity", function(a) a:resizeCapacity(1) end},
        {"removeAllQuads", function(a) a:removeAllQuads() end},
        {"removeQuadAtIndex", function(a) a:removeQuadAtIndex(0) end},
        {"insertQuad", function(a) a:insertQuad(quad, 0) end},
        {"insertQuadFromIndex", function(a) a:insertQuadFromIndex(1, 0) end},
        {"increaseTotalQuadsWith", function(a) a:increaseTotalQuadsWith(1) end},
        {"moveQuadsFromIndex", function(a) a:moveQuadsFromIndex(1, 0) end},
        {"moveQuadsFromIndex with an amount", function(a) a:moveQuadsFromIndex(1, 1, 0) end},
    }
    for i, atlas in ipairs(owned) do
        local total, capacity = atlas:getTotalQuads(), atlas:getCapacity()
        for _, change in ipairs(CHANGES) do
            expect_error("change its quads through the node", change[2], atlas)
            eq(total, atlas:getTotalQuads(), change[1] .. " on atlas " .. i)
            eq(capacity, atlas:getCapacity(), change[1] .. " on atlas " .. i)
        end
    end
    -- An atlas of a script's own is the script's to change.
    local free = CCTextureAtlas:createWithTexture(tex, 4)
    free:insertQuad(quad, 0)
    eq(true, free:resizeCapacity(1))
    eq(1, free:getTotalQuads())
    -- Another node's atlas is refused; a small new atlas grows to the sprites.
    expect_error("another node draws from this atlas", batch.setTextureAtlas, batch, owned[2])
    batch:setTextureAtlas(free)
    eq(5, free:getCapacity())
    eq(5, free:getTotalQuads())
    for i = 0, 4 do tolua.cast(batch:getDescendants():objectAtIndex(i), "CCSprite"):setPosition(i, i) end
    bindtest.frame()
    batch:addChild(CCSprite:createWithTexture(tex))
    bindtest.frame()
    eq(6, free:getTotalQuads())
    expect_error("change its quads through the node", free.resizeCapacity, free, 1)
    -- Atlas indices a script gives the batch keep each sprite on its own
    -- quad: a renumbering from 5 gave the first sprite the last one's index.
    local first = tolua.cast(batch:getDescendants():objectAtIndex(0), "CCSprite")
    for _, start in ipairs({5, 6, 255, 65535}) do
        expect_error("the indices would give a sprite another sprite's quad", batch.rebuildIndexInOrder, batch,
                     first, start)
    end
    eq(1, batch:rebuildIndexInOrder(first, 0))
    first:setPosition(1, 1)
    bindtest.frame()
    bindtest.runScene(bindtest.scene())
end)

-- An atlas a node lets go of (another atlas given to it, or the node's end) is
-- the script's to change again: the mark of a node drawing from it stayed,
-- and the atlas was refused for every change and for any other node.
test("an atlas a node gave back is the script's again", function()
    local tex = CCRenderTexture:create(8, 8):getSprite():getTexture()
    local quad = ccV3F_C4B_T2F_Quad:new_local()
    local function isFree(atlas, what)
        atlas:insertQuad(quad, 0)
        eq(true, atlas:resizeCapacity(atlas:getTotalQuads() + 1), what)
        atlas:removeAllQuads()
        eq(0, atlas:getTotalQuads(), what)
    end
    local batch = CCSpriteBatchNode:createWithTexture(tex, 2)
    batch:addChild(CCSprite:createWithTexture(tex))
    -- The script keeps both atlases past the nodes.
    local mine, another = CCTextureAtlas:createWithTexture(tex, 2), CCTextureAtlas:createWithTexture(tex, 2)
    mine:retain()
    another:retain()
    batch:setTextureAtlas(mine)
    expect_error("change its quads through the node", mine.resizeCapacity, mine, 4)
    batch:setTextureAtlas(another)
    isFree(mine, "an atlas the batch let go of")
    expect_error("change its quads through the node", another.resizeCapacity, another, 4)
    -- Given to another node, then that node's end.
    local second = CCSpriteBatchNode:createWithTexture(tex, 2)
    second:retain()
    second:setTextureAtlas(mine)
    expect_error("another node draws from this atlas", batch.setTextureAtlas, batch, mine)
    expect_error("change its quads through the node", mine.removeAllQuads, mine)
    second:release()
    second = nil
    collectgarbage("collect")
    bindtest.drain()
    isFree(mine, "the atlas of a batch node that ended")
    -- The atlas it draws from at its end, kept by the script.
    batch = nil
    collectgarbage("collect")
    bindtest.drain()
    isFree(another, "the atlas of a batch node that ended")
    mine:release()
    another:release()
end)
