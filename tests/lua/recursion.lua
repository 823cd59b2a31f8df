-- Runaway recursion through C functions that call Lua again (the string,
-- table and coroutine libraries, metamethods, load readers, require, the
-- engine's and the host's own calls of script handlers) ends in a Lua error
-- that the script can catch, on either interpreter, never in a crash. Where
-- the nesting passes through C, the error is "C stack overflow", raised at
-- the same depth as Lua 5.1 raises it (200 nested calls, less what the host
-- and the test already nest).

local depth, deepest = 0, 0
local function enter()
    depth = depth + 1
    if depth > deepest then deepest = depth end
end

local function errorText(e)
    return tostring(e)
end

-- Runs f with the class table's keys set as given, then puts back what the
-- class had, whether f ends in an error or not.
local function withClassKeys(class, keys, f)
    local saved = {}
    for k, v in pairs(keys) do
        saved[k] = {rawget(class, k)}
        rawset(class, k, v)
    end
    local results = {pcall(f)}
    for k, v in pairs(saved) do
        rawset(class, k, v[1])
    end
    if not results[1] then error(results[2], 0) end
    return unpack(results, 2)
end

local tempFile = TMP .. "/recursion_dofile.lua"

-- Each case is a function that starts the recursion, calling enter() once
-- per level. `nested`: the recursion nests C calls, so it ends in "C stack
-- overflow" within the limit; otherwise it may end in Lua's own "stack
-- overflow" (a recursion through the interpreter's own frames).
local cases = {
    {"string.gsub with a function", true, function()
        local function g() enter() return (string.gsub("a", "a", function() return g() end)) end
        return g()
    end},
    {"string.gsub reversing a long string", true, function()
        local function rev(s)
            enter()
            return (string.gsub(s, "(.)(.+)", function(c, s1) return rev(s1) .. c end))
        end
        return rev(string.rep("0123456789", 2000))
    end},
    {"string.gsub with a table whose __index recurses", true, function()
        local t
        t = setmetatable({}, {__index = function() enter() return (string.gsub("a", "a", t)) end})
        return string.gsub("a", "a", t)
    end},
    {"coroutine.wrap", true, function()
        local function f() enter() coroutine.wrap(f)() end
        f()
    end},
    {"coroutine.resume", true, function()
        local function f()
            enter()
            local ok, e = coroutine.resume(coroutine.create(f))
            if not ok then error(e, 0) end
        end
        f()
    end},
    {"table.sort comparator", true, function()
        local function f()
            enter()
            table.sort({3, 2, 1}, function(a, b) f() return a < b end)
        end
        f()
    end},
    {"table.sort through __lt", true, function()
        local mt = {}
        local function three() return {setmetatable({}, mt), setmetatable({}, mt), setmetatable({}, mt)} end
        mt.__lt = function() enter() table.sort(three()) return true end
        table.sort(three())
    end},
    {"print through __tostring", true, function()
        local t
        t = setmetatable({}, {__tostring = function() enter() print(t) return "" end})
        print(t)
    end},
    -- Lua 5.1's string.format takes no table for %s: there the call fails at once.
    {"string.format through __tostring", true, function()
        local t
        t = setmetatable({}, {__tostring = function() enter() return (string.format("%s", t)) end})
        return string.format("%s", t)
    end, "bad argument #2 to 'format' (string expected, got table)"},
    {"load with a reader", true, function()
        local function f()
            enter()
            local chunk, e = load(function() f() end)
            error(e, 0)
        end
        f()
    end},
    {"require of modules that require the next", true, function()
        local n = 0
        local function preload()
            enter()
            n = n + 1
            local name = "recursion_module_" .. n
            package.preload[name] = preload
            return require(name)
        end
        package.preload.recursion_module_0 = preload
        return require("recursion_module_0")
    end},
    {"module with an option that declares the next module", true, function()
        -- (module gives its caller the module as environment: the names
        -- used below are upvalues.)
        local n, module, package, _G = 0, module, package, _G
        local function option(m)
            enter()
            n = n + 1
            module("recursion_option_module_" .. n, option)
        end
        local ok, e = pcall(function() module("recursion_option_module_0", option) end)
        for i = 0, n do package.loaded["recursion_option_module_" .. i] = nil; _G["recursion_option_module_" .. i] = nil end
        error(e, 0)
    end},
    {"dofile of a file that runs itself", true, function()
        local out = assert(io.open(tempFile, "w"))
        out:write("recursion_enter() return dofile(recursion_file)")
        out:close()
        recursion_enter, recursion_file = enter, tempFile
        return dofile(tempFile)
    end},
    {"__gc finalizers that collect", true, function()
        local finished = false
        local function garbage()
            local p = newproxy(true)
            getmetatable(p).__gc = function()
                if finished then return end
                enter()
                garbage()
                collectgarbage()
            end
        end
        garbage()
        local ok, e = pcall(collectgarbage)
        -- The objects left over collect quietly.
        finished = true
        collectgarbage()
        error(e, 0)
    end},
    {"an engine callback inside string.gsub", true, function()
        local nc = CCNotificationCenter:sharedNotificationCenter()
        local failures = {}
        local saved = __G__TRACKBACK__
        __G__TRACKBACK__ = function(msg) failures[#failures + 1] = msg return msg end
        nc:registerScriptObserver(function()
            enter()
            string.gsub("a", "a", function() nc:postNotification("again") end)
        end)
        nc:postNotification("again")
        nc:unregisterScriptObserver()
        __G__TRACKBACK__ = saved
        -- The handler's error is reported, not raised: pass it on.
        assert(#failures == 1, "one handler failed: " .. #failures)
        error(failures[1], 0)
    end},
    -- The events of class tables and handles that call script code from C.
    {"a class table's call form", true, function()
        return withClassKeys(CCLayer, {[".call"] = function(class, n)
            enter()
            return CCLayer(n + 1)
        end}, function() return CCLayer(0) end)
    end},
    {"a handle's peer whose __newindex stores into the handle again", true, function()
        local node = CCNode:create()
        local n = 0
        tolua.setpeer(node, setmetatable({}, {__newindex = function()
            enter()
            n = n + 1
            node["field" .. n] = n
        end}))
        node.field = 0
    end},
    {"a handle's numeric keys read through its class's \".geti\"", true, function()
        local node = CCNode:create()
        return withClassKeys(CCNode, {[".geti"] = function(self, i)
            enter()
            return self[i + 1]
        end}, function() return node[1] end)
    end},
    {"a handle's numeric keys stored through its class's \".seti\"", true, function()
        local node = CCNode:create()
        return withClassKeys(CCNode, {[".seti"] = function(self, i, v)
            enter()
            self[i + 1] = v
        end}, function() node[1] = true end)
    end},
    {"a table standing for an object whose __index calls a method with it", true, function()
        local t
        t = setmetatable({}, {__index = function() enter() return CCNode.getTag(t) end})
        return CCNode.getTag(t)
    end},
    {"tolua.cast of a table whose __index casts it again", true, function()
        local t
        t = setmetatable({}, {__index = function() enter() return tolua.cast(t, "CCNode") end})
        return tolua.cast(t, "CCNode")
    end},
    {"__index functions", false, function()
        local t
        t = setmetatable({}, {__index = function(_, k) enter() return t[k] end})
        return t.x
    end},
    {"__concat functions", false, function()
        local t
        t = setmetatable({}, {__concat = function() enter() return t .. "x" end})
        return t .. "x"
    end},
    {"__eq functions", false, function()
        local mt = {}
        mt.__eq = function(a, b) enter() return a == b end
        return setmetatable({}, mt) == setmetatable({}, mt)
    end},
    {"a handle's peer whose __index looks the handle up again", true, function()
        local node = CCNode:create()
        local n = 0
        tolua.setpeer(node, setmetatable({}, {__index = function()
            enter()
            n = n + 1
            return node["missing" .. n]
        end}))
        return node.missing
    end},
    {"string.gmatch loops", false, function()
        local function f() enter() for _ in string.gmatch("a", "a") do f() end end
        f()
    end},
}

-- The operators of handles, each through its class's key.
local operators = {
    {".add", function(a, b) return a + b end},
    {".sub", function(a, b) return a - b end},
    {".mul", function(a, b) return a * b end},
    {".div", function(a, b) return a / b end},
    {".lt", function(a, b) return a < b end},
    {".le", function(a, b) return a <= b end},
    {".eq", function(a, b) return a == b end},
}
for _, op in ipairs(operators) do
    local key, apply = op[1], op[2]
    cases[#cases + 1] = {"a handle's operator through its class's \"" .. key .. "\"", true, function()
        local a, b = CCNode:create(), CCNode:create()
        return withClassKeys(CCNode, {[key] = function(x, y)
            enter()
            return apply(x, y)
        end}, function() return apply(a, b) end)
    end}
end

local onJit = rawget(_G, "jit") ~= nil
for _, case in ipairs(cases) do
    local name, nested, start, lua51Error = case[1], case[2], case[3], case[4]
    depth, deepest = 0, 0
    local ok, e = pcall(start)
    local text = errorText(e)
    assert(not ok, name .. ": the recursion ended without an error")
    if lua51Error and not onJit then
        assert(text:find(lua51Error, 1, true), name .. ": " .. text:sub(1, 200))
    elseif nested then
        -- (Lua 5.1's compiler counts the same nesting: a chunk compiled at
        -- the limit fails with its own words for it.)
        assert(text:find("C stack overflow", 1, true) or text:find("chunk has too many syntax levels", 1, true),
            name .. ": " .. text:sub(1, 200))
        assert(deepest >= 90 and deepest <= 200, name .. ": ended at depth " .. deepest)
    else
        assert(text:find("stack overflow", 1, true), name .. ": " .. text:sub(1, 200))
    end
end
os.remove(tempFile)
recursion_enter, recursion_file = nil, nil

-- The engine's and the host's calls of handlers raised by their own handlers:
-- the innermost call fails with the error (reported to the scripts, as any
-- failing handler is), and every outer handler goes on.
local function reported(start)
    local failures = {}
    local saved = __G__TRACKBACK__
    __G__TRACKBACK__ = function(msg) failures[#failures + 1] = msg return msg end
    depth, deepest = 0, 0
    local ok, e = pcall(start)
    __G__TRACKBACK__ = saved
    return ok, e, failures
end

local engineCases = {
    {"a notification posted by its observer", function()
        local nc = CCNotificationCenter:sharedNotificationCenter()
        nc:registerScriptObserver(function() enter() nc:postNotification("again") end)
        nc:postNotification("again")
        nc:unregisterScriptObserver()
    end},
    {"a menu item activated by its tap handler", function()
        local item = CCMenuItemImage:create()
        item:registerScriptTapHandler(function() enter() item:activate() end)
        item:activate()
        item:unregisterScriptTapHandler()
    end},
    {"a timer updated by its handler", function()
        local timer
        timer = CCTimer:timerWithScriptHandler(function() enter() timer:update(1) end, 0)
        timer:update(1)
        timer:update(1)
    end},
    {"a handler id called by its own function", function()
        local id
        id = test.ref(function() enter() test.call(id) end)
        test.call(id)
        test.unref(id)
    end},
}

for _, case in ipairs(engineCases) do
    local name, start = case[1], case[2]
    local ok, e, failures = reported(start)
    assert(ok, name .. ": " .. errorText(e))
    assert(#failures == 1, name .. ": " .. #failures .. " handlers failed")
    assert(failures[1]:find("C stack overflow", 1, true), name .. ": " .. failures[1]:sub(1, 200))
    assert(deepest >= 50 and deepest <= 200, name .. ": ended at depth " .. deepest)
end

-- The C stack brought low by coroutines nested in one another, each deep in
-- a handle's operator (each level a call from C), then a fresh coroutine
-- deep in a class table's call form, started one coroutine up from where the
-- first one failed (at the top when the first one failed): each ends in a
-- Lua error, never in a crash.
do
    local layer = CCLayer:create()
    local started, failedAt, fresh = 0, nil, nil
    local function resume(co)
        local r = {pcall(coroutine.resume, co)}
        if not r[1] then return false, r[2] end
        return r[2], r[3]
    end
    local function callForm()
        return resume(coroutine.create(function() return CCLayer(32000) end))
    end
    local nest
    local function run()
        return withClassKeys(CCLayer, {
            [".add"] = function(a, n)
                if n > 0 then return a + (n - 1) end
                nest()
                return 0
            end,
            [".call"] = function(class, n)
                if n > 0 then return CCLayer(n - 1) end
                return 0
            end,
        }, function()
            local ok, e = pcall(nest)
            if fresh == nil then fresh = {callForm()} end
            error(e, 0)
        end)
    end
    nest = function()
        started = started + 1
        local k = started
        local ok, e = resume(coroutine.create(function() return layer + 1000 end))
        if not ok then
            failedAt = failedAt or k
            if fresh == nil and k < failedAt then fresh = {callForm()} end
            error(e, 0)
        end
    end
    local ok, e = pcall(run)
    assert(not ok, "the nested coroutines ended without an error")
    assert(errorText(e):find("stack overflow", 1, true), "nested coroutines: " .. errorText(e):sub(1, 200))
    assert(fresh[1] == false, "the call form ended without an error")
    assert(errorText(fresh[2]):find("stack overflow", 1, true), "the call form: " .. errorText(fresh[2]):sub(1, 200))
end

-- Errors that pass through the guarded library functions leave no count
-- behind: after many of them the full depth is still there.
for _ = 1, 1000 do
    pcall(string.gsub, "a", "a", function() error("x") end)
    pcall(table.sort, {3, 2, 1}, function() error("x") end)
    pcall(coroutine.wrap(function() error("x") end))
end
depth, deepest = 0, 0
local function g() enter() return (string.gsub("a", "a", function() return g() end)) end
assert(not pcall(g))
assert(deepest >= 150, "depth after caught errors: " .. deepest)
