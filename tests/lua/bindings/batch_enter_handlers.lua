-- A sprite added to a running batch node runs its enter handler inside
-- addChild: what the handler does to the sprite (adds a node that is not a
-- sprite, a sprite of another texture, a sprite of the batch's texture,
-- removes it, removes and adds it back) is checked as any batched sprite's
-- change is, and the batch keeps one quad per sprite it draws.

bindtest.gl()

local here = debug.getinfo(1, "S").source:match("^@(.*/)") or ""
local stage = dofile(here .. "../shared/stage.lua")
local batchInvariant = dofile(here .. "../shared/batch_invariant.lua")

local function texture(size)
    local rt = CCRenderTexture:create(size, size)
    rt:retain()
    return rt:getSprite():getTexture(), rt
end

test("a batched sprite's enter handler changes the sprite", function()
    local tex, rt = texture(16)
    local other, otherRt = texture(8)
    -- name, what the handler does (returns the node it tried to add),
    -- whether the call raises, the sprite's children after, whether the
    -- sprite stays in the batch.
    local rows = {
        {"a plain node", function(s) local n = CCNode:create() s:addChild(n) return n end, true, 0, true},
        {"a sprite of another texture",
         function(s) local n = CCSprite:createWithTexture(other) s:addChild(n) return n end, true, 0, true},
        {"a sprite of the batch's texture",
         function(s) local n = CCSprite:createWithTexture(tex) s:addChild(n) return n end, false, 1, true},
        {"a sprite holding a plain node", function(s)
            local n = CCSprite:createWithTexture(tex)
            n:addChild(CCNode:create())
            s:addChild(n)
            return n
        end, true, 0, true},
        {"removal", function(s) s:removeFromParentAndCleanup(false) end, false, 0, false},
        {"removal and return", function(s, batch)
            s:retain()
            s:removeFromParentAndCleanup(false)
            batch:addChild(s)
            s:release()
        end, false, 0, true},
    }
    for _, row in ipairs(rows) do
        local _, holder = stage()
        local batch = CCSpriteBatchNode:createWithTexture(tex, 2)
        holder:addChild(batch)
        -- A sprite there already, so that the new one has a neighbour.
        batch:addChild(CCSprite:createWithTexture(tex))
        bindtest.drain()
        local sprite = CCSprite:createWithTexture(tex)
        local ran, ok, err, added = false, nil, nil, nil
        sprite:registerScriptHandler(function(event)
            if event.name == "enter" and not ran then
                ran = true
                ok, err = pcall(function() added = row[2](sprite, batch) end)
            end
        end)
        batch:addChild(sprite)
        eq(true, ran, row[1])
        eq(not row[3], ok, row[1] .. ": " .. tostring(err))
        eq(row[4], sprite:getChildrenCount(), row[1])
        if added and row[3] then
            eq(nil, added:getParent(), row[1])
        end
        eq(row[5] and batch or nil, sprite:getParent(), row[1])
        eq(nil, batchInvariant(batch), row[1])
        eq(1 + (row[5] and 1 + row[4] or 0), batch:getTextureAtlas():getTotalQuads(), row[1])
        bindtest.frame()
        eq(nil, batchInvariant(batch), row[1])
        holder:removeAllChildrenWithCleanup(true)
        bindtest.drain()
    end
    rt:release()
    otherRt:release()
end)
