-- Lua fields and peers on handles of engine objects last exactly as long as
-- the objects: the collector can neither take them from a live object nor
-- keep them after it.

local function collect()
    for _ = 1, 3 do collectgarbage("collect") end
end

local function entries(t)
    local n = 0
    for _ in pairs(t) do n = n + 1 end
    return n
end

test("fields, methods and peers of nodes only the engine holds survive collections", function()
    local parent = CCNode:create()
    parent:retain()
    do
        local sprite = CCSprite:create()
        parent:addChild(sprite, 0, 88)
        sprite.hp = 33
        function sprite:hit() self.hp = self.hp - 1 return self.hp end
        local node = CCNode:create()
        parent:addChild(node, 0, 89)
        tolua.setpeer(node, {name = "peer"})
        local layer = CCLayer:create()
        parent:addChild(layer, 0, 90)
        layer.shown = false      -- a false field is a field too
    end
    bindtest.drain()
    collect()
    local sprite = parent:getChildByTag(88)
    eq("CCSprite", tolua.type(sprite), "the same handle, with its type")
    eq(33, sprite.hp)
    eq(32, sprite:hit())
    eq("peer", tolua.getpeer(parent:getChildByTag(89)).name)
    eq(false, parent:getChildByTag(90).shown)
    sprite = nil
    collect()
    eq(32, parent:getChildByTag(88).hp)
    -- An object reached through a host event pushes the same handle too.
    local children = parent:getChildren()
    eq(32, tolua.cast(children:objectAtIndex(0), "CCSprite").hp)
    parent:release()
end)

test("a handle whose peer is removed may be collected again; one given a peer later is kept", function()
    local parent = CCNode:create()
    parent:retain()
    parent:addChild(CCNode:create(), 0, 1)
    bindtest.drain()
    local kept = bindtest.count("toluafix_peered_handles")
    local child = parent:getChildByTag(1)
    child.x1 = 1
    eq(kept + 1, bindtest.count("toluafix_peered_handles"))
    tolua.setpeer(child, nil)
    eq(kept, bindtest.count("toluafix_peered_handles"))
    tolua.setpeer(child, {x2 = 2})
    child = nil
    collect()
    eq(2, parent:getChildByTag(1).x2)
    parent:release()
end)

test("an object made by the call form keeps the fields it got before the game held it", function()
    local parent = CCNode:create()
    parent:retain()
    for i = 1, 20 do
        local s = CCScale9Sprite()
        s:init()
        s.index = i
        collectgarbage("collect")    -- a check while only the script holds it
        parent:addChild(s, 0, i)
        s = nil
        collectgarbage("collect")    -- the first cycle after the game took it
    end
    collect()
    for i = 1, 20 do
        eq(i, parent:getChildByTag(i).index, "the fields of the object added " .. i .. "th")
    end
    parent:release()
    bindtest.drain()
    collect()
end)

test("a peered handle and its peer go with their object", function()
    local peers = setmetatable({}, {__mode = "k"})
    local handles = setmetatable({}, {__mode = "v"})
    local parent = CCNode:create()
    parent:retain()
    local kept = bindtest.count("toluafix_peered_handles")
    for i = 1, 10 do
        local n = CCSprite:create()
        parent:addChild(n)
        local peer = {data = string.rep("x", 100), index = i}
        tolua.setpeer(n, peer)
        peer.me = n              -- the peer refers back to its handle
        peers[peer] = true
        handles[i] = n
    end
    bindtest.drain()
    collect()
    eq(10, entries(peers), "the peers live while their objects do")
    eq(kept + 10, bindtest.count("toluafix_peered_handles"))
    local last = handles[10]
    parent:removeAllChildrenWithCleanup(true)
    collect()
    eq(1, entries(peers), "no peer outlives its object but the one of a handle the script holds")
    eq(kept, bindtest.count("toluafix_peered_handles"))
    eq(nil, handles[1])
    expect_error("invalid 'self' in function 'getPositionX'", last.getPositionX, last)
    eq(10, last.index, "that handle still shows its fields")
    last = nil
    collect()
    eq(0, entries(peers))
    parent:release()
end)

test("memory stays flat over many scenes of peered nodes made and dropped", function()
    local peers = setmetatable({}, {__mode = "k"})
    local function oneScene(i)
        local scene = CCScene:create()
        for k = 1, 30 do
            local s = CCSprite:create()
            scene:addChild(s, 0, k)
            s.hp = k
            s.pos = {i, k}
            function s:value() return self.hp end
            if k % 3 == 0 then
                local peer = {owner = s, hp = k}
                tolua.setpeer(s, peer)
                peers[peer] = true
            end
        end
        bindtest.runScene(scene)
        bindtest.frame()
        collect()
        eq(5, scene:getChildByTag(5):value())
        eq(6, scene:getChildByTag(6).hp)
        eq(i, scene:getChildByTag(7).pos[1])
    end
    for i = 1, 5 do oneScene(i) end
    collect()
    local kb = collectgarbage("count")
    local records = bindtest.count("toluafix_refid_ptr_mapping")
    local kept = bindtest.count("toluafix_peered_handles")
    for i = 1, 200 do oneScene(i) end
    collect()
    eq(records, bindtest.count("toluafix_refid_ptr_mapping"), "no object outlives its scene")
    eq(kept, bindtest.count("toluafix_peered_handles"), "no handle outlives its object")
    eq(10, entries(peers), "only the running scene's peers are alive")
    local grown = collectgarbage("count") - kb
    if grown > 64 then
        error(string.format("the interpreter grew by %.0f KB over 200 scenes", grown))
    end
end)

test("objects owned by the interpreter are still freed by the collector", function()
    local before = probeDestroyed()
    do
        local a = BindProbe()                -- the call form: collected
        a.hp = 1
        local b = BindProbe:new_local()
        tolua.setpeer(b, {hp = 2})
        local c = BindProbe:new()            -- the script's until it takes ownership
        c.hp = 3
        tolua.takeownership(c)
        local d = BindProbe:new()
        tolua.takeownership(d)
        d.hp = 4
    end
    collect()
    eq(before + 4, probeDestroyed(), "all four were collected with their fields")
    local records = setmetatable({}, {__mode = "k"})
    do
        local p = ccp(1, 2)                  -- a collected result
        p.tag = "point"
        records[p] = true
        local col = ccc3(1, 2, 3)
        tolua.setpeer(col, {})
        records[col] = true
    end
    collect()
    eq(0, entries(records))
    -- Released again, a peered handle is kept for its object once more.
    local array = CCArray:create()
    array:retain()
    local e = BindProbe:new_local()
    array:addObject(e)
    e.hp = 5
    eq(true, tolua.releaseownership(e))
    e:release()                              -- the reference new_local gave the script
    e = nil
    collect()
    eq(5, array:objectAtIndex(0).hp)
    array:removeAllObjects()
    eq(before + 5, probeDestroyed())
    array:release()
end)
