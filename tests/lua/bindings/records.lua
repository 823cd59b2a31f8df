-- Value records and the GL matrix stack.

test("colour makers and conversions", function()
    local c = ccc3(300, -1, 255.9)
    eq(255, c.r) eq(0, c.g) eq(255, c.b)
    local w = ccColor3B:new()
    eq(0, w.r)
    w.r = 256
    eq(255, w.r)
    tolua.takeownership(w)   -- made by new: the script frees it
    eq(0, ccColor3B().g, "the call form")
    local f = ccc4FFromccc3B(ccc3(255, 0, 0))
    eq(1, f.r) eq(0, f.g) eq(1, f.a)
    local h = ccc4FFromccc3B(ccc3(128, 128, 128))
    eq(ccc4f(128 / 255, 0, 0, 0).r, h.r, "128/255 as a float")
    eq(false, ccc4FEqual(ccc4f(1, 1, 1, 1), ccc4f(1, 1, 1, 0.5)))
    eq(true, ccc4FEqual(ccc4FFromccc4B(ccc4(255, 255, 255, 255)), ccc4f(1, 1, 1, 1)))
    local g = ccg(2.9, -2.9)
    eq(2, g.x) eq(-2, g.y)
    eq(3, vertex3(1, 2, 3).z)
    eq(0.5, tex2(0.5, 1).u)
end)

-- Colour and opacity components from scripts are clamped to 0..255 (not
-- wrapped to their low eight bits), whichever way they arrive.
test("colour and opacity components are clamped, not wrapped", function()
    local function rgb(c) return {c.r, c.g, c.b} end
    local same = function(want, got, what)
        for i = 1, #want do eq(want[i], got[i], what .. " [" .. i .. "]") end
    end
    same({255, 0, 128}, rgb(ccc3(300, -5, 128)), "ccc3")
    same({255, 0, 128}, rgb(ccc3(1e10, -1e10, 128.7)), "ccc3 far out")
    same({0, 0, 0}, rgb(ccc3(0 / 0, -0.5, 0.5)), "NaN and fractions")
    local c4 = ccc4(256, -1, 255, 511)
    same({255, 0, 255, 255}, {c4.r, c4.g, c4.b, c4.a}, "ccc4")
    local f = ccColor3B()
    f.r, f.g, f.b = 300, -20, 20
    same({255, 0, 20}, rgb(f), "fields of ccColor3B")
    c4.a = -300
    eq(0, c4.a, "field a of ccColor4B")
    local nodes = {
        CCLayerColor:create(ccc4(0, 0, 0, 0)), CCSprite:create(), CCLabelBMFont:create(),
        CCMenu:create(), CCMenuItemLabel:create(CCLabelTTF:create("a", "Arial", 12)),
    }
    for _, n in ipairs(nodes) do
        local name = tolua.type(n)
        n:setOpacity(300) eq(255, n:getOpacity(), name .. " opacity 300")
        n:setOpacity(-20) eq(0, n:getOpacity(), name .. " opacity -20")
        n:setOpacity(256.5) eq(255, n:getOpacity(), name .. " opacity 256.5")
    end
    local layer = CCLayerGradient:create(ccc4(0, 0, 0, 0), ccc4(0, 0, 0, 0))
    layer:setStartOpacity(-1) eq(0, layer:getStartOpacity())
    layer:setEndOpacity(1000) eq(255, layer:getEndOpacity())
    -- Actions take the same components.
    local node = CCLayerColor:create(ccc4(9, 9, 9, 9))
    bindtest.actionManager():addAction(CCFadeTo:create(1, 300), node, false)
    bindtest.tick(0) bindtest.tick(2)
    eq(255, node:getOpacity(), "CCFadeTo to 300")
    bindtest.actionManager():addAction(CCTintTo:create(1, 300, -5, 128), node, false)
    bindtest.tick(0) bindtest.tick(2)
    same({255, 0, 128}, rgb(node:getColor()), "CCTintTo to (300, -5, 128)")
end)

test("record members alias their owner; assignment copies", function()
    local ps = ccPointSprite:new_local()
    ps.color.r = 7
    eq(7, ps.color.r)
    local q = ccQuad2()
    local v = vertex2(1, 2)
    q.tl = v
    v.x = 9
    eq(1, q.tl.x)
    local fd = ccAnimationFrameData()
    fd.size = CCSizeMake(3, 4)
    eq(4, fd.size.height)
    fd.delay = 0.25
    eq(0.25, fd.delay)
    local quad = ccV3F_C4B_T2F_Quad()
    quad.bl.colors.a = 200
    eq(200, quad.bl.colors.a)
end)

test("the matrix stack; popping past the bottom is refused", function()
    kmGLFreeAll()
    kmGLMatrixMode(5888)
    kmGLLoadIdentity()
    local m = probeMatrix()
    kmGLPushMatrix()
    kmGLTranslatef(1, 2, 3)
    kmGLGetMatrix(5888, m)
    eq(1, m.mat[12]) eq(2, m.mat[13]) eq(3, m.mat[14]) eq(1, m.mat[15])
    kmGLPopMatrix()
    kmGLGetMatrix(5888, m)
    eq(0, m.mat[12])
    kmGLPopMatrix()   -- the base matrix stays
    kmGLGetMatrix(5888, m)
    eq(1, m.mat[0])
    local lines = bindtest.log()
    eq(true, lines[#lines]:find("cannot pop", 1, true) ~= nil, "the refused pop is logged")
    m.mat[12] = 5
    kmGLGetMatrix(1234, m)
    eq(5, m.mat[12], "an unknown mode leaves the matrix")
    kmGLLoadMatrix(m)
    kmGLGetMatrix(5888, m)
    eq(5, m.mat[12])
    expect_error("Invalid matrix mode specified", kmGLMatrixMode, 1)
    expect_error("array indexing out of range.", function() return m.mat[16] end)
    kmGLLoadMatrix(nil)
    kmGLFreeAll()
end)

test("a reference into an engine object fails with invalid self once the object went", function()
    local item = CCProgressTimer:create(CCSprite:create())
    item:setColor(ccc3(10, 20, 30))
    local colour = item:getColor()
    -- While the object lives, the handle reads and writes its member.
    item:retain()
    bindtest.drain()
    eq(20, colour.g)
    colour.g = 21
    eq(21, item:getColor().g)
    item:release()
    expect_error("invalid 'self'", function() return colour.g end)
    expect_error("invalid 'self'", function() colour.r = 5 end)
end)
