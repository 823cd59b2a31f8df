-- Seeded calls of the generated bindings with arguments of every shape, for
-- comparing the quick path of a call with its full checks: the runner runs
-- this once with the quick path on and once with it off, each in a fresh
-- interpreter, and compares the transcripts. Input globals: QUICK_SEED,
-- QUICK_CALLS. Returns the transcript: one line per call (its result or
-- error), and the state of every object (all its plain getters) after every
-- tenth call.

local expected = dofile(BINDINGS_EXPECTED)

local function newGenerator(state)
    return function(a, b)
        state = state * 16807 % 2147483647
        local r = (state - 1) / 2147483646
        if not a then return r end
        if not b then a, b = 1, a end
        return a + math.floor(r * (b - a + 1))
    end
end
local random = newGenerator(QUICK_SEED % 2147483646 + 1)

-- Members that reach beyond the objects made here (the scheduler, the
-- action manager, drawing, handlers) or drive reference counts.
local SKIP = {
    release = true, retain = true, autorelease = true, delete = true, copy = true,
    visit = true, draw = true, transform = true, transformAncestors = true,
    onEnter = true, onExit = true, onEnterTransitionDidFinish = true,
    onExitTransitionDidStart = true, cleanup = true, runAction = true,
    setScheduler = true, setActionManager = true, setShaderProgram = true,
    setGrid = true, setCamera = true, setUserObject = true, setUserData = true,
    setParent = true, sortAllChildren = true, scheduleUpdate = true,
    pauseSchedulerAndActions = true, resumeSchedulerAndActions = true,
    setBatchNode = true, setTexture = true, setDisplayFrame = true,
    setTextureAtlas = true, updateTransform = true, reorderChild = true,
    randomObject = true,   -- draws from the C library's generator
}
-- Child and parent changes could make a node its own ancestor; schedules,
-- registrations and input switches hand the object to the engine's globals.
local function skipped(name)
    return SKIP[name] or name:find("Child") or name:find("Parent") or name:find("^schedule")
        or name:find("^unschedule") or name:find("^register") or name:find("^unregister")
        or name:find("Enabled$")
end

-- The classes called, made by these creators.
local MAKERS = {
    CCNode = function() return CCNode:create() end,
    CCSprite = function() return CCSprite:create() end,
    CCLayerColor = function() return CCLayerColor:create(ccc4(10, 20, 30, 40), 100, 50) end,
    CCArray = function() return CCArray:create() end,
    CCPoint = function() return CCPoint:new_local(3, 4) end,
    CCSize = function() return CCSize:new_local(5, 6) end,
    CCRect = function() return CCRect:new_local(1, 2, 3, 4) end,
}

-- Callable members by class, with the bases' ones: name and argument kinds.
local here = debug.getinfo(1, "S").source:match("^@(.*/)") or ""
local readInterface = dofile(here .. "../shared/interface_table.lua")
local classes = readInterface(expected, nil, function(_, m)
    return m.kind == "method" and not skipped(m.name)
end)
local function methodsOf(class)
    local list, c = {}, classes[class]
    while c do
        for _, m in ipairs(c.methods) do list[#list + 1] = m end
        c = classes[c.base]
    end
    return list
end

-- Values of every shape; objects come from the pool of the round.
local NUMBERS = {0, 1, -1, 2.5, -3.75, 255.9, 300, 1e10, -1e10, 2^31, 2^32 + 5, 2^53, 0.1, 7, 12}
local STRINGS = {"", "abc", "12", " 3 ", "0x10", "1e2", "nan", "Helvetica"}
local pool

local function anyValue()
    local k = random(8)
    if k == 1 then return NUMBERS[random(#NUMBERS)]
    elseif k == 2 then return STRINGS[random(#STRINGS)]
    elseif k == 3 then return random(2) == 1
    elseif k == 4 then return nil
    elseif k == 5 then return {}
    elseif k == 6 then return CCNode
    else
        local p = pool[random(#pool)]
        return p.class ~= "CCArray" and p.obj or nil
    end
end

local function valueOf(kind)
    if random(10) <= 2 then return anyValue() end
    local k = kind:gsub("%?$", "")
    if k == "number" then
        local r = random(20)
        if r == 1 then return 0 / 0 elseif r == 2 then return 1 / 0 elseif r == 3 then return -1 / 0 end
        return NUMBERS[random(#NUMBERS)]
    elseif k == "boolean" then return random(2) == 1
    elseif k == "string" then return STRINGS[random(#STRINGS)]
    end
    local t = k:match("^obj:(.*)$") or k:match("^val:(.*)$")
    if t then
        t = t:gsub("^const ", "")
        local fits = {}
        for _, p in ipairs(pool) do
            local value = p.class == "CCPoint" or p.class == "CCSize" or p.class == "CCRect"
            -- An array never holds an array: no cycles.
            if p.class == t or (t == "CCNode" and (p.class == "CCSprite" or p.class == "CCLayerColor"))
                or (t == "CCObject" and not value and p.class ~= "CCArray") then
                fits[#fits + 1] = p.obj
            end
        end
        if #fits > 0 then return fits[random(#fits)] end
    end
    return anyValue()
end

-- What a value is, without addresses: objects by their place in the pool.
local function describe(v)
    local t = type(v)
    if t == "number" then
        if v ~= v then return "nan" end
        return string.format("%.17g", v)
    elseif t == "string" then
        return string.format("%q", (v:gsub("0x%x+", "0x?")))
    elseif t == "userdata" then
        for i, p in ipairs(pool) do
            if rawequal(p.obj, v) then return "pool" .. i end
        end
        return "new " .. tolua.type(v)
    elseif t == "table" then
        return rawequal(v, CCNode) and "CCNode" or "table"
    end
    return tostring(v)
end

local function results(ok, ...)
    local out = {ok and "ok" or "error"}
    for i = 1, select("#", ...) do
        local v = select(i, ...)
        out[#out + 1] = ok and describe(v) or tostring(v):gsub("0x%x+", "0x?")
    end
    return table.concat(out, " ")
end

-- Every plain getter of an object: no arguments.
local function state(p)
    local out = {}
    for _, m in ipairs(p.methods) do
        if #m.args == 0 and (m.name:match("^get") or m.name:match("^is")) then
            out[#out + 1] = m.name .. "=" .. results(pcall(p.obj[m.name], p.obj))
        end
    end
    return table.concat(out, ",")
end

local lines = {}
local function record(s) lines[#lines + 1] = s end

local classNames = {}
for name in pairs(MAKERS) do classNames[#classNames + 1] = name end
table.sort(classNames)

pool = {}
for round = 1, 4 do
    for _, name in ipairs(classNames) do
        -- Autoreleased objects live until the runner drains the pool.
        local obj = MAKERS[name]()
        pool[#pool + 1] = {class = name, obj = obj, methods = methodsOf(name)}
    end
end

for call = 1, QUICK_CALLS do
    local p = pool[random(#pool)]
    if #p.methods > 0 then
        local m = p.methods[random(#p.methods)]
        local n = #m.args
        local r = random(10)
        if r == 1 and n > 0 then n = n - 1 elseif r == 2 then n = n + 1 end
        local args = {}
        for i = 1, n do
            args[i] = m.args[i] and valueOf(m.args[i]) or anyValue()
        end
        local self = p.obj
        if random(20) == 1 then self = anyValue() end
        local desc = {}
        for i = 1, n do desc[i] = describe(args[i]) end
        record(string.format("%d %s:%s(%s) %s", call, p.class, m.name, table.concat(desc, ", "),
            results(pcall(p.obj[m.name], self, unpack(args, 1, n)))))
        if call % 10 == 0 then
            for i, q in ipairs(pool) do record("  pool" .. i .. " " .. state(q)) end
        end
    end
end
return table.concat(lines, "\n")
