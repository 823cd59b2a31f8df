-- Points, sizes, rectangles and point maths.

local F = 1.10000002384185791015625

test("points, sizes and rects", function()
    eq(F, ccp(1.1, 2).x)
    eq(0, CCPoint().x)
    eq(4, CCPoint(3, 4).y)
    expect_error("error in function 'new'", CCPoint.new_local, CCPoint, "x", 1)
    eq(true, ccp(1, 2):equals(CCPointMake(1, 2)))
    eq(5, CCSizeMake(5, 6).width)
    local r = CCRectMake(10, 20, 30, 40)
    eq(40, r:getMaxX())
    eq(40, r:getMidY())
    eq(true, r:containsPoint(ccp(40, 60)))
    eq(false, r:containsPoint(ccp(40.5, 60)))
    eq(true, r:intersectsRect(CCRect(40, 60, 5, 5)))
    expect_error("must not be negative", CCRectMake, 0, 0, -1, 1)
    expect_error("must not be negative", CCRect, 0, 0, 1, -1)
end)

test("rect fields are handles into the rect", function()
    local r = CCRectMake(1, 2, 3, 4)
    local old = ccp(r.origin.x, r.origin.y)
    local o = r.origin
    o.x = 5
    eq(5, r:getMinX())
    eq(1, old.x)
    r.size = CCSizeMake(7, 8)
    eq(12, r:getMaxX())
end)

test("a point made by new belongs to the script until released", function()
    local p = CCPoint:new(1, 2)
    eq(1, p:retainCount())
    p:release()
    expect_error("invalid 'self' in accessing variable 'x'", function() return p.x end)
    local arr = CCArray:create()
    do arr:addObject(ccp(1, 2)) end
    collectgarbage("collect")
    local q = tolua.cast(arr:objectAtIndex(0), "CCPoint")
    eq(1, q:retainCount(), "the collector gave up only its own reference")
    eq(2, q.y)
end)

test("point maths", function()
    local cases = {
        {ccpAdd(ccp(1, 2), ccp(3, 4)), 4, 6}, {ccpSub(ccp(1, 2), ccp(3, 4)), -2, -2},
        {ccpNeg(ccp(1, -2)), -1, 2}, {ccpMult(ccp(1, 2), 3), 3, 6}, {ccpMidpoint(ccp(0, 0), ccp(2, 4)), 1, 2},
        {ccpPerp(ccp(1, 2)), -2, 1}, {ccpRPerp(ccp(1, 2)), 2, -1}, {ccpForAngle(0), 1, 0},
        {ccpClamp(ccp(5, -5), ccp(0, 0), ccp(1, 1)), 1, 0}, {ccpFromSize(CCSizeMake(3, 4)), 3, 4},
        {ccpLerp(ccp(0, 0), ccp(10, 20), 0.5), 5, 10}, {ccpCompMult(ccp(2, 3), ccp(4, 5)), 8, 15},
        {ccpIntersectPoint(ccp(0, 0), ccp(2, 2), ccp(0, 2), ccp(2, 0)), 1, 1},
    }
    for i, c in ipairs(cases) do
        near(c[2], c[1].x, 1e-6, "case " .. i .. " x")
        near(c[3], c[1].y, 1e-6, "case " .. i .. " y")
    end
    eq(11, ccpDot(ccp(1, 2), ccp(3, 4)))
    eq(-2, ccpCross(ccp(1, 2), ccp(3, 4)))
    eq(5, ccpLength(ccp(3, 4)))
    eq(25, ccpLengthSQ(ccp(3, 4)))
    eq(5, ccpDistance(ccp(0, 0), ccp(3, 4)))
    eq(5, clampf(5, 10, 0))
    eq(0, clampf(-1, 10, 0))
    eq(10, clampf(11, 10, 0))
    local n = ccpNormalize(ccp(0, 0))
    eq(true, n.x ~= n.x, "normalizing the zero point gives NaN")
    eq(0, ccpAngle(ccp(1, 0), ccp(2, 0)))
    near(math.pi / 2, ccpAngleSigned(ccp(1, 0), ccp(0, 1)), 1e-6)
    near(-math.pi / 2, ccpAngleSigned(ccp(0, 1), ccp(1, 0)), 1e-6)
    eq(true, ccpFuzzyEqual(ccp(1, 1), ccp(1.5, 0.5), 0.5))
    expect_error("'value' expected", ccpAdd, nil, ccp(1, 1))
end)

test("ccpLineIntersect returns the two numbers after its result", function()
    local ok, s, t = ccpLineIntersect(ccp(0, 0), ccp(0, 0), ccp(1, 1), ccp(2, 2), 1.1, 7)
    eq(false, ok) eq(F, s) eq(7, t)
    ok = ccpLineIntersect(ccp(0, 0), ccp(1, 0), ccp(0, 1), ccp(1, 1), 0, 0)
    eq(false, ok)
    ok, s, t = ccpLineIntersect(ccp(0, 0), ccp(2, 2), ccp(0, 2), ccp(2, 0), 0, 0)
    eq(true, ok) eq(0.5, s) eq(0.5, t)
    eq(true, ccpSegmentIntersect(ccp(0, 0), ccp(2, 2), ccp(0, 2), ccp(2, 0)))
end)

test("a rect made negative through its fields is still copied, not stopped on", function()
    local r = CCRect(1, 2, 3, 4)
    r.size.width = -5
    local c = tolua.cast(r:copy(), "CCRect")
    eq(-5, c.size.width)
    eq(2, c.origin.y)
    c:release()
end)

test("a NaN transform gives a NaN rect instead of stopping the program", function()
    local r = CCRectApplyAffineTransform(CCRect(0, 0, 1, 1), CCAffineTransformMake(0 / 0, 0, 0, 1, 0, 0))
    eq(true, r.size.width ~= r.size.width)
    local node = CCNode:create()
    node:setContentSize(CCSize(4, 4))
    node:setScale(0 / 0)
    local box = node:boundingBox()
    eq(true, box.size.width ~= box.size.width)
end)

test("sprites and sprite frames refuse rects without area from scripts", function()
    local text = "width and height of Rect must not less than 0."
    local bad = CCRect(0, 0, 4, 4)
    bad.size.width = -1
    local nan = CCRect(0, 0, 4, 4)
    nan.size.height = 0 / 0
    local sprite = CCSprite:create()
    local frame = CCSpriteFrame:createWithTexture(nil, CCRect(0, 0, 4, 4))
    for _, r in ipairs({bad, nan}) do
        expect_error(text, CCSpriteFrame.createWithTexture, CCSpriteFrame, nil, r)
        expect_error(text, CCSpriteFrame.createWithTexture, CCSpriteFrame, nil, r, false, ccp(0, 0), CCSizeMake(1, 1))
        expect_error(text, CCSpriteFrame.create, CCSpriteFrame, "none.png", r)
        expect_error(text, frame.setRect, frame, r)
        expect_error(text, frame.setRectInPixels, frame, r)
        expect_error(text, CCSprite.createWithTexture, CCSprite, nil, r)
        expect_error(text, sprite.setTextureRect, sprite, r)
        expect_error(text, sprite.setVertexRect, sprite, r)
    end
    -- A rect with area still works.
    eq(4, frame:getRect().size.width)
end)
