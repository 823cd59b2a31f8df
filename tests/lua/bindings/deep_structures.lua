-- Structures a script builds deep or wide, other than node trees: chains of
-- holders 100,000 long, long sequences and spawns, and actions nested up to
-- and past the limit. Nothing here may end the C stack; what the engine
-- refuses, it refuses with a Lua error.

local am = bindtest.actionManager()
local N = 100000
local TOO_DEEP = "actions nest too deep"

local function run(action, node)
    node = node or bindtest.node()
    am:addAction(action, node, false)
    return node
end

-- ---- chains of holders

-- Each row links a new holder above `below` and returns it.
local HOLDERS = {
    {"a node's user object", function(below)
        local n = CCNode:create()
        n:setUserObject(below)
        return n
    end},
    {"an array in an array", function(below)
        return CCArray:createWithObject(below)
    end},
    {"a dictionary in a dictionary", function(below)
        local d = CCDictionary:create()
        d:setObject(below, "k")
        return d
    end},
    {"mixed", function(below)
        local n = CCNode:create()
        local d = CCDictionary:create()
        d:setObject(CCArray:createWithObject(below), 7)
        n:setUserObject(d)
        return n
    end},
}

test("chains of holders 100,000 long go when their top is let go", function()
    for _, row in ipairs(HOLDERS) do
        local bottom = CCNode:create()
        local top = bottom
        for _ = 1, N do
            top = row[2](top)
        end
        top:retain()
        bindtest.drain()
        eq(-1, bottom:getTag(), row[1] .. ": the chain keeps its bottom")
        top:release()
        bindtest.drain()
        expect_error("invalid 'self'", bottom.getTag, bottom)
        top = nil
        collectgarbage("collect")
    end
end)

-- ---- long sequences and spawns from arrays

local function calls(count, log, between)
    local arr = CCArray:create()
    for i = 1, count do
        if between then arr:addObject(between()) end
        arr:addObject(CCCallFunc:create(function() log[#log + 1] = i end))
    end
    return arr
end

test("a sequence of 100,000 actions runs each in order at its time", function()
    local log, frameOf = {}, {}
    local arr = calls(N / 2, log, function() return CCDelayTime:create(1) end)
    local seq = CCSequence:create(arr)
    near(N / 2, seq:getDuration(), 1e-3, "the duration is the sum")
    run(seq)
    -- Frames at 0.5, 1.5, 2.5, ...: the call after i delays runs at the
    -- frame past i seconds, the i-th frame after the first two.
    bindtest.tick(0)
    bindtest.tick(0.5)
    for frame = 1, N / 2 do
        bindtest.tick(1)
        frameOf[#log] = frameOf[#log] or frame
    end
    eq(N / 2, #log, "every call ran")
    for i = 1, #log do
        if log[i] ~= i then error("call " .. i .. " ran as " .. log[i]) end
        if frameOf[i] ~= i then error("call " .. i .. " ran in frame " .. tostring(frameOf[i])) end
    end
end)

test("a long sequence copies and reverses; a long spawn runs all at once", function()
    local log = {}
    local seq = CCSequence:create(calls(N, log))
    run(tolua.cast(seq, "CCActionInterval"):reverse())
    bindtest.tick(0)
    bindtest.tick(0.1)
    eq(N, #log)
    eq(N, log[1], "the reverse runs the last call first")
    eq(1, log[N])
    local moves = CCArray:create()
    for _ = 1, N do moves:addObject(CCMoveBy:create(0.001, ccp(1, 0))) end
    local copy = tolua.cast(CCSequence:create(moves):copyWithZone(nil), "CCAction")
    copy:autorelease()
    local node = run(copy)
    bindtest.place(node, 0, 0)
    bindtest.tick(0)
    bindtest.tick(N)
    near(N, (bindtest.nodeState(node)), 1e-3, "the copy moves as the original would")

    log = {}
    local spawn = CCSpawn:create(calls(N, log, function() return CCDelayTime:create(0.25) end))
    near(0.25, spawn:getDuration())
    run(spawn)
    bindtest.tick(0)
    eq(N, #log, "every call of a spawn runs in its first frame")
    for i = 1, N do
        if log[i] ~= i then error("spawned call " .. i .. " ran as " .. log[i]) end
    end
end)

-- ---- nesting up to the limit and past it

-- Each row wraps an action in one more level.
local WRAPS = {
    {"sequences of two", function(a) return CCSequence:createWithTwoActions(a, CCDelayTime:create(0.001)) end},
    {"sequences as second action", function(a) return CCSequence:createWithTwoActions(CCDelayTime:create(0.001), a) end},
    {"spawns of two", function(a)
        return CCSpawn:createWithTwoActions(a, CCDelayTime:create(a:getDuration()))
    end},
    {"repeats", function(a) return CCRepeat:create(a, 1) end},
    {"repeats forever", function(a) return CCRepeatForever:create(a) end},
    {"eases", function(a) return CCEaseIn:create(a, 2) end},
    {"time reversals", function(a) return CCReverseTime:create(a) end},
    {"targeted actions", function(a) return CCTargetedAction:create(bindtest.node(), a) end},
    {"mixed", function(a, i)
        if i % 3 == 0 then return CCEaseSineOut:create(a) end
        if i % 3 == 1 then return CCSequence:createWithTwoActions(a, CCDelayTime:create(0.001)) end
        return CCRepeat:create(tolua.cast(a, "CCActionInterval"), 1)
    end},
}

test("actions nest up to 1000 levels and no further", function()
    for _, row in ipairs(WRAPS) do
        local t0 = os.clock()
        local a = CCMoveBy:create(0.01, ccp(1, 0))
        local levels = 1
        local ok, err
        for i = 1, N do
            ok, err = pcall(row[2], a, i)
            if not ok then break end
            a = err
            levels = levels + 1
        end
        eq(1000, levels, row[1] .. ": levels built")
        if not string.find(tostring(err), TOO_DEEP, 1, true) then
            error(row[1] .. ": refused with " .. tostring(err))
        end
        -- The deepest one runs, copies and stops.
        local node = run(a)
        bindtest.tick(0)
        bindtest.tick(0.005)
        local copy = tolua.cast(a:copyWithZone(nil), "CCAction")
        copy:autorelease()
        am:removeAllActionsFromTarget(node)
        run(copy, node)
        bindtest.tick(0)
        am:removeAllActionsFromTarget(node)
        bindtest.drain()
        print(row[1], os.clock() - t0)
    end
end)

test("a reverse needs room to lengthen; a sequence from an array counts its pairs", function()
    local a = CCDelayTime:create(1)
    for _ = 1, 499 do a = CCSequence:createWithTwoActions(a, CCDelayTime:create(1)) end
    tolua.cast(a, "CCActionInterval"):reverse() -- 500 levels
    a = CCSequence:createWithTwoActions(a, CCDelayTime:create(1))
    expect_error(TOO_DEEP, a.reverse, tolua.cast(a, "CCActionInterval"))

    local deep = CCDelayTime:create(1)
    for _ = 1, 998 do deep = CCEaseIn:create(deep, 2) end -- 999 levels
    local arr = CCArray:createWithObject(deep)
    arr:addObject(CCDelayTime:create(1))
    CCSequence:create(arr) -- (deep, d): 1000 levels
    arr:addObject(CCDelayTime:create(1))
    expect_error(TOO_DEEP, CCSequence.create, CCSequence, arr) -- ((deep, d), d)
    -- A spawn lengthens the shorter action by one more level.
    local two = CCArray:createWithObject(deep)
    two:addObject(CCDelayTime:create(1))
    CCSpawn:create(two)
    two:removeLastObject()
    two:addObject(CCDelayTime:create(2))
    expect_error(TOO_DEEP, CCSpawn.create, CCSpawn, two)
    expect_error(TOO_DEEP, CCSpawn.createWithTwoActions, CCSpawn, deep, CCDelayTime:create(2))
end)

-- Each row doubles what a run of the action may visit.
local DOUBLINGS = {
    {"an action held twice", function(a) return CCSequence:createWithTwoActions(a, a) end},
    {"spawned with itself", function(a) return CCSpawn:createWithTwoActions(a, a) end},
}

test("actions that visit their parts twice per level are refused past a million", function()
    for _, row in ipairs(DOUBLINGS) do
        local a = CCDelayTime:create(0.001)
        local levels = 0
        for _ = 1, 40 do
            local ok, doubled = pcall(row[2], a)
            if not ok then
                if not string.find(tostring(doubled), TOO_DEEP, 1, true) then error(doubled) end
                break
            end
            a, levels = doubled, levels + 1
        end
        eq(20, levels, row[1] .. ": 2^20 actions at most")
    end
end)

test("a repeat visits one repetition a frame: long counts run, counts past a float's steps are refused", function()
    local COUNT = "a repeat runs at most 16777216 times and lasts a finite time"
    -- A blink repeated "for ever" the way games write it.
    local blink = CCSequence:createWithTwoActions(CCFadeOut:create(0.1), CCFadeIn:create(0.1))
    local node = CCSprite:create()
    node:runAction(CCRepeat:create(tolua.cast(blink, "CCActionInterval"), 9999999))
    bindtest.runScene(bindtest.scene())
    bindtest.scene():addChild(node)
    for _ = 1, 5 do bindtest.frame() end
    CCRepeat:create(CCDelayTime:create(1), 16777216)
    expect_error(COUNT, CCRepeat.create, CCRepeat, CCDelayTime:create(1), 16777217)
    expect_error(COUNT, CCRepeat.create, CCRepeat, CCDelayTime:create(1e38), 10)
    -- Repeats of repeats: each level doubles the length, never what a frame
    -- visits; the length ends the nest when a float no longer holds it.
    local a, levels = CCDelayTime:create(1), 0
    for _ = 1, 200 do
        local ok, r = pcall(CCRepeat.create, CCRepeat, tolua.cast(a, "CCActionInterval"), 2)
        if not ok then
            if not string.find(tostring(r), COUNT, 1, true) then error(r) end
            break
        end
        a, levels = r, levels + 1
    end
    eq(127, levels, "repeats of two nest until the length passes a float")
    node:runAction(a)
    for _ = 1, 3 do bindtest.frame() end
    node:removeFromParentAndCleanup(true)
end)

test("a transition over a transition over ... stops at 100", function()
    bindtest.window(800, 480)
    bindtest.runScene(bindtest.scene())
    local t = bindtest.scene()
    for _ = 1, 100 do t = CCTransitionFade:create(0.01, t) end
    for _, make in ipairs({CCTransitionFade, CCTransitionFlipX, CCTransitionProgressRadialCW}) do
        expect_error("transitions nest too deep", make.create, make, 0.01, t)
    end
    -- The deepest allowed one enters, draws and finishes.
    bindtest.runScene(t)
    for _ = 1, 5 do bindtest.frame() end
    bindtest.runScene(bindtest.scene())
    bindtest.frame()
end)
