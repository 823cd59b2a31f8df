-- Controls, buttons and nine-slice sprites from scripts: per-event tap
-- handlers, the button's creators and state values, and handler ids.

local FN = "toluafix_refid_function_mapping"

local function button()
    bindtest.gl()
    return CCControlButton:create("OK", "Helvetica", 12)
end

test("the control constants", function()
    eq(1, CCControlEventTouchDown) eq(32, CCControlEventTouchUpInside) eq(256, CCControlEventValueChanged)
    eq(1, CCControlStateNormal) eq(8, CCControlStateSelected)
end)

test("one handler for two events hears each with its own mask", function()
    local b = button()
    local got = {}
    local before = bindtest.count(FN)
    b:registerScriptTapHandler(function(ev) got[#got + 1] = ev end,
                               CCControlEventTouchDown + CCControlEventTouchUpInside)
    eq(before + 1, bindtest.count(FN))
    b:sendActionsForControlEvents(CCControlEventTouchDown)
    b:sendActionsForControlEvents(CCControlEventTouchUpInside)
    eq(2, #got) eq(1, got[1]) eq(32, got[2])
    -- a mask of two bits runs the handler of its highest bit once per bit
    b:sendActionsForControlEvents(33)
    eq(4, #got) eq(33, got[3]) eq(33, got[4])
    -- releasing by the up-inside bit releases the id; the touch-down slot
    -- keeps an id that names no function
    b:unregisterScriptTapHandler(CCControlEventTouchUpInside)
    eq(before, bindtest.count(FN))
    b:sendActionsForControlEvents(CCControlEventTouchDown)
    eq(4, #got)
end)

test("registering again releases the handler held before", function()
    local b = button()
    local before = bindtest.count(FN)
    local first, second = 0, 0
    b:registerScriptTapHandler(function() first = first + 1 end, CCControlEventTouchUpInside)
    b:registerScriptTapHandler(function() second = second + 1 end, CCControlEventTouchUpInside)
    eq(before + 1, bindtest.count(FN))
    b:sendActionsForControlEvents(CCControlEventTouchUpInside)
    eq(0, first) eq(1, second)
end)

test("a handler may remove its own button", function()
    local parent = CCNode:create()
    local b = button()
    parent:addChild(b)
    local calls = 0
    b:registerScriptTapHandler(function()
        calls = calls + 1
        b:removeFromParentAndCleanup(true)
    end, CCControlEventTouchUpInside)
    parent:retain()
    bindtest.drain()   -- only the parent holds the button now
    b:sendActionsForControlEvents(CCControlEventTouchUpInside)
    eq(1, calls)
    eq(0, parent:getChildrenCount())
    parent:release()
end)

test("the button's creators and state values", function()
    local b = button()
    eq("OK", b:getTitleForState(CCControlStateNormal):getCString())
    eq("OK", b:getTitleForState(CCControlStateHighlighted):getCString())
    eq("Helvetica", b:getTitleTTFForState(CCControlStateNormal))
    near(12, b:getTitleTTFSizeForState(CCControlStateNormal))
    eq("", b:getTitleBMFontForState(CCControlStateNormal))
    local white = b:getTitleColorForState(CCControlStateDisabled)
    eq(255, white.r) eq(255, white.g) eq(255, white.b)
    b:setTitleColorForState(ccc3(10, 20, 30), CCControlStateHighlighted)
    eq(20, b:getTitleColorForState(CCControlStateHighlighted).g)
    eq(255, b:getTitleColorForState(CCControlStateSelected).g)
    eq(false, b:isPushed())
    b:setMargins(10, 4)
    b:setPreferredSize(CCSize(120, 40))
    eq(120, b:getPreferredSize().width)
    eq(true, b.m_bIsOpacityModifyRGB)
    b.m_bIsOpacityModifyRGB = false
    eq(false, b:isOpacityModifyRGB())
    expect_error("invalid type in variable assignment", function() b.m_bIsOpacityModifyRGB = 1 end)
    expect_error("error in function 'isTouchInside'", b.isTouchInside, b, nil)

    local s = CCControlButton:create(CCScale9Sprite:create())
    near(30, s:getTitleTTFSizeForState(CCControlStateNormal))
    eq("Arial", s:getTitleTTFForState(CCControlStateNormal))
    eq(nil, CCControlButton:create(CCNode:create(), CCScale9Sprite:create()))
    expect_error("error in function 'create'", CCControlButton.create, CCControlButton, 1, 2)
end)

test("nine-slice sprites", function()
    local s = CCScale9Sprite:create()
    eq(0, s:getChildrenCount())
    s:setInsetLeft(3)
    s:setContentSize(CCSize(40, 40))
    s:visit()
    eq(nil, CCScale9Sprite:create("missing.png"))
    eq(nil, CCScale9Sprite:createWithSpriteFrameName("no such frame"))
    eq(false, s:updateWithBatchNode(nil, CCRect(0, 0, 1, 1), false, CCRect(0, 0, 0, 0)))
    local rgba = s.__CCRGBAProtocol__
    eq("userdata", type(rgba))
    local l = CCScale9Sprite:new_local()
    eq(true, l:init())
    l = nil
    collectgarbage()
end)

test("a second touch registration of a control is ignored, in either order", function()
    local button = CCControlButton:create("b", "Arial", 12)
    button:setTouchEnabled(true)
    button:onEnter()
    button:registerWithTouchDispatcher()
    button:onExit()
    button:registerWithTouchDispatcher()
    button:onEnter()
    button:onExit()
    local lines = bindtest.log()
    eq(true, lines[#lines]:find("already registered", 1, true) ~= nil)
end)

-- A control entered by hand and then dropped is held only by its touch (and
-- keypad) handlers: changing its priority and leaving must not free it while
-- it still works.
test("a control held only by its handlers changes priority and leaves whole", function()
    local c = button()
    c:setKeypadEnabled(true)
    c:onEnter()
    bindtest.drain()
    eq(2, bindtest.retainCount(c))
    c:setTouchPriority(3)
    eq(2, bindtest.retainCount(c))
    eq(3, c:getTouchPriority())
    c:onExit()
    bindtest.drain()   -- the keypad handler goes with the pool
    expect_error("invalid 'self'", c.getTouchPriority, c)

    -- Held by its touch handler alone, it keeps its new priority.
    local d = button()
    d:onEnter()
    bindtest.drain()
    eq(1, bindtest.retainCount(d))
    d:setTouchPriority(-5)
    eq(-5, d:getTouchPriority())
    eq(1, bindtest.retainCount(d))
    d:onExit()
    bindtest.drain()
    expect_error("invalid 'self'", d.getTouchPriority, d)
end)

-- Dropped while its zoom runs, a button is held by the action manager alone:
-- stopping that action must not free it halfway through the change.
test("a button held only by its zoom action is highlighted whole", function()
    local b = button()
    b:setHighlighted(true)
    bindtest.drain()
    eq(1, bindtest.retainCount(b))
    b:setHighlighted(false)
    eq(false, b:isHighlighted())
    eq(1, bindtest.retainCount(b))
end)

-- A script may scale a button's parts by NaN: its layout leaves them out
-- instead of stopping on the rect's assertion.
test("a button whose title is scaled by NaN still lays out", function()
    local b = button()
    b:getTitleLabelForState(CCControlStateNormal):setScale(0 / 0)
    b:setSelected(true)
    b:setHighlighted(true)
    eq(true, b:isSelected())
end)
