-- The object root and the log.

test("retain and release from scripts", function()
    local a = CCArray:create()
    eq(1, a:retainCount())
    a:retain()
    eq(2, a:retainCount())
    eq(false, a:isSingleReference())
    a:release()
    eq(true, a:isSingleReference())
    local b = CCArray:create()
    b:retain()
    bindtest.drain()
    eq(1, b:retainCount(), "the pool gave up its reference")
    eq(b, b:autorelease(), "autorelease returns the object")
    bindtest.drain()
    expect_error("invalid 'self' in function 'count'", b.count, b)
end)

test("copy belongs to the script; isEqual is identity", function()
    local a = CCArray:create()
    a:addObject(CCArray:create())
    local c = a:copy()
    eq("CCObject", tolua.type(c))
    eq(1, c:retainCount())
    eq(false, a:isEqual(c))
    eq(true, a:isEqual(a))
    eq(false, a:isEqual(nil))
    eq(1, tolua.cast(c, "CCArray"):count())
    c:release()
end)

test("copy of what cannot be copied is a Lua error, not an abort", function()
    local node = CCNode:create()
    local holding = CCArray:create()
    holding:addObject(CCArray:createWithObject(node))
    local dict = CCDictionary:create()
    dict:setObject(node, "n")
    local looped = CCArray:create()
    looped:addObject(CCArray:create())
    looped:addObject(looped)
    local frame = CCAnimationFrame:new()
    frame:setUserInfo(dict)
    local frames = CCArray:createWithObject(frame)
    local cases = {
        {"copy", function() return CCDirector:sharedDirector():copy() end},
        {"copy", function() return node:copy() end},
        {"copy", function() return holding:copy() end},
        {"copy", function() return dict:copy() end},
        {"copy", function() return looped:copy() end},
        {"copyWithZone", function() return holding:copyWithZone(nil) end},
        {"createWithArray", function() return CCArray:createWithArray(holding) end},
        {"createWithDictionary", function() return CCDictionary:createWithDictionary(dict) end},
        {"copyWithZone", function() return frame:copyWithZone(nil) end},
        {"create", function() return CCAnimation:create(frames, 0.1, 1) end},
    }
    for _, c in ipairs(cases) do
        local err = expect_error("error in function '" .. c[1] .. "': ", c[2])
        expect_error("cannot be copied", error, err)
        expect_error("(not implement)", error, err)
    end
    looped:removeAllObjects()
    frame:delete()
    -- What can be copied still is, nested containers and all.
    local fine = CCArray:create()
    fine:addObject(CCString:create("s"))
    fine:addObject(CCArray:createWithObject(ccp(1, 2)))
    local d = CCDictionary:create()
    d:setObject(fine, "a")
    d:setObject(fine, "b")
    local c = tolua.cast(d:copy(), "CCDictionary")
    eq(2, c:count())
    eq(2, tolua.cast(c:objectForKey("a"), "CCArray"):count())
    c:release()
    eq(2, CCArray:createWithArray(fine):count())
end)

test("CCLuaLog writes the text literally and cuts it at 16383 bytes", function()
    CCLuaLog("100%d%s done")
    local long = string.rep("x", 20000)
    CCLuaLog(long)
    local lines = bindtest.log()
    eq("100%d%s done", lines[#lines - 1])
    eq(16383, #lines[#lines])
    CCMessageBox("message", "title")
    lines = bindtest.log()
    eq(true, lines[#lines]:find("title", 1, true) ~= nil and lines[#lines]:find("message", 1, true) ~= nil,
       "the alert is logged")
end)
