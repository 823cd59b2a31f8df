-- The binding conventions, one case table per convention, on the test-only
-- probe classes (bound by the same generator as the engine).

local function probe() return BindProbe:create() end

test("numbers are truncated, saturated and wrapped without undefined casts", function()
    local p = probe()
    local cases = {
        {"takeInt", 1.9, 1}, {"takeInt", -1.9, -1}, {"takeInt", "3", 3}, {"takeInt", 0/0, 0},
        {"takeInt", 1e10, 2147483647}, {"takeInt", -1e10, -2147483648},
        {"takeUnsigned", -1, 0}, {"takeUnsigned", 3e9, 3000000000}, {"takeUnsigned", 4294967296, 4294967295},
        {"takeUnsigned", 0/0, 0}, {"takeUnsigned", 3758096384, 3758096384},
        {"takeByte", 300, 44}, {"takeByte", -1, 255}, {"takeByte", 255.9, 255}, {"takeByte", 1e12, 255},
        {"takeShort", 70000, 4464}, {"takeShort", -1, -1},
        {"takeFloat", 1.1, 1.10000002384185791015625}, {"takeFloat", 1e300, math.huge},
        {"takeFloat", -1e300, -math.huge},
        {"takeDouble", 1.1, 1.1}, {"takeInt64", 2^53, 2^53}, {"takeInt64", -1e30, -2^63},
    }
    for _, c in ipairs(cases) do
        eq(c[3], p[c[1]](p, c[2]), c[1] .. "(" .. tostring(c[2]) .. ")")
    end
    local nan = p:takeFloat(0/0)
    eq(true, nan ~= nan, "NaN stays NaN in a float")
    expect_error("'number' expected", p.takeInt, p, nil)
    expect_error("'number' expected", p.takeInt, p, "x")
end)

test("strings and booleans", function()
    local p = probe()
    eq("(null)", p:takeString(nil), "nil string reaches C++ as null")
    eq("12", p:takeString(12), "a number passes as its text")
    eq("[]", p:takeCppString(nil), "nil is the empty library string")
    eq("[abc]", p:takeCppString("abc"))
    eq(false, p:takeBool(nil))
    eq(true, p:takeBool(true))
    expect_error("'boolean' expected", p.takeBool, p, 1)
end)

test("optional arguments: absent gives the default, nil is checked", function()
    local p = probe()
    eq(107, p:optional(1))
    eq(102, p:optional(1, 2))
    expect_error("'number' expected", p.optional, p, 1, nil)
    eq(true, p:optionalBool())
    eq(false, p:optionalBool(nil))
    eq(nil, p:passObject())
    eq(p, p:passObject(p), "the same object gives the same handle")
    eq(5, p:takeRecordOr())
    expect_error("'value' expected", p.takeRecordOr, p, nil)
end)

test("objects by value need a handle, not nil", function()
    local p = probe()
    eq(2.5, p:takeRecord(ProbeRecord(2.5)))
    local err = expect_error("'value' expected", p.takeRecord, p, nil)
    expect_error("argument #2", function() error(err) end)
    expect_error("'const ProbeRecord' expected", p.takeRecord, p, p)
end)

test("an extra argument fails the end check", function()
    local p = probe()
    local err = expect_error("error in function 'takeInt'", p.takeInt, p, 1, 2)
    expect_error("argument #3", function() error(err) end)
    expect_error("'[no object]' expected", function() error(err) end)
end)

test("overloads fall back to earlier ones; the first reports", function()
    local p = probe()
    eq(1, p:over(1))
    eq(2, p:over(1, 2))
    eq(3, p:over(1, 2, 3))
    local err = expect_error("error in function 'over'", p.over, p, "x")
    expect_error("argument #2 is 'string'; 'number' expected", function() error(err) end)
end)

test("new is owned by the script, new_local and the call form by the collector", function()
    local before = probeRecordsDestroyed()
    local kept = ProbeRecord:new(1)
    do local a, b = ProbeRecord:new_local(2), ProbeRecord(3) end
    collectgarbage("collect")
    eq(before + 2, probeRecordsDestroyed(), "collected records")
    eq(1, kept.x)
    kept:delete()
    eq(before + 3, probeRecordsDestroyed(), "deleted record")
    eq(0, ProbeRecord().x, "the form without numbers")
    expect_error("error in function 'new'", ProbeRecord.new, ProbeRecord, "x")
    expect_error("error in function 'new'", ProbeRecord, "x")
    collectgarbage("collect")
    local mid = probeRecordsDestroyed()
    do local c = probeRecord(4) end
    collectgarbage("collect")
    eq(mid + 1, probeRecordsDestroyed(), "collected copy results")
end)

test("a collected engine object gives up only the script's reference", function()
    local before = probeDestroyed()
    local arr = CCArray:create()
    do arr:addObject(BindProbe()) end
    collectgarbage("collect")
    eq(before, probeDestroyed(), "still held by the array")
    eq(1, bindtest.retainCount(arr:objectAtIndex(0)))
    arr:removeAllObjects()
    eq(before + 1, probeDestroyed(), "freed with its last reference")
end)

test("fields: numbers, strings, records into the owner, errors", function()
    local p = probe()
    -- a const reference result is a read-only handle into the owner
    eq("const ProbeRecord", tolua.type(p:recordRef()))
    expect_error("error in function 'delete'", p:recordRef().delete, p:recordRef())
    p.value = 5.7
    eq(5, p.value)
    expect_error("invalid type in variable assignment", function() p.value = "x" end)
    p.name = "abc"
    eq("abc", p.name)
    p.name = nil
    eq("", p.name)
    local r = p.record
    r.x = 3
    eq(3, p:takeRecord(p.record), "a record field is a handle into the owner")
    local src = ProbeRecord(7)
    p.record = src
    src.x = 8
    eq(7, p.record.x, "assigning a record field copies")
    local before = probeRecordsDestroyed()
    do
        local k = p:constCopyRecord()
        eq("const ProbeRecord", tolua.type(k), "a copy of a const type is typed so")
        eq(7, k.x)
    end
    collectgarbage("collect")
    eq(before + 1, probeRecordsDestroyed(), "and collected")
    local c = p:copyRecord()
    c.x = 9
    eq(7, p.record.x, "a copy result is independent")
    eq(7, p:recordRef().x)
    eq(7, p.__ProbeRecord__.x, "a secondary-base field")
    r.b = 300
    eq(44, r.b, "byte members keep the low bits")
end)

test("the array field", function()
    local p = probe()
    p.mat[0] = 1.5
    p.mat[3] = 2
    eq(1.5, p.mat[0])
    eq(2, p.mat[3])
    expect_error("array indexing out of range.", function() return p.mat[4] end)
    expect_error("array indexing out of range.", function() return p.mat[-1] end)
    expect_error("invalid type in array indexing", function() return p.mat.x end)
    p.mat[1] = "abc"
    eq(0, p.mat[1], "a value that is no number stores 0")
end)

test("in-out numbers are pushed after the result", function()
    local ok, a, b = probe():twice(1.5, 2)
    eq(true, ok)
    eq(3, a)
    eq(3, b)
end)

test("function arguments become handler ids only when the call goes through", function()
    local p = probe()
    local n = bindtest.count("toluafix_refid_function_mapping")
    p:keepHandler(function() end)
    eq(n + 1, bindtest.count("toluafix_refid_function_mapping"))
    expect_error("argument #2 is 'nil'; 'function' expected", p.keepHandler, p, nil)
    expect_error("argument #2 is 'number'; 'function' expected", p.keepHandler, p, 1)
    expect_error("invalid 'self' in function 'keepHandler'", p.keepHandler, nil, function() end)
    eq(n + 1, bindtest.count("toluafix_refid_function_mapping"), "no id taken by a refused call")
end)

test("self errors, their names, and preconditions", function()
    local p = probe()
    expect_error("invalid 'self' in function 'takeInt'", p.takeInt, nil, 1)
    expect_error("invalid 'self' in function 'end'", p.named, nil, 1)
    expect_error("error in function 'named'", p.named, p, "x")
    expect_error("error in function 'checked': negative values are refused", p.checked, p, -1)
    eq(0, p:checked(0))
    expect_error("invalid 'self' in accessing variable 'value'", function() return BindProbe[".get"].value(nil) end)
end)

test("a static passes only its own class table", function()
    expect_error("error in function 'create'", BindProbe.create, BindProbeChild)
    expect_error("error in function 'create'", BindProbe.create, {})
end)

test("tracked handles: one handle per object, invalidated on destruction", function()
    local p = BindProbe:create()
    local refid, uid = bindtest.refid(p)
    eq(uid, refid, "the reference id is the object's id")
    eq(p, p:passObject(p))
    local other = BindProbe:create()
    other:retain()
    local child = BindProbe:create()
    other:setChild(child)
    bindtest.drain()   -- p and child's pool reference go
    expect_error("invalid 'self' in function 'takeInt'", p.takeInt, p, 1)
    expect_error("invalid 'self' in accessing variable 'value'", function() return p.value end)
    eq(nil, other:passObject(p), "a dead handle passes as null")
    eq(child, other:getChild(), "a live child keeps its handle")
    other:release()
    expect_error("invalid 'self' in function 'getChild'", child.getChild, child)
end)

test("casts to the const form of a name-only type: re-push and collection", function()
    -- A collected handle cast to such a type is collected without a fault.
    local b = tolua.cast(ccColor3B(), "const CCZone")
    eq("const CCZone", tolua.type(b))
    b = nil
    collectgarbage("collect")
    -- Pushed again under the type itself, the same handle takes that type;
    -- under its const form again it keeps the more specialised one.
    -- (An engine object is cast only to a class it is; a value's class is
    -- not known, so it takes any.)
    eq(nil, tolua.cast(CCArray:create(), "CCSet"))
    local a = ccColor3B()
    a.r = 7
    local c = tolua.cast(a, "const CCZone")
    eq("const CCZone", tolua.type(c))
    local d = tolua.cast(a, "CCZone")
    eq("userdata", type(d))
    eq(c, d)
    eq("CCZone", tolua.type(d))
    eq(d, tolua.cast(a, "const CCZone"))
    eq("CCZone", tolua.type(d))
    c, d = nil, nil
    collectgarbage("collect")
    eq(7, tolua.cast(a, "ccColor3B").r)
end)

test("a handle into a record's member keeps the record from the collector", function()
    local seen = setmetatable({}, {__mode = "v"})
    local quad = ccV3F_C4B_T2F_Quad()
    seen[1] = quad
    local corner = quad.tl
    local tex = corner.texCoords
    quad, corner = nil, nil
    collectgarbage("collect")
    collectgarbage("collect")
    eq("userdata", type(seen[1]), "the quad lives while a handle into it does")
    tex.u = 0.5
    near(0.5, tex.u)
    tex = nil
    -- Each link of the chain (texCoords, corner, quad) takes two cycles: a
    -- handle is finalised in one and its weak entry cleared in the next.
    for _ = 1, 8 do collectgarbage("collect") end
    eq(nil, seen[1], "and goes with the last one")
end)

test("a value or record is cast to an engine object class only when it is one", function()
    -- A record read as an engine object would be retained and freed as one.
    eq(nil, tolua.cast(ccBezierConfig(), "CCObject"))
    eq(nil, tolua.cast(ccColor3B(), "CCNode"))
    eq(nil, tolua.cast(CCPointMake(1, 2), "CCNode"))
    -- Its own class and its bases still take it.
    local p = CCPointMake(1, 2)
    assert(tolua.cast(p, "CCObject"), "its base takes it")
    eq(1, tolua.cast(p, "CCPoint").x)
    local n = CCNode:create()
    n:setUserObject(tolua.cast(ccBezierConfig(), "CCObject"))
    eq(nil, n:getUserObject())
end)
