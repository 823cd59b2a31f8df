-- Layers, scenes, timers, the scheduler and the clock, outside a running
-- director.

local FN = "toluafix_refid_function_mapping"

test("the touch handler's optional arguments are checked before any id is taken", function()
    local layer = CCLayer:create()
    local before = bindtest.count(FN)
    expect_error("error in function 'registerScriptTouchHandler'", layer.registerScriptTouchHandler,
                 layer, function() end, false, nil, false)
    expect_error("error in function 'registerScriptTouchHandler'", layer.registerScriptTouchHandler,
                 layer, function() end, 1)
    eq(before, bindtest.count(FN))
    layer:registerScriptTouchHandler(function() end)
    layer:registerScriptTouchHandler(function() end, true, -5, true)
    layer:retain()
    bindtest.drain()   -- a replaced entry goes with the pool
    eq(before + 1, bindtest.count(FN))
    layer:unregisterScriptTouchHandler()
    layer:unregisterScriptTouchHandler()
    bindtest.drain()
    eq(before, bindtest.count(FN))
    layer:setTouchPriority(2.9)
    eq(2, layer:getTouchPriority())
    layer:setTouchPriority(-1.7)
    eq(-1, layer:getTouchPriority())
    layer:release()
end)

test("a scene is a node", function()
    local scene = CCScene:create()
    local layer = CCLayer:create()
    scene:addChild(layer, 1, 3)
    eq(layer, scene:getChildByTag(3))
    eq(scene, layer:getParent())
end)

test("a script timer runs only from update: the first update starts counting", function()
    local got = {}
    local timer = CCTimer:timerWithScriptHandler(function(e) got[#got + 1] = e end, 0.5)
    near(0.5, timer:getInterval())
    timer:update(0.3)
    eq(0, #got)
    timer:update(0.3)
    eq(0, #got)
    timer:update(0.3)
    eq(1, #got)
    near(0.6, got[1], 1e-6)
    timer:setInterval(0)
    timer:update(0.1)
    near(0.1, got[2], 1e-6)
end)

test("script entries have their own ids; unknown ids change nothing", function()
    local scheduler = CCDirector:sharedDirector():getScheduler()
    scheduler:unscheduleScriptEntry(12345)
    local a = scheduler:scheduleScriptFunc(function() end, 0, true)
    local b = scheduler:scheduleScriptFunc(function() end, 0.5, false)
    eq(a + 1, b)
    scheduler:unscheduleScriptEntry(a)
    scheduler:unscheduleScriptEntry(b)
    scheduler:setTimeScale(2)
    eq(2, scheduler:getTimeScale())
    scheduler:setTimeScale(1)
end)

test("the clock does not go back", function()
    local t = CCTime:getNowMSTime()
    for _ = 1, 100 do
        local u = CCTime:getNowMSTime()
        eq(true, u >= t)
        t = u
    end
end)

test("a timer whose handler lets go of it finishes its update", function()
    local t
    local fired = 0
    t = CCTimer:timerWithScriptHandler(function()
        fired = fired + 1
        t:release()
    end, 0)
    t:retain()
    bindtest.drain()   -- the script's own reference is the last one
    t:update(0)        -- the first update only starts counting
    t:update(1)
    eq(1, fired)
    expect_error("invalid 'self'", t.getInterval, t)
end)
