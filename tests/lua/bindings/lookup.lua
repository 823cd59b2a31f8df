-- Member lookup on handles and the ownership of value results: what scripts
-- see of tolua++'s class tables (peers first, then the class chain, live),
-- and copy results that can neither dangle nor be freed under native code.

test("a peer table comes before the class chain, for methods and fields", function()
    local n = CCNode:create()
    local setPosition = n.setPosition
    n.setPosition = "mine"            -- no setter: stored in the handle's peer
    eq("mine", n.setPosition)
    eq(setPosition, CCNode.setPosition, "the class table is untouched")
    n:setPositionX(3)
    n.x = 4                           -- a field setter, not the peer
    eq(4, n:getPositionX())
    local peer = tolua.getpeer(n)
    eq("mine", peer.setPosition)
    tolua.setpeer(n, setmetatable({}, {__index = function(_, k) return "from " .. k end}))
    eq("from getPositionX", n.getPositionX, "a peer's own __index runs")
    tolua.setpeer(n, nil)
    eq(setPosition, n.setPosition, "without a peer the method again")
    eq(4, n.x)
    local s = CCSprite:create()
    eq(CCNode.getPositionX, s.getPositionX, "inherited through the chain")
    eq(nil, s.noSuchMember)
end)

test("class tables stay live: added, replaced and shadowing members are seen at once", function()
    local s = CCSprite:create()
    eq(nil, s.helperForTest)
    rawset(CCNode, "helperForTest", function() return "node" end)
    eq("node", s:helperForTest(), "added to a base after the handle was made")
    local old = CCNode.getPositionX
    CCNode.getPositionX = function() return 99 end   -- an existing key: a raw write
    eq(99, s:getPositionX())
    CCNode.getPositionX = old
    s:setPosition(5, 6)
    eq(5, s:getPositionX())
    rawset(CCSprite, "helperForTest", function() return "sprite" end)
    eq("sprite", s:helperForTest(), "a raw member of the nearer class shadows the base")
    rawset(CCSprite, "helperForTest", nil)
    eq("node", s:helperForTest())
    rawset(CCNode, "helperForTest", nil)
    eq(nil, s.helperForTest)
end)

test("keys that read as numbers never find members", function()
    local n = CCNode:create()
    for _, k in ipairs({1, "1", " 2", "0x10", "inf", "nan", "1e3", "-5"}) do
        eq(nil, n[k], "key " .. tostring(k))
    end
    rawset(CCNode, "info", "a name, not a number")
    eq("a name, not a number", n.info)
    rawset(CCNode, "info", nil)
    local p = BindProbe:create()
    p.mat[2] = 5
    eq(5, p.mat[2], "an array field")
    eq(nil, p[2])
end)

test("copy results are owned by their handles", function()
    local a = ccp(1, 2)
    eq("CCPoint", tolua.type(a))
    eq(a, tolua.cast(a, "CCPoint"), "the same address gives the same handle")
    eq(1, a:retainCount())
    a:release()                        -- once too often: the point dies
    expect_error("invalid 'self' in accessing variable 'x'", function() return a.x end)
    expect_error("invalid 'self' in function 'equals'", a.equals, a, ccp(1, 2))

    local p = CCPoint(3, 4)            -- the call form owns its point too
    p:retain()
    local arr = CCArray:create()
    arr:addObject(p)
    p:release()
    p = nil
    collectgarbage("collect")
    local q = tolua.cast(arr:objectAtIndex(0), "CCPoint")
    eq(1, q:retainCount(), "held by the array alone")
    eq(4, q.y)
    arr:removeAllObjects()
    expect_error("invalid 'self' in accessing variable 'y'", function() return q.y end)

    collectgarbage("collect")
    local before = probeRecordsDestroyed()
    local r = ProbeRecord:new_local(2)
    r:delete()                         -- a record inside its handle: destroyed once
    eq(before + 1, probeRecordsDestroyed())
    expect_error("invalid 'self' in accessing variable 'x'", function() return r.x end)
    r = nil
    collectgarbage("collect")
    eq(before + 1, probeRecordsDestroyed(), "not again when the handle goes")
    local c = ccc3(1, 2, 300)
    eq(255, c.b)
    for i = 1, 2000 do local t = ccpAdd(ccp(i, i), ccp(1, 1)) end
    collectgarbage("collect")
end)

test("a handle pushed under a base type keeps its own type, under another it takes the new one", function()
    local s = CCSprite:create()
    local arr = CCArray:create()
    arr:addObject(s)
    eq(s, arr:objectAtIndex(0), "pushed as CCObject: the same handle")
    eq("CCSprite", tolua.type(arr:objectAtIndex(0)))
    local n = tolua.cast(arr:objectAtIndex(0), "CCNode")
    eq("CCSprite", tolua.type(n))
    eq(nil, tolua.cast(s, "CCLayer"), "no cast to a class the object is not")
    eq("CCSprite", tolua.type(s))
    -- A handle first pushed under a base type takes the type of a cast to
    -- the object's own class.
    local d = CCDictionary:create()
    d:setObject(s, "key")
    local key = d:allKeys():objectAtIndex(0)
    eq("CCObject", tolua.type(key))
    eq(key, tolua.cast(key, "CCString"))
    eq("CCString", tolua.type(key), "a type that is no base re-types the handle")
end)
