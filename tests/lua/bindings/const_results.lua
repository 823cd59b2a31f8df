-- Every binding whose result is of a const type gives a handle of exactly
-- that type, and the handle is the one tolua++'s own push of the address
-- under that type name finds (same handle, type unchanged).

bindtest.gl()

test("results of const types carry the const type name", function()
    local rt = CCRenderTexture:create(16, 16)
    local tex = rt:getSprite():getTexture()
    local dict, byNumber = CCDictionary:create(), CCDictionary:create()
    dict:setObject(CCString:create("v"), "k")
    byNumber:setObject(CCString:create("w"), 3)
    -- The strings' handles go: they are pushed afresh below (a handle still
    -- alive would keep its more specialised type, as tolua++ does).
    collectgarbage("collect")
    bindtest.window(800, 480)
    local view = CCDirector:sharedDirector():getOpenGLView()
    local frame = CCSpriteFrame:createWithTexture(tex, CCRectMake(0, 0, 4, 4))
    local system = CCParticleSystemQuad:create()
    local button = CCControlButton:create("OK", "Helvetica", 12)
    local cases = {
        {"CCDictionary:valueForKey(string)", function() return dict:valueForKey("k") end, "const CCString"},
        {"CCDictionary:valueForKey(int)", function() return byNumber:valueForKey(3) end, "const CCString"},
        {"CCEGLViewProtocol:getFrameSize", function() return view:getFrameSize() end, "const CCSize"},
        {"CCEGLViewProtocol:getDesignResolutionSize", function() return view:getDesignResolutionSize() end, "const CCSize"},
        {"CCEGLViewProtocol:getViewPortRect", function() return view:getViewPortRect() end, "const CCRect"},
        {"CCSpriteFrame:getOriginalSize", function() return frame:getOriginalSize() end, "const CCSize"},
        {"CCSpriteFrame:getOffset", function() return frame:getOffset() end, "const CCPoint"},
        {"CCMotionStreak:getColor", function()
            return CCMotionStreak:create(0.5, -1, 10, ccc3(1, 2, 3), tex):getColor() end, "const ccColor3B"},
        {"CCLabelBMFont:getColor", function() return CCLabelBMFont:create():getColor() end, "const ccColor3B"},
        {"CCMenuItemLabel:getDisabledColor", function()
            return CCMenuItemLabel:create(CCLabelTTF:create("a", "Arial", 12)):getDisabledColor() end, "const ccColor3B"},
        {"CCParticleSystem:getGravity", function() return system:getGravity() end, "const CCPoint"},
        {"CCParticleSystem:getStartColor", function() return system:getStartColor() end, "const ccColor4F"},
        {"CCParticleSystem:getStartColorVar", function() return system:getStartColorVar() end, "const ccColor4F"},
        {"CCParticleSystem:getEndColor", function() return system:getEndColor() end, "const ccColor4F"},
        {"CCParticleSystem:getEndColorVar", function() return system:getEndColorVar() end, "const ccColor4F"},
        {"CCProgressTimer:getColor", function()
            return CCProgressTimer:create(CCSprite:createWithTexture(tex)):getColor() end, "const ccColor3B"},
        {"CCScrollView:getContentSize", function() return CCScrollView:create():getContentSize() end, "const CCSize"},
        {"CCControlButton:getTitleColorForState", function()
            return button:getTitleColorForState(CCControlStateNormal) end, "const ccColor3B"},
    }
    for _, c in ipairs(cases) do
        local name, get, typeName = c[1], c[2], c[3]
        local r = get()
        eq(typeName, tolua.type(r), name)
        eq(r, tolua.cast(r, typeName), name .. ": tolua++'s push finds the same handle")
        eq(typeName, tolua.type(r), name .. ": and keeps its type")
    end
    rt = nil
end)

test("a copy of a const type is read-only and owned by the interpreter", function()
    local button = CCControlButton:create("OK", "Helvetica", 12)
    button:setTitleColorForState(ccc3(1, 2, 3), CCControlStateNormal)
    local c = button:getTitleColorForState(CCControlStateNormal)
    eq(2, c.g)
    -- a const handle passes a const reference argument, and is a copy
    local label = CCLabelTTF:create("a", "Arial", 12)
    label:setColor(c)
    eq(1, label:getColor().r)
    button:setTitleColorForState(ccc3(9, 9, 9), CCControlStateNormal)
    eq(1, c.r, "the copy is independent of the button")
    local seen = setmetatable({}, {__mode = "k"})
    seen[c] = true
    c = nil
    collectgarbage("collect")
    collectgarbage("collect")
    eq(nil, next(seen), "collected")
end)
