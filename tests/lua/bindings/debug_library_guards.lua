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
-- class and the host's wrappers read theirs as what they stored) and the
-- call answers nothing, as Lua 5.1's does for a C function; Lua functions'
-- are Lua 5.1's.
test("debug.setupvalue changes nothing of C functions and answers nil", function()
    local wrapped = coroutine.wrap(function() return "w" end)
    local cfuns = {
        {"the class collector", rawget(node_mt, "__gc")},
        {"the common collector", rawget(reg.tolua_commonclass, "__gc")},
        {"a wrapped coroutine", wrapped},
        {"coroutine.resume", coroutine.resume},
        {"print", print},
        {"io.read", io.read},
    }
    local seen = 0
    for _, c in ipairs(cfuns) do
        if type(c[2]) == "function" then
            seen = seen + 1
            for _, bad in ipairs({1, "x", {}, newproxy(false), 10}) do
                for up = 1, 3 do
                    local r = {pcall(debug.setupvalue, c[2], up, bad)}
                    assert(r[1] == true and #r == 1, c[1] .. ": " .. tostring(r[2]))
                end
            end
        end
    end
    assert(seen >= 4, "too few C functions found: " .. seen)
    assert(debug.setupvalue(io.read, 1, 10) == nil)
    -- The arguments are checked as the library checks them.
    local ok, e = pcall(debug.setupvalue, print, 1)
    assert(not ok and tostring(e):find("#3", 1, true), tostring(e))
    ok, e = pcall(debug.setupvalue, print, "x", 1)
    assert(not ok and tostring(e):find("#2", 1, true), tostring(e))
    -- The functions work as before.
    assert(wrapped() == "w")
    assert(coroutine.resume(coroutine.create(function() end)))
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

-- The functions a script can reach by name: the globals and the library
-- tables' fields. A C function found on a stack is either one of these (or
-- one the script made or passed) or one the host's C code keeps.
local function reachable(extra)
    local set = {}
    for k, v in pairs(_G) do
        if type(v) == "function" then set[v] = k end
        if type(v) == "table" then
            for k2, v2 in pairs(v) do
                if type(v2) == "function" then set[v2] = tostring(k) .. "." .. tostring(k2) end
            end
        end
    end
    for _, f in ipairs(extra or {}) do set[f] = "given" end
    return set
end

-- Every level of a thread (nil: the running one, from the caller of `walk`
-- down): the slots of C frames read as nothing whatever form the level takes,
-- and a function given for a frame is a Lua function or one the script can
-- reach. Returns the number of levels and of C levels seen.
local function walk(th, known)
    local function args(...) if th then return th, ... end return ... end
    local first = th and 0 or 2
    local levels, cLevels = 0, 0
    for level = first, 1e6 do
        local info = debug.getinfo(args(level, "Sf"))
        if not info then break end
        levels = levels + 1
        if info.what == "C" then
            cLevels = cLevels + 1
            for _, form in ipairs({level, tostring(level), level + 0.5, " " .. level}) do
                for i = 1, 3 do
                    local name, v = debug.getlocal(args(form, i))
                    assert(name == nil and v == nil, ("C level %s (%s) slot %d gave %s %s"):format(
                           tostring(level), type(form), i, tostring(name), tostring(v)))
                end
            end
        end
        if info.what == "C" then
            -- With the options given and with the library's default ones.
            local funcs = {info.func, (debug.getinfo(args(level)) or {}).func}
            for i = 1, 2 do
                local func = funcs[i]
                assert(func == nil or known[func], "level " .. level .. " gave a C function the script "
                       .. "cannot reach: " .. tostring(func) .. (i == 2 and " (default options)" or ""))
            end
        end
    end
    return levels, cLevels
end

-- The level of debug.getlocal, debug.setlocal and debug.getinfo is read as
-- the library reads it (numbers with fractions, strings of numbers, values
-- out of range); no form of it reaches a C frame's slots or the functions
-- the host's C code calls.
test("debug levels in any form keep C frames' slots and functions out of reach", function()
    local wrapped = coroutine.wrap(function() end)
    local known = reachable({wrapped})
    local outer
    local seen = {}
    local inner = coroutine.create(function()
        seen.outer = {walk(outer, known)}
        -- The resuming thread's C frames, level by level, in each form.
        for level = 0, 3 do
            local info = debug.getinfo(outer, level, "S")
            if info and info.what == "C" then
                for _, form in ipairs({level, tostring(level), level + 0.9, " " .. level .. " "}) do
                    assert(debug.getlocal(outer, form, 1) == nil, "getlocal " .. type(form) .. " " .. form)
                    assert(debug.setlocal(outer, form, 1, 42) == nil, "setlocal " .. type(form) .. " " .. form)
                end
            end
        end
        -- A Lua level in string form is read as Lua 5.1 reads it.
        for level = 0, 5 do
            local info = debug.getinfo(outer, tostring(level), "S")
            if info and info.what == "Lua" then
                assert(debug.getlocal(outer, tostring(level), 1) == "marker", "level " .. level)
                seen.luaLevel = true
                break
            end
        end
        -- Out of range: nothing, or the library's error.
        for _, form in ipairs({2 ^ 32, 2 ^ 32 + 1, -2 ^ 32, 0 / 0, 1 / 0, -1, 1e300}) do
            local ok, name, v = pcall(debug.getlocal, outer, form, 1)
            assert(not ok or (name == nil and v == nil), "level " .. tostring(form) .. " gave " .. tostring(name))
            assert(ok or tostring(name):find("level out of range", 1, true), tostring(name))
            -- (Lua 5.1 reads a negative level as a lost tail call.)
            local info = debug.getinfo(outer, form, "f")
            assert(info == nil or info.func == nil, "getinfo level " .. tostring(form))
        end
        -- The same on this thread, across wrap and pcall frames.
        seen.wrapped = {coroutine.wrap(function()
            return pcall(function() return walk(nil, known) end)
        end)()}
        -- This thread named as an argument: level 0 is the called function.
        walk(coroutine.running(), known)
    end)
    outer = coroutine.create(function()
        local marker = "m"
        assert(coroutine.resume(inner))
        return marker
    end)
    local ok, e = coroutine.resume(outer)
    assert(ok, tostring(e))
    assert(seen.outer[2] >= 1, "no C level in the resuming thread")
    assert(seen.luaLevel, "no Lua level found in string form")
    assert(seen.wrapped[1] == true, tostring(seen.wrapped[2]))
    assert(seen.wrapped[3] >= 1, "too few C levels seen through wrap and pcall: " .. tostring(seen.wrapped[3]))
    -- Dead and suspended coroutines.
    local dead = coroutine.create(function() local x = "x"; pcall(error) ; error("stop") end)
    coroutine.resume(dead)
    local suspended = coroutine.create(function() local y = "y"; coroutine.yield() end)
    coroutine.resume(suspended)
    walk(dead, known)
    walk(suspended, known)
    assert(debug.getlocal(suspended, 1, 1) == "y" and debug.getlocal(suspended, "1", 1) == "y")
end)

-- Hooks see the calls C code makes (the guarded coroutine.resume calling the
-- library's, a wrapped coroutine's call): the called function's level gives
-- no function the script could not name, nor its slots.
test("debug hooks and __gc see no C code's own functions or slots", function()
    local wrapped = coroutine.wrap(function() coroutine.yield(1) end)
    local known = reachable({wrapped})
    local failures = {}
    local function hook()
        local ok, e = pcall(walk, nil, known)
        if not ok then failures[#failures + 1] = e end
    end
    debug.sethook(hook, "c")
    local co = coroutine.create(function() coroutine.yield() end)
    coroutine.resume(co)
    coroutine.resume(co)
    wrapped()
    pcall(print, "")
    debug.sethook()
    assert(#failures == 0, failures[1])
    -- An error handler runs where the error was raised, before the stack
    -- unwinds: inside a wrapped coroutine's call, a resumed coroutine, a
    -- sort's comparison.
    local function handler(e)
        local ok, err = pcall(walk, nil, known)
        if not ok then failures[#failures + 1] = err end
        return e
    end
    local failing = coroutine.wrap(function() error("in the coroutine") end)
    known[failing] = "given"
    xpcall(failing, handler)
    xpcall(function() coroutine.resume(coroutine.create(function() error("x") end)) error("after") end, handler)
    xpcall(function() table.sort({3, 2, 1}, function() error("in sort") end) end, handler)
    assert(#failures == 0, failures[1])
    -- A collector runs inside whatever the collection interrupted.
    local ran = 0
    for _ = 1, 3 do
        local p = newproxy(true)
        getmetatable(p).__gc = function()
            ran = ran + 1
            local ok, e = pcall(walk, nil, known)
            if not ok then failures[#failures + 1] = e end
        end
    end
    collectgarbage()
    collectgarbage()
    assert(ran == 3, "collectors run: " .. ran)
    assert(#failures == 0, failures[1])
end)

-- Coroutines nested as deep as the host lets them: every thread's levels
-- read from the innermost one.
test("debug levels of coroutines nested as deep as allowed", function()
    local known = reachable()
    local threads = {}
    local levels, deepest, failure = 0, 0, nil
    local function nest()
        threads[#threads + 1] = coroutine.running()
        local co = coroutine.create(nest)
        local ok = coroutine.resume(co)
        if not ok and deepest == 0 then
            deepest = #threads
            for i = #threads, 1, -1 do
                local fine, n = pcall(walk, threads[i], known)
                if not fine then failure = failure or n; break end
                levels = levels + n
            end
        end
        return true
    end
    local co = coroutine.create(nest)
    assert(coroutine.resume(co))
    assert(failure == nil, failure)
    assert(deepest >= 10, "nesting stopped at " .. deepest)
    assert(levels >= deepest, "levels walked: " .. levels)
end)

-- Deep recursion: every level read once, each read walking at most the
-- levels above it.
test("debug.getlocal at every level of a deep recursion", function()
    local depth = 3000
    local got = 0
    local function rec(n)
        local mine = n
        if n == depth then
            for level = 1, depth + 1 do
                local name, v = debug.getlocal(level, 2)
                if name == "mine" then
                    assert(v == depth - level + 1, "level " .. level .. " holds " .. tostring(v))
                    got = got + 1
                end
            end
            return 0
        end
        local r = rec(n + 1)
        return r + mine - n
    end
    rec(1)
    assert(got == depth, "levels read: " .. got)
    -- Deeper than the interpreter allows: a Lua error.
    local function down(n) local r = down(n + 1) return r end
    local ok, e = pcall(down, 1)
    assert(not ok and tostring(e):find("stack overflow", 1, true), tostring(e))
end)

-- Bad arguments give the library's errors: its name, the argument's
-- position; a C level's slot index and value are checked as for any level.
test("debug local, upvalue and info functions' bad arguments give the library's errors", function()
    local co = coroutine.create(function() coroutine.yield() end)
    coroutine.resume(co)
    local cases = {
        {"#1 to 'getlocal' (number expected, got table)", function() local r = debug.getlocal({}, 1) return r end},
        {"#2 to 'getlocal' (number expected, got no value)", function() local r = debug.getlocal(1) return r end},
        {"#3 to 'getlocal' (number expected, got no value)", function() local r = debug.getlocal(co, 1) return r end},
        {"#2 to 'getlocal' (number expected, got no value)", function()
            local ok, r = pcall(function() local r = debug.getlocal(2) return r end) error(r, 0) end},
        {"#2 to 'getlocal' (level out of range)", function() local r = debug.getlocal(co, 50, 1) return r end},
        {"#1 to 'getlocal' (level out of range)", function() local r = debug.getlocal(1e9, 1) return r end},
        {"#1 to 'getlocal' (number expected, got string)", function() local r = debug.getlocal("x", 1) return r end},
        {"#3 to 'setlocal' (value expected)", function() local r = debug.setlocal(1, 1) return r end},
        {"#3 to 'setlocal' (value expected)", function()
            local ok, r = pcall(function() local r = debug.setlocal(2, 1) return r end) error(r, 0) end},
        {"#4 to 'setlocal' (value expected)", function() local r = debug.setlocal(co, 0, 1) return r end},
        {"#2 to 'getupvalue' (number expected, got no value)", function() local r = debug.getupvalue(print) return r end},
        {"#1 to 'getupvalue' (function expected, got number)", function() local r = debug.getupvalue(1, 1) return r end},
        {"#3 to 'setupvalue' (value expected)", function() local r = debug.setupvalue(function() end, 1) return r end},
        {"#2 to 'getinfo' (invalid option)", function() local r = debug.getinfo(1, ">S") return r end},
        {"#2 to 'getinfo' (invalid option)", function() local r = debug.getinfo("1", "S>") return r end},
        {"#3 to 'getinfo' (invalid option)", function() local r = debug.getinfo(co, 0, ">") return r end},
        {"#2 to 'getinfo' (string expected, got table)", function() local r = debug.getinfo(1, {}) return r end},
    }
    for _, c in ipairs(cases) do
        local ok, e = pcall(c[2])
        assert(not ok, c[1] .. ": no error")
        assert(tostring(e):find("bad argument " .. c[1], 1, true), c[1] .. ": " .. tostring(e))
    end
    assert(debug.getinfo(print, "S").what == "C")
    assert(debug.getinfo(1, "f").func ~= nil, "a Lua level's function")
    assert(debug.getinfo(50000) == nil)
    -- Level 0 is the called function itself.
    assert(debug.getlocal(0, 1) == nil and debug.getlocal("0", 1) == nil)
    assert(debug.getinfo(0, "f").func == debug.getinfo)
end)

-- Lua functions' locals, varargs and temporaries read as in Lua 5.1.
test("debug.getlocal and setlocal on Lua frames are Lua 5.1's", function()
    local function f(a, b, ...)
        local c = a + b
        local names = {}
        for i = 1, 10 do
            local name, v = debug.getlocal(1, i)
            if not name then break end
            if name ~= "arg" then names[#names + 1] = name end  -- Lua 5.1's table of varargs
        end
        assert(names[1] == "a" and names[2] == "b" and names[3] == "c", table.concat(names, ","))
        local ic = debug.getlocal(1, 3) == "c" and 3 or 4
        assert(debug.setlocal(1, ic, 10) == "c" and c == 10)
        assert(debug.setlocal("1", 1, 7) == "a" and a == 7)
        return select("#", ...)
    end
    assert(f(1, 2, "x", "y") == 2)
    -- A caller's temporaries: the pending arguments of the call.
    local function peek()
        local name, v = debug.getlocal(2, 2)
        return name, v
    end
    local function caller()
        local first = "first"
        return (select(1, peek()))
    end
    assert(caller() ~= nil)
    local function up() return f end
    assert(debug.getupvalue(up, 1) == "f")
end)

-- A call-count profiler as Lua 5.1 programs write it: a call hook keys a
-- table by debug.getinfo(2, "f").func. Every level gives a function there,
-- the C functions that library functions call (print's tostring) and the
-- guarded library functions too, on both interpreters; the function given
-- is one the script can reach (the one it called), never what the host's
-- guards keep.
test("a call-count profiler keys its counts by debug.getinfo(2, 'f').func", function()
    local wrapped = coroutine.wrap(function(x) return x end)
    local extra = {wrapped}
    for _, v in pairs(node_mt) do
        if type(v) == "function" then extra[#extra + 1] = v end
    end
    local known = reachable(extra)
    local counts = {}
    local function hook()
        local f = debug.getinfo(2, "f").func
        counts[f] = (counts[f] or 0) + 1
    end
    local node = CCNode:create()
    local calls = {
        {"print", function() print("profiled") end, print},
        {"tostring", function() return tostring(1) end, tostring},
        {"string.gsub", function() return string.gsub("ab", "%w", function(c) return c end) end, string.gsub},
        {"string.format", function() return string.format("%d", 1) end, string.format},
        {"table.sort", function() table.sort({3, 2, 1}, function(a, b) return a < b end) end, table.sort},
        {"coroutine.resume", function() return coroutine.resume(coroutine.create(function() end)) end,
         coroutine.resume},
        {"a wrapped coroutine", function() return wrapped(1) end, wrapped},
        {"pcall", function() return pcall(error, "x") end, pcall},
        {"a bound call", function() node:setPosition(1, 2) end, node.setPosition},
        {"collectgarbage", function() collectgarbage() end, collectgarbage},
        {"load", function() return load(function() return nil end) end, load},
    }
    for _, c in ipairs(calls) do
        counts = {}
        debug.sethook(hook, "c")
        local ok, e = pcall(c[2])
        debug.sethook()
        assert(ok, c[1] .. ": " .. tostring(e))
        assert(counts[c[3]] and counts[c[3]] >= 1, c[1] .. " not counted")
        for f in pairs(counts) do
            assert(type(f) == "function", c[1] .. ": counted a " .. type(f))
            assert(debug.getinfo(f, "S").what ~= "C" or known[f] or f == c[2],
                   c[1] .. ": counted a C function the script cannot reach")
        end
    end
end)
