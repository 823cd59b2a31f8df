-- The functions of the tolua module with every kind of bad argument: each
-- gives a Lua error that names the problem, or its documented result.

-- A handle whose object has been destroyed.
local function deadHandle()
    local p = BindProbe:new()
    p:release()
    return p
end

test("cast refuses unknown type names and values that are no handles", function()
    local node = CCNode:create()
    local cases = {
        {{node, "CCSprit"}, "bad argument #2 to 'tolua.cast' (unknown type 'CCSprit')"},
        {{node, ""}, "bad argument #2 to 'tolua.cast' (unknown type '')"},
        {{node, "const CCSprit"}, "unknown type 'const CCSprit'"},
        {{node, "tolua_ubox"}, "unknown type 'tolua_ubox'"},
        {{node, "FILE*"}, "unknown type 'FILE*'"},       -- a metatable, but no type of ours
        {{node, nil}, "bad argument #2 to 'tolua.cast' (type name expected, got nil)"},
        {{node, 5}, "type name expected, got number"},
        {{5, "CCNode"}, "bad argument #1 to 'tolua.cast' (object handle expected, got number)"},
        {{"x", "CCNode"}, "object handle expected, got string"},
        {{true, "CCNode"}, "object handle expected, got boolean"},
        {{print, "CCNode"}, "object handle expected, got function"},
        {{io.stdout, "CCNode"}, "object handle expected, got userdata"},
    }
    for _, c in ipairs(cases) do
        expect_error(c[2], tolua.cast, unpack(c[1], 1, 2))
    end
    expect_error("bad argument #2 to 'tolua.cast' (type name expected, got no value)", tolua.cast)
    -- The documented nil: nothing, or an object that is gone.
    eq(nil, tolua.cast(nil, "CCSprite"))
    eq(nil, tolua.cast(deadHandle(), "CCSprite"))
    eq(nil, tolua.cast({}, "CCNode"), "a table that stands for no object")
    -- Good casts are as before.
    local sprite = CCSprite:create()
    local asNode = tolua.cast(sprite, "CCNode")
    eq(sprite, asNode)
    eq("CCSprite", tolua.type(asNode))
    eq("CCLayer", tolua.type(tolua.cast(CCLayer:create(), "CCLayer")))
    local standIn = {}
    tolua.inherit(standIn, node)
    eq(node, tolua.cast(standIn, "CCNode"))
end)

test("a cast to a class the object is not gives nil; casts along its classes work", function()
    local ints = CCDictionary:create()
    ints:setObject(CCNode:create(), 5)
    local intKey = ints:allKeys():objectAtIndex(0)       -- a CCInteger: no class of its own
    local strings = CCDictionary:create()
    strings:setObject(CCNode:create(), "twelve")
    local stringKey = strings:allKeys():objectAtIndex(0)  -- a CCString, pushed as CCObject
    local parent = CCNode:create()
    parent:addChild(CCSprite:create(), 0, 1)
    parent:addChild(CCLabelTTF:create("a", "Arial", 12), 0, 2)
    parent:addChild(CCNode:create(), 0, 3)
    local sprite = parent:getChildByTag(1)                -- pushed as CCNode
    local label = parent:getChildByTag(2)
    local node = parent:getChildByTag(3)
    local cases = {
        -- value, type, whether a handle comes back
        {intKey, "CCString", false},
        {intKey, "CCObject", true},
        {intKey, "CCArray", false},
        {stringKey, "CCString", true},
        {stringKey, "const CCString", true},
        {stringKey, "CCDictionary", false},
        {sprite, "CCSprite", true},                      -- down to its own class
        {sprite, "CCNode", true},
        {sprite, "CCObject", true},
        {sprite, "CCLayer", false},
        {sprite, "CCLabelTTF", false},                   -- a class derived from its own
        {label, "CCSprite", true},                       -- down to a base of its own class
        {label, "CCLabelTTF", true},
        {node, "CCSprite", false},
        {node, "CCScene", false},
        {CCArray:create(), "CCDictionary", false},
        {CCArray:create(), "CCArray", true},
    }
    for i, c in ipairs(cases) do
        local got = tolua.cast(c[1], c[2])
        eq(c[3], got ~= nil, string.format("case %d: %s as %s", i, tolua.type(c[1]), c[2]))
    end
    eq("twelve", tolua.cast(stringKey, "CCString"):getCString())
    eq(2, tolua.cast(label, "CCLabelTTF"):getTag())
    eq(1, tolua.cast(sprite, "CCSprite"):getTag())
end)

test("setpeer and getpeer take handles and tables only", function()
    local node = CCNode:create()
    local cases = {
        {tolua.setpeer, {5, {}}, "Invalid argument #1 to setpeer: userdata expected."},
        {tolua.setpeer, {nil, {}}, "Invalid argument #1 to setpeer: userdata expected."},
        {tolua.setpeer, {io.stdout, {}}, "bad argument #1 to 'tolua.setpeer' (object handle expected, got userdata)"},
        {tolua.setpeer, {node, 5}, "bad argument #2 to 'tolua.setpeer' (table or nil expected, got number)"},
        {tolua.setpeer, {node, "t"}, "table or nil expected, got string"},
        {tolua.setpeer, {node, node}, "table or nil expected, got userdata"},
        {tolua.setpeer, {deadHandle(), {}}, "bad argument #1 to 'tolua.setpeer' (the object behind the handle has been destroyed)"},
        {tolua.getpeer, {}, "bad argument #1 to 'tolua.getpeer' (object handle expected, got nil)"},
        {tolua.getpeer, {nil}, "object handle expected, got nil"},
        {tolua.getpeer, {{}}, "object handle expected, got table"},
        {tolua.getpeer, {io.stdout}, "object handle expected, got userdata"},
    }
    for _, c in ipairs(cases) do
        expect_error(c[3], c[1], unpack(c[2], 1, 2))
    end
    eq(nil, tolua.getpeer(node))
    local peer = {hp = 1}
    tolua.setpeer(node, peer)
    eq(peer, tolua.getpeer(node))
    eq(1, node.hp)
    tolua.setpeer(node)
    eq(nil, tolua.getpeer(node), "no peer is nil")
    eq(nil, node.hp)
    -- A handle whose object is gone still shows the fields it had.
    local dead = BindProbe:new()
    dead.hp = 7
    dead:release()
    eq(7, tolua.getpeer(dead).hp)
end)

test("ownership functions refuse what they cannot own or release", function()
    local node = CCNode:create()
    local cases = {
        {tolua.takeownership, {nil}, "bad argument #1 to 'tolua.takeownership' (object handle expected, got nil)"},
        {tolua.takeownership, {3}, "object handle expected, got number"},
        {tolua.takeownership, {io.stdout}, "object handle expected, got userdata"},
        {tolua.takeownership, {deadHandle()}, "the object behind the handle has been destroyed"},
        -- tolua++ would free() it when the handle is collected.
        {tolua.takeownership, {node}, "bad argument #1 to 'tolua.takeownership' (type 'CCNode' has no collector)"},
        {tolua.releaseownership, {nil}, "bad argument #1 to 'tolua.releaseownership' (object handle expected, got nil)"},
        {tolua.releaseownership, {{}}, "object handle expected, got table"},
        {tolua.releaseownership, {deadHandle()}, "the object behind the handle has been destroyed"},
        {tolua.inherit, {5, node}, "bad argument #1 to 'tolua.inherit' (table expected, got number)"},
        {tolua.inherit, {}, "table expected, got nil"},
        {tolua.inherit, {{}, 5}, "bad argument #2 to 'tolua.inherit' (object handle expected, got number)"},
        {tolua.inherit, {{}, deadHandle()}, "the object behind the handle has been destroyed"},
    }
    for _, c in ipairs(cases) do
        expect_error(c[3], c[1], unpack(c[2], 1, 2))
    end
    expect_error("bad argument #1 to 'tolua.type' (value expected)", tolua.type)
    -- The light userdata of a void* result is no handle either.
    local holder = CCNode:create()
    holder:setUserData(holder)
    local light = holder:getUserData()
    eq("userdata", type(light))
    for _, f in ipairs({"releaseownership", "takeownership", "setpeer", "getpeer"}) do
        expect_error("bad argument #1 to 'tolua." .. f .. "' (object handle expected, got userdata)", tolua[f], light, {})
    end
    expect_error("bad argument #2 to 'tolua.inherit' (object handle expected, got userdata)", tolua.inherit, {}, light)
    -- What they did before still works.
    eq(false, tolua.takeownership(ccColor3B()), "a collected value is owned already")
    local before = probeDestroyed()
    local p = BindProbe:new()
    eq(true, tolua.takeownership(p))
    eq(true, tolua.releaseownership(p))
    eq(false, tolua.releaseownership(p))
    eq(true, tolua.takeownership(p))
    p = nil
    collectgarbage("collect")
    eq(before + 1, probeDestroyed(), "the owned object was collected")
    eq("nil", tolua.type(nil))
    eq("number", tolua.type(1))
    eq("BindProbe", tolua.type(deadHandle()))
end)
