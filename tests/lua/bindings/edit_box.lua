-- Edit boxes from scripts: the script edit box's handler, the delegate
-- interface and the plain edit box.

bindtest.gl()

local function bg() return CCScale9Sprite:create() end

local FN = "toluafix_refid_function_mapping"

test("constants", function()
    eq(0, kBoxEditingTypeBegin) eq(1, kBoxEditingTypeEnd)
    eq(2, kBoxEditingTypeChanged) eq(3, kBoxEditingTypeReturn)
    eq(4, kKeyboardReturnTypeGo) eq(6, kEditBoxInputModeSingleLine)
    eq(4, kEditBoxInputFlagInitialCapsAllCharacters)
end)

test("a box from a size and the normal background", function()
    local box = CCEditBox:create(CCSizeMake(100, 30), bg())
    assert(box)
    eq(0, box:getMaxLength())
    eq("", box:getPlaceHolder())
    box:setText("abc")
    box:setText(nil)
    eq("abc", box:getText())
    box:setPlaceHolder("name")
    box:setPlaceHolder(nil)
    eq("name", box:getPlaceHolder())
    box:setMaxLength(4.9)
    eq(4, box:getMaxLength())
    box:setInputMode(kEditBoxInputModeNumeric)
    box:setInputFlag(kEditBoxInputFlagPassword)
    box:setReturnType(kKeyboardReturnTypeDone)
    box:setFontColor(ccc3(1, 2, 3))
    box:setPosition(CCPointMake(10, 20))
    eq(nil, CCEditBox:create(CCSizeMake(100, 30), nil))
    expect_error("error in function 'keyboardWillShow'", box.keyboardWillShow, box, nil)
    assert(box.__CCIMEDelegate__)
end)

test("an uninitialised box", function()
    local box = CCEditBox:new_local()
    eq(nil, box:getText())
    box:touchDownAction(nil, 32)
    eq(true, box:initWithSizeAndBackgroundSprite(CCSizeMake(50, 20), bg()))
    eq("", box:getText())
end)

test("the script box reports to its handler", function()
    local box = MyCCEditBox:create(CCSizeMake(100, 30), bg(), bg())
    local d = box.__CCEditBoxDelegate__
    -- Without a handler nothing is reported.
    eq("x", d:editBoxTextChanged(box, "x"))
    local before = bindtest.count(FN)
    local got = {}
    box:registerScriptHandler(function(e) got[#got + 1] = "first" end)
    box:registerScriptHandler(function(e) got[#got + 1] = e end)
    eq(before + 1, bindtest.count(FN), "the first handler is released")
    eq("typed", d:editBoxTextChanged(box, "typed"))
    eq(2, got[1])
    -- A tap opens the keyboard; leaving the scene ends editing.
    box:touchDownAction(box, 32)
    box:onExit()
    eq("2 0 1 3", table.concat(got, " "))
    d:editBoxReturn(box)
    eq(3, got[5])
    box:unregisterScriptHandler()
    eq(before, bindtest.count(FN))
    d:editBoxEditingDidBegin(box)
    eq(5, #got)
    expect_error("error in function 'registerScriptHandler'", box.registerScriptHandler, box, nil)
end)

test("a box entered by hand and held only by its touch handler leaves whole", function()
    local box = CCEditBox:create(CCSizeMake(100, 30), bg())
    box:onEnter()
    bindtest.drain()
    eq(1, bindtest.retainCount(box))
    box:onExit()
    expect_error("invalid 'self'", box.getMaxLength, box)
end)

-- The editor shows and hides the box's two labels: a script that removed the
-- box's children leaves it working.
test("a box whose children a script removed still opens its editor", function()
    local box = CCEditBox:create(CCSizeMake(100, 30), bg())
    box:retain()
    box:removeAllChildrenWithCleanup(true)
    collectgarbage("collect")
    bindtest.drain()
    box:touchDownAction(nil, 0)
    box:setText("typed")
    eq("typed", box:getText())
    box:release()
end)
