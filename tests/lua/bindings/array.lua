-- Arrays from scripts.

local function objs(n)
    local r = {}
    for i = 1, n do r[i] = CCArray:create() end
    return r
end

local function contents(a)
    local r = {}
    for i = 0, a:count() - 1 do r[#r + 1] = a:objectAtIndex(i) end
    return r
end

test("capacity starts at 1 and doubles", function()
    local a = CCArray:createWithCapacity(0)
    eq(1, a:capacity())
    for _, o in ipairs(objs(3)) do a:addObject(o) end
    eq(4, a:capacity())
    a:reduceMemoryFootprint()
    eq(3, a:capacity())
end)

test("indexes, membership and removal", function()
    local a = CCArray:create()
    local o, p = unpack(objs(2))
    eq(4294967295, a:indexOfObject(o))
    eq(4294967295, a:indexOfObject(nil))
    local before = o:retainCount()
    a:addObject(o)
    a:addObject(o)
    a:removeObject(o)
    eq(1, a:count())
    eq(before + 1, o:retainCount())
    a:addObject(p)
    eq(1, a:indexOfObject(p))
    eq(true, a:containsObject(p))
    eq(p, a:lastObject())
    eq(o, a:objectAtIndex(0))
    local d = CCDictionary:create()
    d:setObject(o, "k")
    eq("CCObject", tolua.type(d:allKeys():objectAtIndex(0)), "elements are pushed under CCObject")
    eq(nil, CCArray:create():lastObject())
    eq(nil, CCArray:create():randomObject())
end)

test("reordering", function()
    local x, y, z = unpack(objs(3))
    local a = CCArray:create()
    a:addObject(x) a:addObject(y) a:addObject(z)
    a:fastRemoveObjectAtIndex(0)
    local c = contents(a)
    eq(z, c[1]) eq(y, c[2])
    a:reverseObjects()
    c = contents(a)
    eq(y, c[1]) eq(z, c[2])
    a:exchangeObjectAtIndex(0, 1)
    eq(z, a:objectAtIndex(0))
    local before = x:retainCount()
    local b = CCArray:createWithObject(y)
    b:replaceObjectAtIndex(0, x, false)
    eq(x, b:objectAtIndex(0))
    eq(1, b:count())
    eq(before + 1, x:retainCount())
    y:release()   -- the reference the array dropped without releasing
end)

test("isEqualToArray compares element by element", function()
    local x, y = unpack(objs(2))
    local a, b = CCArray:createWithObject(x), CCArray:createWithObject(x)
    eq(true, a:isEqualToArray(b))
    b:addObject(y)
    eq(false, b:isEqualToArray(a), "a shorter array is not equal (and no fault)")
end)

test("broken preconditions are Lua errors, not aborts", function()
    local a = CCArray:create()
    local cases = {
        {"objectAtIndex", {0}}, {"objectAtIndex", {-1}}, {"removeLastObject", {}},
        {"removeObjectAtIndex", {0}}, {"fastRemoveObjectAtIndex", {3}}, {"exchangeObjectAtIndex", {0, 0}},
        {"insertObject", {a, 1}}, {"insertObject", {nil, 0}}, {"addObject", {nil}},
        {"replaceObjectAtIndex", {0, a}}, {"addObjectsFromArray", {a}}, {"addObjectsFromArray", {nil}},
        {"removeObjectsInArray", {nil}}, {"isEqualToArray", {nil}},
    }
    for _, c in ipairs(cases) do
        expect_error("error in function '" .. c[1] .. "'", a[c[1]], a, unpack(c[2], 1, 2))
    end
    expect_error("error in function 'createWithObject'", CCArray.createWithObject, CCArray, nil)
    eq(0, a:count())
end)

-- An index below zero (or NaN) is no element: refused like one past the end,
-- never taken as index 0.
test("an index below zero is refused like one past the end", function()
    local a = CCArray:create()
    local first, second = CCString:create("first"), CCString:create("second")
    a:addObject(first)
    a:addObject(second)
    local points = CCPointArray:create(2)
    points:addControlPoint(ccp(1, 1))
    points:addControlPoint(ccp(2, 2))
    local multiplex = CCLayerMultiplex:create(CCLayer:create())
    local cases = {
        {a, "objectAtIndex", {-1}}, {a, "objectAtIndex", {-0.5 - 1}}, {a, "objectAtIndex", {0 / 0}},
        {a, "removeObjectAtIndex", {-1}}, {a, "fastRemoveObjectAtIndex", {-1}},
        {a, "exchangeObjectAtIndex", {-1, 1}}, {a, "exchangeObjectAtIndex", {1, -1}},
        {a, "replaceObjectAtIndex", {-1, second}}, {a, "insertObject", {second, -1}},
        {points, "insertControlPoint", {ccp(0, 0), -1}}, {points, "replaceControlPoint", {ccp(0, 0), -1}},
        {points, "removeControlPointAtIndex", {-1}},
        {multiplex, "switchTo", {-1}}, {multiplex, "switchToAndReleaseMe", {-1}},
    }
    for _, c in ipairs(cases) do
        local obj, name, args = c[1], c[2], c[3]
        expect_error("error in function '" .. name .. "'", obj[name], obj, unpack(args, 1, 2))
    end
    eq(2, a:count())
    eq(first, a:objectAtIndex(0), "nothing moved")
    eq(second, a:objectAtIndex(1))
    eq(2, points:count())
    eq(1, points:getControlPointAtIndex(0).x)
    -- Within the bounds, fractions still truncate toward zero.
    eq(first, a:objectAtIndex(-0.5), "-0.5 is index 0")
end)

test("index conversions", function()
    local a = CCArray:create()
    local o = objs(1)[1]
    a:addObject(o)
    eq(o, a:objectAtIndex(0.9))
    eq(o, a:objectAtIndex("0"))
    a:insertObject(o, 0)
    eq(2, a:count())
end)

-- An array that holds itself is held by nothing else once the pool drains:
-- emptying it must not free it halfway.
test("an array held only by itself is emptied whole", function()
    local a = CCArray:create()
    a:addObject(CCString:create("v"))
    a:addObject(a)
    a:addObject(CCString:create("v"))
    bindtest.drain()
    eq(1, bindtest.retainCount(a))
    a:removeAllObjects()
    expect_error("invalid 'self'", a.count, a)

    local b = CCArray:create()
    b:addObject(b)
    b:addObject(CCString:create("v"))
    bindtest.drain()
    b:removeObjectsInArray(b)
    expect_error("invalid 'self'", b.count, b)

    -- The array of objects to remove held only by the one emptied.
    local c = CCArray:create()
    local minus = CCArray:create()
    c:retain()
    c:addObject(minus)
    minus:addObject(minus)
    minus:addObject(c)
    bindtest.drain()
    c:removeObjectsInArray(minus)
    eq(0, c:count())
    -- Now held by itself alone: emptying it lets it and c go.
    minus:removeAllObjects()
    expect_error("invalid 'self'", minus.count, minus)
    c:release()
end)
