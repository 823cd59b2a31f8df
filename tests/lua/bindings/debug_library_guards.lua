-- What the debug library lets a script change about values the bindings get
-- back: each way either is refused with a Lua error or leaves the bindings
-- raising Lua errors; the process goes on.

local reg = debug.getregistry()
local node_mt = getmetatable(CCNode:create())

-- debug.setmetatable: class metatables and handles' metatables are kept;
-- everything else is as Lua 5.1 has it.
test("debug.setmetatable refuses class metatables and handles' metatables", function()
    local refused = {
        {"a table given a node's metatable", function() return {} end, node_mt},
        {"a node's metatable removed", function() return CCNode:create() end, nil},
        {"a node given a plain metatable", function() return CCNode:create() end, {}},
        {"a proxy given the common class metatable", function() return newproxy(false) end,
         reg.tolua_commonclass},
        {"the registry given a metatable", function() return reg end, {__index = function() end}},
    }
    if type(reg["FILE*"]) == "table" then
        refused[#refused + 1] = {"a proxy given the files' metatable", function() return newproxy(false) end,
                                 reg["FILE*"]}
        refused[#refused + 1] = {"a node given the files' metatable", function() return CCNode:create() end,
                                 reg["FILE*"]}
    end
    for _, c in ipairs(refused) do
        local v = c[2]()
        local before = debug.getmetatable(v)
        local ok, e = pcall(debug.setmetatable, v, c[3])
        assert(not ok, c[1] .. ": allowed")
        assert(tostring(e):find("debug.setmetatable", 1, true), c[1] .. ": " .. tostring(e))
        assert(debug.getmetatable(v) == before, c[1] .. ": the metatable changed")
    end
    -- A handle given the metatable it has already is no change.
    local n = CCNode:create()
    debug.setmetatable(n, node_mt)
    n:setTag(5)
    assert(n:getTag() == 5)
end)

test("debug.setmetatable is Lua 5.1's for other values", function()
    local mt = {__index = function(_, k) return "m" .. tostring(k) end}
    local p = newproxy(true)
    local cases = {
        {"a table", {}},
        {"a proxy", p},
        {"a function", function() end},
    }
    for _, c in ipairs(cases) do
        local r = debug.setmetatable(c[2], mt)
        assert(r ~= nil and r ~= false, c[1] .. ": returned " .. tostring(r))
        assert(debug.getmetatable(c[2]) == mt, c[1])
        debug.setmetatable(c[2], nil)
        assert(debug.getmetatable(c[2]) == nil, c[1] .. ": not removed")
    end
    -- Types sharing one metatable: numbers.
    debug.setmetatable(0, mt)
    local ok, s = pcall(function() return (3).x end)
    debug.setmetatable(0, nil)
    assert(ok and s == "mx", tostring(s))
    local ok2, e = pcall(debug.setmetatable, {}, 1)
    assert(not ok2 and tostring(e):find("nil or table"), tostring(e))
end)

-- debug.setupvalue: C functions keep their upvalues (the collector of every
-- class and the host's wrappers read theirs as what they stored); Lua
-- functions' are Lua 5.1's.
test("debug.setupvalue refuses C functions", function()
    local cfuns = {
        {"the class collector", rawget(node_mt, "__gc")},
        {"the common collector", rawget(reg.tolua_commonclass, "__gc")},
        {"a wrapped coroutine", coroutine.wrap(function() end)},
        {"coroutine.resume", coroutine.resume},
        {"print", print},
    }
    local seen = 0
    for _, c in ipairs(cfuns) do
        if type(c[2]) == "function" then
            seen = seen + 1
            for _, bad in ipairs({1, "x", {}, newproxy(false)}) do
                local ok, e = pcall(debug.setupvalue, c[2], 1, bad)
                assert(not ok and tostring(e):find("C function", 1, true), c[1] .. ": " .. tostring(e))
            end
        end
    end
    assert(seen >= 3, "too few C functions found: " .. seen)
    collectgarbage()
    local up = 1
    local function f() return up end
    assert(debug.setupvalue(f, 1, 7) == "up" and f() == 7)
    assert(debug.setupvalue(f, 2, 7) == nil)
end)

-- debug.getupvalue gives nothing for a C function, as Lua 5.1's library
-- has it: the host's C closures keep there the functions they guard (the
-- library's own setmetatable, coroutine.resume, a wrapped coroutine's
-- function), which LuaJIT's library would hand out.
test("debug.getupvalue gives nothing for C functions", function()
    local cfuns = {
        {"debug.setmetatable", debug.setmetatable},
        {"debug.setupvalue", debug.setupvalue},
        {"debug.getupvalue", debug.getupvalue},
        {"debug.sethook", debug.sethook},
        {"coroutine.resume", coroutine.resume},
        {"a wrapped coroutine", coroutine.wrap(function() end)},
        {"the class collector", rawget(node_mt, "__gc")},
        {"print", print},
    }
    local seen = 0
    for _, c in ipairs(cfuns) do
        if type(c[2]) == "function" and debug.getinfo(c[2], "S").what == "C" then
            seen = seen + 1
            for i = 1, 3 do
                local got = {debug.getupvalue(c[2], i)}
                assert(#got == 0, c[1] .. ": upvalue " .. i .. " given (" .. tostring(got[2]) .. ")")
            end
        end
    end
    assert(seen >= 6, "too few C functions found: " .. seen)
    assert(not pcall(debug.getupvalue, print, "x"), "a bad index is still an error")
    local up = 5
    local function f() return up end
    local name, v = debug.getupvalue(f, 1)
    assert(name == "up" and v == 5, tostring(name))
    assert(debug.getupvalue(f, 2) == nil)
end)

-- debug.getlocal and debug.setlocal see nothing in the frame of a running C
-- function (coroutine.resume, a wrapped coroutine, a bound call that calls
-- back into Lua): what the C code keeps there is not the script's; Lua
-- frames' locals are Lua 5.1's.
test("debug.getlocal and debug.setlocal see nothing in C frames", function()
    local outer
    local seenC, seenLua = 0, false
    local inner = coroutine.create(function()
        for level = 0, 30 do
            local info = debug.getinfo(outer, level, "S")
            if not info then break end
            if info.what == "C" then
                seenC = seenC + 1
                for i = 1, 4 do
                    local name, v = debug.getlocal(outer, level, i)
                    assert(name == nil and v == nil, "C frame at level " .. level .. ": slot " .. i .. " gave "
                           .. tostring(name) .. " " .. tostring(v))
                    assert(debug.setlocal(outer, level, i, 42) == nil, "C frame at level " .. level .. ": slot set")
                end
            else
                for i = 1, 10 do
                    local name, v = debug.getlocal(outer, level, i)
                    if name == "marker" then
                        seenLua = v == "m"
                        assert(debug.setlocal(outer, level, i, "changed") == "marker")
                    end
                end
            end
        end
        -- The same through a wrapped coroutine, on this thread's own levels.
        local w = coroutine.wrap(function()
            for level = 1, 30 do
                local info = debug.getinfo(level, "S")
                if not info then break end
                if info.what == "C" then
                    assert(debug.getlocal(level, 1) == nil, "own C frame at level " .. level)
                end
            end
            return "done"
        end)
        assert(w() == "done")
    end)
    outer = coroutine.create(function()
        local marker = "m"
        assert(coroutine.resume(inner))
        return marker
    end)
    local ok, result = coroutine.resume(outer)
    assert(ok, tostring(result))
    assert(seenC >= 1, "no C frame found in the resuming coroutine")
    assert(seenLua and result == "changed", "a Lua frame's local was not read and set: " .. tostring(result))
    assert(not pcall(debug.getlocal, outer, "x", 1), "a bad level is still an error")
end)

-- debug.setfenv only takes tables; a handle's environment is its table of
-- fields, and a C function's is never read as anything but a table.
test("debug.setfenv on handles and C functions leaves calls working", function()
    local n = CCNode:create()
    debug.setfenv(n, {foo = 1, [1] = newproxy(false), [newproxy(false)] = 2})
    n:setTag(3)
    assert(n:getTag() == 3 and n.foo == 1)
    n.bar = 2
    assert(n.bar == 2)
    for _, bad in ipairs({1, "x", newproxy(false)}) do
        assert(not pcall(debug.setfenv, n, bad), "an environment of " .. type(bad))
    end
    local create = CCNode.create
    debug.setfenv(create, {})
    assert(CCNode:create():getTag() ~= nil)
    collectgarbage()
end)

-- Writes through debug.getregistry() (or to a class table, which is a
-- global) to the entries the bindings read: a wrong value there makes bound
-- calls fail with Lua errors, never fault, and once the entry is put back
-- the calls work again.
test("wrong values in the bindings' tables give Lua errors", function()
    local function work()
        local a = CCNode:create()
        local b = CCLayer:create()
        a:addChild(b)
        b:setTag(2)
        local c = tolua.cast(a:getChildByTag(2), "CCLayer")
        c:setTouchEnabled(true)
        a.field = 1
        local s = CCSprite:create()
        a:addChild(s)
        a:removeAllChildrenWithCleanup(true)
        collectgarbage()
        return c:isTouchEnabled() and a.field == 1
    end
    local layer_mt = getmetatable(CCLayer:create())
    local function each_box(f)
        for _, t in ipairs({reg.tolua_ubox, rawget(CCNode, "tolua_ubox"), rawget(CCLayer, "tolua_ubox")}) do
            if type(t) == "table" then f(t) end
        end
    end
    local rows = {
        {"the registry's super table", reg, "tolua_super"},
        {"the registry's box table", reg, "tolua_ubox"},
        {"the registry's collection table", reg, "tolua_gc"},
        {"a class by name", reg, "CCLayer"},
        {"a class's name", reg, layer_mt},
        {"the common class", reg, "tolua_commonclass"},
        {"a class table's box table", CCNode, "tolua_ubox"},
        {"a subclass table's box table", CCLayer, "tolua_ubox"},
    }
    local long = {}
    for i = 1, 40 do long[i] = i end
    local wrong = {1, "x", long, newproxy(false)}
    assert(work() == true)
    for _, r in ipairs(rows) do
        local t, k = r[2], r[3]
        local saved = rawget(t, k)
        for _, w in ipairs(wrong) do
            rawset(t, k, w)
            pcall(work)
            rawset(t, k, saved)
            local ok, e = pcall(work)
            assert(ok and e == true, r[1] .. " given " .. tostring(w) .. ", then put back: " .. tostring(e))
        end
    end
    -- Every box in the box tables replaced.
    for _, w in ipairs(wrong) do
        local a = CCNode:create()
        local saved = {}
        each_box(function(t)
            local s = {}
            for k, v in pairs(t) do s[k] = v end
            saved[t] = s
            for k in pairs(s) do t[k] = w end
        end)
        pcall(function() a:addChild(CCNode:create()); return a:getChildren():objectAtIndex(0) end)
        pcall(work)
        for t, s in pairs(saved) do
            for k, v in pairs(s) do t[k] = v end
        end
        assert(work() == true, "boxes replaced by " .. tostring(w))
    end
end)
