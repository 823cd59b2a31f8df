-- Shapes a careless or hostile script can build through holders other than
-- a node's parent, and structures changed from inside the walks over them:
-- none may stop the client, break a batch node's indices or let the node
-- tree depth limit be passed.
local here = debug.getinfo(1, "S").source:match("^@(.*/)") or ""
local batchInvariant = dofile(here .. "../shared/batch_invariant.lua")
local batchTexture = dofile(here .. "../shared/kept_texture.lua")

local DEEP = 200000

-- SHAPES_ONLY=<text> runs only the tests whose name holds the text (each
-- fault here may stop the process, hiding the ones after it).
local only = os.getenv("SHAPES_ONLY")
local function case(name, fn)
    if only and not name:find(only, 1, true) then return end
    test(name, fn)
end

-- Builds a chain of `count` objects, each held by the next through
-- link(holder, held); only the last one is kept (retained) and returned,
-- every other object is held by the chain alone once Lua lets go of it.
local function holderChain(count, make, link)
    local last = make()
    last:retain()
    for i = 2, count do
        local n = make()
        link(n, last)
        n:retain()
        last:release()
        last = n
        if i % 20000 == 0 then
            bindtest.drain()
            collectgarbage("collect")
        end
    end
    bindtest.drain()
    collectgarbage("collect")
    collectgarbage("collect")
    return last
end

-- Each: a long chain of one kind of holder, let go of at once.
local chains = {
    {"user objects", function() return CCNode:create() end,
        function(holder, held) holder:setUserObject(held) end},
    {"arrays", function() return CCArray:create() end,
        function(holder, held) holder:addObject(held) end},
    {"dictionaries", function() return CCDictionary:create() end,
        function(holder, held) holder:setObject(held, "k") end},
}
for _, c in ipairs(chains) do
    case("a chain of " .. DEEP .. " " .. c[1] .. " is freed without running the stack out", function()
        local top = holderChain(DEEP, c[2], c[3])
        -- The last reference: the whole chain goes.
        top:release()
        bindtest.drain()
        collectgarbage("collect")
    end)
end

case("transitions nested each in the next one's scene stop at their limit, and the nest is freed", function()
    local t = CCScene:create()
    t:retain()
    local made = 0
    for _ = 1, DEEP do
        local ok, n = pcall(CCTransitionFade.create, CCTransitionFade, 1, t)
        if not ok then
            assert(string.find(tostring(n), "transitions nest too deep", 1, true), n)
            break
        end
        n:retain()
        t:release()
        t = n
        made = made + 1
    end
    eq(100, made, "100 transitions over the scene")
    bindtest.drain()
    collectgarbage("collect")
    t:release()
    bindtest.drain()
    collectgarbage("collect")
end)

case("a sequence of " .. DEEP .. " actions made from an array runs, stops and is freed", function()
    local scene = bindtest.scene()
    bindtest.runScene(scene)
    local node = CCNode:create()
    scene:addChild(node)
    local actions = CCArray:create()
    for i = 1, DEEP do
        actions:addObject(CCMoveBy:create(0.001, ccp(1, 0)))
    end
    local seq = CCSequence:create(actions)
    actions = nil
    node:runAction(seq)
    seq = nil
    bindtest.drain()
    collectgarbage("collect")
    bindtest.tick(0.01)
    node:stopAllActions()
    bindtest.drain()
    collectgarbage("collect")
    scene:removeChild(node, true)
end)

case("an atlas moves no quads from past its end", function()
    bindtest.gl()
    local atlas = CCTextureAtlas:createWithTexture(batchTexture(), 3)
    atlas:increaseTotalQuadsWith(3)
    -- Two quads from index 2 of three: the second is past the atlas.
    expect_error("oldIndex", atlas.moveQuadsFromIndex, atlas, 2, 2, 0)
    eq(3, atlas:getTotalQuads())
end)

-- A chain of `count` nodes; returns its top and bottom.
local function chain(count)
    local top = CCNode:create()
    local last = top
    for i = 2, count do
        local n = CCNode:create()
        last:addChild(n)
        last = n
    end
    return top, last
end


-- Chains ("units") of 100 to 450 nodes joined below each other at random
-- places, split, joined again, also from the exit handlers of the units
-- that leave the running scene. After every call, the depths and heights
-- are recounted from the parents the script reads: a join is taken exactly
-- when the deepest node stays within the limit.
case("joins at random places near the depth limit are taken exactly when legal", function()
    local LIMIT = bindtest.treeDepthLimit()
    local scene = bindtest.scene()
    bindtest.runScene(scene)
    local seed = 7
    local function rand(n)
        seed = (seed * 1103515245 + 12345) % 2147483648
        return seed % n + 1
    end
    local units, where = {}, {}   -- where[node] = {unit, offset}
    local inHandler = false
    local tally = {}
    local function unitOf(node) local w = where[node] return w and w[1], w and w[2] end
    for u = 1, 40 do
        local len = 99 + rand(350)
        local top, last = CCNode:create(), nil
        top:retain()
        last = top
        where[top] = {u, 0}
        local nodes = {top}
        for i = 1, len - 1 do
            local n = CCNode:create()
            last:addChild(n)
            last = n
            where[n] = {u, i}
            nodes[#nodes + 1] = n
        end
        units[u] = {top = top, len = len, nodes = nodes}
    end
    -- The unit and offset each unit's top hangs below (nil: the scene or nothing).
    local function attachedTo(u)
        local p = units[u].top:getParent()
        if p == nil then return nil end
        if p == scene then return "scene" end
        return unitOf(p)
    end
    local function depthOfTop(u)
        local d, steps = 0, 0
        while true do
            local pu, off = attachedTo(u)
            if pu == nil then return d end
            if pu == "scene" then return d + 1 end
            d = d + off + 1
            u = pu
            steps = steps + 1
            assert(steps < 1000, "a loop among the units")
        end
    end
    local function height(u)
        -- Levels below the unit's top: its chain, and the units below it.
        local h = units[u].len - 1
        for c = 1, #units do
            local pu, off = attachedTo(c)
            if pu == u then h = math.max(h, off + 1 + height(c)) end
        end
        return h
    end
    local function isBelow(a, b)  -- whether unit a hangs below unit b (or is b)
        while a do
            if a == b then return true end
            local pu = attachedTo(a)
            if pu == "scene" then return false end
            a = pu
        end
        return false
    end
    local function randomOp()
        local a, b = rand(#units), rand(#units)
        local kind = rand(5)
        if kind <= 2 then
            -- Join a's top below node `off` of unit b (or the scene).
            local top = units[a].top
            if top:getParent() then top:removeFromParentAndCleanup(false) end
            -- An exit handler may have placed it again.
            if top:getParent() then return end
            local toScene = rand(6) == 1
            local off = rand(units[b].len) - 1
            local parent = toScene and scene or units[b].nodes[off + 1]
            if not toScene and isBelow(b, a) then return end
            local pd = toScene and 0 or depthOfTop(b) + off
            local legal = pd + 1 + height(a) <= LIMIT - 1
            local ok, err = pcall(parent.addChild, parent, top)
            if ok ~= legal then
                error(string.format("join of a unit of height %d below depth %d: %s (%s)",
                                    height(a), pd, ok and "taken" or "refused", tostring(err)))
            end
            if not ok then assert(tostring(err):find("depth limit"), tostring(err)) end
            tally[ok] = (tally[ok] or 0) + 1
        elseif kind == 3 then
            units[a].top:removeFromParentAndCleanup(rand(2) == 1)
        elseif kind == 4 then
            local bottom = units[a].nodes[units[a].len]
            bottom:removeAllChildrenWithCleanup(rand(2) == 1)
        else
            -- Tops in the scene get handlers that join and split on exit.
            units[a].top:registerScriptHandler(function(e)
                if e.name ~= "exit" or inHandler then return end
                inHandler = true
                local ok, err = pcall(randomOp)
                inHandler = false
                if not ok then error(err, 0) end
            end)
        end
    end
    for step = 1, 8000 do
        randomOp()
    end
    assert((tally[true] or 0) > 100 and (tally[false] or 0) > 20, "both outcomes are tried: " .. tostring(tally[true]) .. " taken, " .. tostring(tally[false]) .. " refused")
    for u = 1, #units do
        units[u].top:unregisterScriptHandler()
        units[u].top:removeFromParentAndCleanup(true)
    end
    for u = 1, #units do units[u].top:release() end
end)

-- Sprites of a batch whose exit and clean-up handlers change the batch that
-- is removing them: add and remove sprites, reorder, put the leaving sprite
-- back (in the batch or below another of its sprites), empty the batch.
case("a batch's sprites changing the batch from their exit and clean-up handlers keep its indices", function()
    bindtest.window(64, 64)
    local scene = bindtest.scene()
    bindtest.runScene(scene)
    local tex = batchTexture()
    local seed = 14
    local function rand(n)
        seed = (seed * 1103515245 + 12345) % 2147483648
        return seed % n + 1
    end
    local handled = 0
    for round = 1, 30 do
        local batch = CCSpriteBatchNode:createWithTexture(tex, 4)
        scene:addChild(batch)
        local sprites = {}
        local depthNow = 0
        local function anySprite() return sprites[rand(#sprites)] end
        local function newSprite()
            local s = CCSprite:createWithTexture(tex)
            sprites[#sprites + 1] = s
            s:registerScriptHandler(function(e)
                if (e.name ~= "exit" and e.name ~= "cleanup") or depthNow > 2 then return end
                depthNow = depthNow + 1
                local k = rand(13)
                pcall(function()
                    if k == 1 then batch:addChild(newSprite(), rand(5) - 3)
                    elseif k == 2 then local o = anySprite() if o:getParent() then o:removeFromParentAndCleanup(rand(2) == 1) end
                    elseif k == 3 then local o = anySprite() if o:getParent() then o:getParent():reorderChild(o, rand(5) - 3) end
                    elseif k == 4 then if not s:getParent() then batch:addChild(s) end
                    elseif k == 5 then local o = anySprite() if not s:getParent() and o ~= s and o:getBatchNode() == batch then o:addChild(s) end
                    elseif k == 6 then batch:removeAllChildrenWithCleanup(rand(2) == 1)
                    elseif k == 7 then batch:sortAllChildren()
                    elseif k == 8 then batch:insertChild(anySprite(), rand(batch:getTextureAtlas():getTotalQuads() + 1) - 1)
                    elseif k == 9 then batch:appendChild(anySprite())
                    elseif k == 10 then batch:removeSpriteFromAtlas(anySprite())
                    elseif k == 11 then local o = anySprite() batch:rebuildIndexInOrder(o, o:getAtlasIndex())
                    elseif k == 12 then batch:reorderBatch(rand(2) == 1)
                    else batch:visit() end
                end)
                depthNow = depthNow - 1
                handled = handled + 1
            end)
            return s
        end
        for i = 1, 12 do
            local s = newSprite()
            batch:addChild(s, rand(5) - 3)
            s:addChild(newSprite(), -1)
            s:addChild(newSprite(), 1)
        end
        local why = batchInvariant(batch)
        if why then error("round " .. round .. " built: " .. why) end
        for step = 1, 6 do
            local k = rand(4)
            local s = anySprite()
            if k == 1 then
                if s:getParent() then s:removeFromParentAndCleanup(true) end
            elseif k == 2 then
                if s:getParent() then s:getParent():removeChild(s, false) end
            elseif k == 3 then
                batch:removeAllChildrenWithCleanup(rand(2) == 1)
            else
                bindtest.frame()
            end
            why = batchInvariant(batch)
            if why then error("round " .. round .. " step " .. step .. " (" .. k .. "): " .. why) end
        end
        bindtest.frame()
        scene:removeChild(batch, true)
        for _, s in ipairs(sprites) do pcall(s.unregisterScriptHandler, s) end
        bindtest.drain()
        collectgarbage("collect")
    end
    assert(handled > 100, "the handlers ran")
end)

case("a sprite whose last holder is its batch's list is taken out of the atlas whole", function()
    bindtest.gl()
    local tex = batchTexture()
    local batch = CCSpriteBatchNode:createWithTexture(tex, 4)
    batch:retain()
    local s = CCSprite:createWithTexture(tex)
    s:addChild(CCSprite:createWithTexture(tex))
    batch:appendChild(s)
    -- Nothing but the batch's list of the sprites it draws holds it now.
    bindtest.drain()
    collectgarbage("collect")
    batch:removeSpriteFromAtlas(s)
    eq(0, batch:getTextureAtlas():getTotalQuads())
    eq(nil, batchInvariant(batch))
    batch:release()
end)

case("a batch of 40,000 sprites draws the ones past each run of 16,384 quads", function()
    bindtest.window(128, 128)
    local scene = bindtest.scene()
    bindtest.runScene(scene)
    local director = CCDirector:sharedDirector()
    eq(true, director:getRunningScene() == scene, "the scene runs")
    local rt = CCRenderTexture:create(8, 8)
    rt:retain()
    rt:clear(1, 0, 0, 1)
    local tex = rt:getSprite():getTexture()
    local batch = CCSpriteBatchNode:createWithTexture(tex, 16)
    scene:addChild(batch)
    local N = 40000
    local sprites = {}
    for i = 0, N - 1 do
        local s = CCSprite:createWithTexture(tex)
        s:setPosition(ccp(-100, -100))
        batch:addChild(s)
        sprites[i] = s
    end
    eq(N, batch:getTextureAtlas():getTotalQuads())
    -- One sprite at a time at the window's middle (which the view keeps
    -- there whatever scale an earlier test left it at), the others off it.
    bindtest.frame()
    eq(0, (bindtest.pixel(64, 64)), "nothing drawn where no sprite is")
    for _, i in ipairs({16383, 16384, 16385, 32767, 32768, 39999}) do
        sprites[i]:setPosition(ccp(64, 64))
        bindtest.frame()
        local r, g, b = bindtest.pixel(64, 64)
        if r ~= 255 or g ~= 0 then
            error(string.format("sprite %d not drawn: %d %d %d", i, r, g, b))
        end
        sprites[i]:setPosition(ccp(-100, -100))
    end
    scene:removeChild(batch, true)
    rt:release()
end)


-- Calls that let go of a value which holds the last reference of the
-- object called (a user object set on the value leads back to it).
case("calls that let go of their object's last holder run to their end", function()
    local rows = {
        {"a multiplex switching away from a layer that holds it", function()
            local a, b = CCLayer:create(), CCLayer:create()
            local m = CCLayerMultiplex:create(a)
            m:addLayer(b)
            a:setUserObject(m)
            return m, m.getChildrenCount, function() m:switchToAndReleaseMe(1) end
        end},
        {"a node removing all its children while one holds it", function()
            local n = CCNode:create()
            local c = CCNode:create()
            n:addChild(c)
            c:setUserObject(n)
            return n, n.getChildrenCount, function() n:removeAllChildrenWithCleanup(true) end
        end},
        {"a node removed from its parent while its child holds the parent", function()
            local p = CCNode:create()
            local c = CCNode:create()
            p:addChild(c)
            c:setUserObject(p)
            return p, p.getChildrenCount, function() c:removeFromParentAndCleanup(true) end
        end},
    }
    for _, row in ipairs(rows) do
        local owner, getter, call = row[2]()
        bindtest.drain()
        collectgarbage("collect")
        getter(owner) -- alive: only the value it lets go of leads back to it
        call()
        bindtest.drain()
        collectgarbage("collect")
        expect_error("invalid 'self'", getter, owner)
    end
end)

case("handlers that add past the depth limit get the error and the client goes on", function()
    local LIMIT = bindtest.treeDepthLimit()
    local scene = bindtest.scene()
    bindtest.runScene(scene)
    local top, bottom = chain(LIMIT - 1)   -- with the scene, the path is full
    local errors = {}
    local function tryAdd(where)
        local ok, err = pcall(bottom.addChild, bottom, CCNode:create())
        errors[#errors + 1] = where .. ":" .. (ok and "taken" or tostring(err):match("depth limit") or tostring(err))
    end
    bottom:registerScriptHandler(function(e) if e.name == "enter" then tryAdd("enter") end end)
    bottom:runAction(CCCallFunc:create(function() tryAdd("action") end))
    local scheduler = CCDirector:sharedDirector():getScheduler()
    local id
    id = scheduler:scheduleScriptFunc(function() tryAdd("update") scheduler:unscheduleScriptEntry(id) end, 0, false)
    scene:addChild(top)
    bindtest.tick(0.1)
    for _ = 1, 3 do bindtest.frame() end
    table.sort(errors)
    eq("action:depth limit,enter:depth limit,update:depth limit", table.concat(errors, ","))
    scene:removeChild(top, true)
end)

