-- The edit field and the rich-text view from scripts.

bindtest.gl()

-- An animate action of n frames of 16 x 12 points (no picture needed).
local function animate(n)
    local frames = CCArray:create()
    for i = 0, n - 1 do
        frames:addObject(CCSpriteFrame:create("none.png", CCRectMake(16 * i, 0, 16, 12)))
    end
    return CCAnimate:create(CCAnimation:createWithSpriteFrames(frames, 0.1))
end

local FN = "toluafix_refid_function_mapping"

test("character limit and password", function()
    local e = CEdit:create("name", "Arial", 16)
    assert(e)
    local got = {}
    e:registerScriptHandler(function(code) got[#got + 1] = code end)
    e:setCharLimit(3.7)
    for _, c in ipairs({"a", "b", "c"}) do
        eq(true, e:onTextFieldInsertText(e, c, 1))
    end
    eq(true, e:onTextFieldInsertText(e, "d", 1))
    eq("abc", e:getString())
    eq("2 2 2", table.concat(got, " "))
    -- The return key is left to the text field.
    eq(false, e:onTextFieldInsertText(e, "\n", 1))
    expect_error("the text must hold the length given", e.onTextFieldInsertText, e, e, "ab", 5)
    expect_error("the text must hold the length given", e.onTextFieldInsertText, e, e, nil, 0)

    local p = CEdit:textFieldWithPlaceHolder("pin", "Arial", 16)
    p:setPassword(true)
    p:onTextFieldInsertText(p, "\195\169", 2)
    p:onTextFieldInsertText(p, "z", 1)
    eq("***", p:getString())
    eq(false, p:onTextFieldDetachWithIME(p))
    eq(false, p:onTextFieldAttachWithIME(p))
    local r = p:getRect()
    eq(0, r.origin.x)
    expect_error("pTouch != __null", p.isInTextField, p, nil)
    expect_error("pTouch != __null", p.ccTouchBegan, p, nil, nil)
    assert(p.__CCTextFieldDelegate__ and p.__CCTouchDelegate__)
end)

test("handlers of the edit field", function()
    local e = CEdit:create(nil, "Arial", 12)
    local before = bindtest.count(FN)
    local got = {}
    e:registerScriptHandler(function(code) got[#got + 1] = "old" end)
    e:registerScriptHandler(function(code) got[#got + 1] = code end)
    eq(before + 1, bindtest.count(FN))
    -- The field is its own text-field delegate once it enters a scene.
    e:onEnter()
    e:openIME()
    e:closeIME()
    e:onExit()
    eq("0 3 1", table.concat(got, " "))
    e:unregisterScriptHandler()
    eq(before, bindtest.count(FN))
end)

test("rich text", function()
    local v = CRichDisplayer:create(CCSizeMake(200, 100))
    eq(0, v:getRows())
    eq(0, v:getRowTotalHeight(0))
    v:addXMLString("<text font='Arial' size='12' color='0,255,0'>hello</text><br/><text font='Arial' size='12'>world</text>")
    eq(2, v:getRows())
    assert(v:getRowTotalHeight(9) > 0)
    near(v:getRowTotalHeight(2), v:getRowTotalHeight(9))
    v:addXMLString(nil)
    v:addXMLString("<text>unclosed")
    eq(2, v:getRows())
    v:setPList(nil)
    v:setPList("sheet.plist")
    local before = bindtest.count(FN)
    v:registerScriptLinkClickHandler(function() end)
    v:registerScriptLinkClickHandler(function() end)
    eq(before + 1, bindtest.count(FN))
    v:unregisterScriptLinkClickHandler()
    eq(before, bindtest.count(FN))
    v:clear()
    eq(0, v:getRows())
end)

test("animation elements come from the script", function()
    local calls = {}
    _G.ResourceManager_createEffectAnimation = function(name)
        calls[#calls + 1] = name
        if name == "fire" then return animate(2) end
        if name == "one" then return animate(1) end
        if name == "bad" then error("no such effect") end
        return CCNode:create()
    end
    local v = CRichDisplayer:create(CCSizeMake(200, 100))
    v:addXMLString("<animation name='one'/><animation name='bad'/><animation name='node'/><animation/>")
    eq(0, v:getRows())
    eq(4, #calls)
    v:addXMLString("<animation name='fire'/>")
    eq(1, v:getRows())
    eq(12, v:getRowTotalHeight(1))
    eq("one bad node  fire", table.concat(calls, " "))
    _G.ResourceManager_createEffectAnimation = nil
    v:addXMLString("<animation name='fire'/>")
    eq(5, #calls)
    eq(1, v:getRows())
end)

test("the map manager's diagnostic adds a label and a rich text to g_scene", function()
    local mm = CMapManager:getInstance()
    _G.g_scene = nil
    mm:test()
    _G.g_scene = CCNode:create()
    mm:test()
    eq(2, g_scene:getChildrenCount())
    local found = false
    for _, l in ipairs(bindtest.log()) do
        if l:find("string len 43 label len", 1, true) then found = true end
    end
    assert(found, "the label's sizes are logged")
    _G.g_scene = nil
end)

test("an edit field entered twice keeps its one touch handler", function()
    local e = CEdit:create(nil, "Arial", 12)
    e:onEnter()
    e:onEnter()
    e:onExit()
    -- Entering again after the exit registers it anew.
    e:onEnter()
    e:onExit()
end)


-- A field registers itself when it enters; enabling it for touches as a
-- sprite must not register it a second time (the dispatcher would stop the
-- program).
test("a running edit field enabled for touches keeps its one handler", function()
    local e = CEdit:create("", "Arial", 12)
    e:onEnter()
    e:setTouchEnabled(true)
    e:setTouchPriority(4)
    e:onExit()
    -- Touch-enabled, it enters through the sprite's registration.
    e:onEnter()
    e:setTouchEnabled(false)
    e:setTouchEnabled(true)
    e:onExit()
end)

test("an edit field entered by hand and held only by its touch handler leaves whole", function()
    local e = CEdit:create("", "Arial", 12)
    e:onEnter()
    bindtest.drain()
    eq(1, bindtest.retainCount(e))
    e:onExit()
    expect_error("invalid 'self'", e.getString, e)
    -- Enabled for touches as a sprite, it changes priority held by its
    -- handler alone.
    local f = CEdit:create("", "Arial", 12)
    f:onEnter()
    f:setTouchEnabled(true)
    bindtest.drain()
    eq(1, bindtest.retainCount(f))
    f:setTouchPriority(2)
    eq(1, bindtest.retainCount(f))
    f:onExit()
    bindtest.drain()
    expect_error("invalid 'self'", f.getString, f)
end)
