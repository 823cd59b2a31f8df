-- Random call sequences against the whole registered script interface, as a
-- careless or hostile game script would make them: objects are created
-- through every creator, methods, statics, functions and fields are called
-- with typed and wrongly typed arguments, handler functions that call on,
-- fail or release things are handed over, objects are retained, released,
-- dropped and reused after they went, and the garbage collector, the
-- autorelease pool and whole director frames run in between.
--
-- Lua errors are expected and ignored; what must never happen is a crash,
-- a sanitizer report or a hang. Inputs (globals set by the runner):
--   FUZZ_SEED     the random seed
--   FUZZ_SECONDS  the time budget
--   FUZZ_STEPS    when set, the run ends after that many steps (and not
--                 before, whatever the time budget)
--   FUZZ_TRACE    when true, every call is written to standard error first,
--                 so a crash shows the calls that led to it
--   FUZZ_RECORD   when true, the interface half's calls are also collected
--                 in FUZZ_TRACE_LINES (a list of strings)
-- It sets FUZZ_CALLS to the number of calls made. The runner starts it in its
-- writable folder (FUZZ_TMP) as the working directory, so that what its calls
-- write at relative paths (CFileSystem:mkdirs takes paths relative to the
-- process's folder) stays below that folder.
--
-- A seed replays the same calls of the interface half whatever the timing of
-- the threads and the network. Two halves draw from generators of their own
-- and keep handles in pools of their own:
--   the interface half: the main sequence of steps, and the handlers that
--     the engine calls at points the sequence decides (frames, ticks, drains,
--     calls);
--   the network half (network.lua): its operations, and every handler the
--     network pump calls, whose number and order follow the network's timing.
-- Nothing the network half does at a timing-dependent point changes what the
-- interface half can reach: it keeps its handles in its own pool, draws its
-- choices from a generator seeded anew for each of its operations (from one
-- draw of the interface half's), and leaves the running scene alone.
-- Handlers that the interface half hands to members whose calls come at
-- timing-dependent points (asynchronous loads, network and path handlers)
-- are quiet: they return, or fail, as decided when they were made. Frames run
-- on a clock that moves by one frame interval per frame when the runner
-- provides one (fuzzclock.advance).

local expected = dofile(BINDINGS_EXPECTED)
local reg = debug.getregistry()
-- Our own generator (Park and Miller's, exact in doubles): the engine draws
-- from the C library's rand() too, as many times as frame timing makes it,
-- so math.random would not give the same sequence twice.
local function newGenerator(state)
    return function(a, b)
        state = state * 16807 % 2147483647
        local r = (state - 1) / 2147483646
        if not a then return r end
        if not b then a, b = 1, a end
        return a + math.floor(r * (b - a + 1))
    end
end

-- The half that runs now: its generator, its pool of values and its
-- ownership books. owned[h] counts the references the script itself holds
-- (retained, or results it owns), which it may release.
local interface = {name = "interface", random = newGenerator(FUZZ_SEED % 2147483646 + 1), pool = {}, owned = {}}
local network = {name = "network", random = newGenerator(FUZZ_SEED % 2147483646 + 7), pool = {}, owned = {}}
local half = interface
local function random(a, b)
    return half.random(a, b)
end

-- Runs f(...) as the network half, with a generator seeded from one draw of
-- the half that runs now.
local function asNetwork(f, ...)
    local seed = 1 + math.floor(half.random() * 2147483645)
    local saved, savedRandom = half, network.random
    network.random = newGenerator(seed)
    half = network
    local ok, err = pcall(f, ...)
    half, network.random = saved, savedRandom
    if not ok then error(err, 0) end
end

-- Members that end the process, or that the engine documents as unsafe for
-- anyone but its own code, are left out.
local SKIP = {
    ["CCDirector.end"] = true, ["CCDirector.endToLua"] = true,
    ["CCDirector.mainLoop"] = true, ["CCDirector.drawScene"] = true,
    ["CCDirector.purgeDirector"] = true, ["CCApplication.exitGame"] = true,
    -- Popping the last scene ends the game.
    ["CCDirector.popScene"] = true, ["CCDirector.popToRootScene"] = true,
    -- Nothing leaves the machine: no look-ups, connections, downloads or
    -- browsers.
    ["CCApplication.openUrl"] = true, ["CConnection.connect"] = true,
    ["CNetSystem.gethostbyname"] = true, ["CNetSystem.getServerIP"] = true,
    ["CNetSystem.httpGet"] = true, ["CNetSystem.httpPost"] = true,
    ["CNetSystem.downloadFile"] = true, ["CNetSystem.asyncUpdate"] = true,
    ["CNetSystem.addDownTask"] = true,
    -- Reference counting is driven by the ownership model below.
    ["*.release"] = true, ["*.retain"] = true, ["*.autorelease"] = true,
    ["*.delete"] = true,
}

local function skipped(class, name)
    return SKIP[class .. "." .. name] or SKIP["*." .. name]
end

-- The interface: classes with their bases and callable members.
local here = debug.getinfo(1, "S").source:match("^@(.*/)") or ""
local readInterface = dofile(here .. "../shared/interface_table.lua")
local batchInvariant = dofile(here .. "../shared/batch_invariant.lua")
local classes, classList, functions = readInterface(expected,
    function(s) return s.bound and reg[s.name] end,
    function(class, m)
        return not skipped(class, m.name) and (class ~= "_G" or type(_G[m.name]) == "function")
    end)

local function strip(t)
    return (t:gsub("^const ", ""))
end

-- isa[T][B]: a handle of T passes for B.
local isa = {}
local function ancestors(name)
    if isa[name] then return isa[name] end
    local set = {[name] = true}
    local c = classes[name]
    if c and c.base and c.base ~= "" then
        for b in pairs(ancestors(c.base)) do set[b] = true end
    end
    isa[name] = set
    return set
end

local MAX_POOL = 250

local function keep(v)
    if type(v) ~= "userdata" then return end
    local pool, owned = half.pool, half.owned
    if #pool >= MAX_POOL then
        local i = random(#pool)
        local old = pool[i]
        -- A dropped handle the script owns is released first, as a tidy
        -- script would; sometimes it is simply leaked.
        if owned[old] and owned[old] > 0 and random() < 0.8 then
            pcall(old.release, old)
            owned[old] = owned[old] - 1
        end
        pool[i] = v
    else
        pool[#pool + 1] = v
    end
end

local function handleOf(want)
    -- A handle that passes for `want`, or nil when the pool has none.
    local pool = half.pool
    local target = strip(want)
    local start = random(math.max(#pool, 1))
    for k = 0, #pool - 1 do
        local h = pool[(start + k - 1) % #pool + 1]
        local t = tolua.type(h)
        if t and ancestors(strip(t))[target] then return h end
    end
    return nil
end

local function anyHandle()
    local pool = half.pool
    if #pool == 0 then return nil end
    return pool[random(#pool)]
end

local NUMBERS = {0, 1, -1, 2, 3, 7, 0.5, -0.5, 16, 255, 256, 1000, -1000, 65535, 100000, 0 / 0}
local STRINGS = {"", "a", "x.png", "fonts/none.fnt", "%s%n%d", "1", "-5", "sdata/none.plist",
                 string.rep("w", 300), "\0z", "Arial"}

local depth = 0
-- Handlers nest this deep at most: a handler's calls may run handlers again
-- (an exit event that removes a node whose children have handlers, a frame
-- inside a scheduler function), but never without end.
local MAX_DEPTH = 3
local step, callMethod, trace, describe -- forward

-- Members whose handlers are called at points that follow the timing of a
-- thread or of the network (a finished load, a delivered packet, a file name
-- mapped for a download task).
local TIMED_HANDLERS = {
    addImageAsync = true, playBackgroundMusicAsync = true, addDownTask = true,
    registerScriptSessionHandler = true, registerScriptPacketHandler = true,
    registerScriptEventHandler = true, registerScriptPathHandler = true,
}
local quietHandlers = false   -- set while the arguments of such a member are made
-- The call whose arguments are being made: its receiver and its argument
-- list (filled after the handler is made; read when the handler runs).
local madeFor = nil

local function isNode(h)
    local t = type(h) == "userdata" and tolua.type(h)
    return t and ancestors(strip(t)).CCNode or false
end

-- Something near h in the node tree: h itself, its parent, a sibling or a
-- child. A parent, sibling or child comes as a node (with "CCNode" as its
-- class for the call): the class of a handle the engine gives back can be
-- that of an older handle of the same object, which the collector may or
-- may not have taken yet, and a seed must replay.
local function near(h)
    local r = random(10)
    if r <= 4 or not isNode(h) then return h end
    local ok, parent = pcall(h.getParent, h)
    if not ok then return h end
    if r <= 6 then
        if parent then return parent, "CCNode" end
        return h
    end
    local from = r <= 8 and parent or h
    if not from then return h end
    local okc, children = pcall(from.getChildren, from)
    if not okc or not children then return h end
    local okn, n = pcall(children.count, children)
    if not okn or n == 0 then return h end
    local okg, c = pcall(children.objectAtIndex, children, random(0, n - 1))
    if not okg or not c then return h end
    c = tolua.cast(c, "CCNode")
    if c then return c, "CCNode" end
    return h
end

-- A handler that makes calls of its own when the engine calls it where the
-- interface half runs: mostly on the object it was handed to, on what the
-- engine passes it, or on their parents, siblings and children, so that it
-- changes the very object that runs it; sometimes it goes on with the
-- sequence. What it returns is drawn as well.
local function busyHandler(made)
    return function(...)
        if half ~= interface then return end
        local around = {}
        for i = 1, select("#", ...) do
            local v = select(i, ...)
            if type(v) == "userdata" then around[#around + 1] = v end
        end
        if made then
            if made.self ~= nil then around[#around + 1] = made.self end
            for i = 1, made.n or 0 do
                if type(made.args[i]) == "userdata" then around[#around + 1] = made.args[i] end
            end
        end
        if depth < MAX_DEPTH then
            depth = depth + 1
            local shown = {}
            for i, v in ipairs(around) do shown[i] = describe(v) end
            trace("handler", depth, table.concat(shown, ","))
            for _ = 1, random(1, 3) do
                local r = random()
                if r < 0.75 and #around > 0 then
                    pcall(function()
                        local h, class = near(around[random(#around)])
                        callMethod(h, true, false, class)
                    end)
                elseif r < 0.9 then
                    pcall(step)
                else
                    pcall(callMethod)
                end
            end
            trace("handler end", depth)
            depth = depth - 1
        end
        local r = random(4)
        if r == 1 then return random(0, 1) elseif r == 2 then return true end
        if r == 3 and #around > 0 then return around[random(#around)] end
    end
end

local function randomFunction()
    local r = random()
    if quietHandlers or half ~= interface then
        -- What it does is decided now, not when it is called.
        if r < 0.3 then
            return function() error("handler failed") end
        end
        local v = random(0, 1)
        return function() return v end
    end
    if r < 0.6 then
        return busyHandler(madeFor)
    elseif r < 0.8 then
        return function() error("handler failed") end
    else
        return function(...) if half == interface then return random(0, 1) end end
    end
end

local function wrongValue()
    local r = random(6)
    if r == 1 then return NUMBERS[random(#NUMBERS)]
    elseif r == 2 then return STRINGS[random(#STRINGS)]
    elseif r == 3 then return random() < 0.5
    elseif r == 4 then return {}
    elseif r == 5 then return anyHandle()
    else return nil end
end

local function valueFor(kind)
    if random() < 0.08 then return wrongValue() end
    kind = kind:gsub("%?$", "")
    if kind == "number" then
        return NUMBERS[random(#NUMBERS)]
    elseif kind == "string" then
        return STRINGS[random(#STRINGS)]
    elseif kind == "boolean" then
        return random() < 0.5
    elseif kind == "function" then
        return randomFunction()
    elseif kind == "userdata" then
        return anyHandle()
    end
    local t = kind:match("^%a+:(.*)$")
    if t then
        local h = handleOf(t)
        if h == nil or random() < 0.2 then
            -- A fresh value of a record type when it can be made.
            local c = classes[strip(t)]
            local mt = reg[strip(t)]
            if c and mt and rawget(mt, "new_local") then
                local ok, v = pcall(mt.new_local, mt)
                if ok and v then h = v end
            end
        end
        if kind:sub(1, 4) == "obj:" and random() < 0.1 then return nil end
        return h
    end
    return wrongValue()
end

-- self: the receiver of the call the arguments are for (nil for statics and
-- functions); handlers made here know it and the other arguments.
local function argsFor(m, self)
    local a, n = {}, #m.args
    -- Sometimes optional arguments are left out, sometimes one is added.
    if n > 0 and m.args[n]:sub(-1) == "?" and random() < 0.3 then n = n - 1 end
    quietHandlers = TIMED_HANDLERS[m.name] or false
    local outer, made = madeFor, {self = self, args = a, n = n}
    madeFor = made
    for i = 1, n do a[i] = valueFor(m.args[i]) end
    if random() < 0.03 then n = n + 1 a[n] = wrongValue() end
    made.n = n
    madeFor = outer
    quietHandlers = false
    return a, n
end

-- Above 0 while a handler of the network half runs that the network calls
-- when it delivers (its lines are shown, not recorded: they come where the
-- network's timing puts them).
local networkDelivering = 0
local function replacePlain(text, what, by)
    local out, from = {}, 1
    while true do
        local i, j = text:find(what, from, true)
        if not i then break end
        out[#out + 1] = text:sub(from, i - 1) .. by
        from = j + 1
    end
    out[#out + 1] = text:sub(from)
    return table.concat(out)
end
FUZZ_TRACE_LINES = {}
trace = function(...)
    if not (FUZZ_TRACE or FUZZ_RECORD) then return end
    local line = table.concat({...}, " ")
    local recorded = FUZZ_RECORD
    if half ~= interface then
        -- The servers' ports and the writable folder differ between runs.
        if FUZZ_URL then line = replacePlain(line, FUZZ_URL, "URL") end
        if FUZZ_CLOSED_PORT then line = replacePlain(line, "127.0.0.1:" .. FUZZ_CLOSED_PORT, "CLOSED") end
        if FUZZ_TMP then line = replacePlain(line, FUZZ_TMP, "TMP") end
        if networkDelivering > 0 then
            line = "  [network handler] " .. line
            recorded = false
        else
            line = "  [network] " .. line
        end
    end
    if recorded then
        FUZZ_TRACE_LINES[#FUZZ_TRACE_LINES + 1] = line
    end
    if FUZZ_TRACE then
        io.stderr:write(line, "\n")
        io.stderr:flush()
    end
end

describe = function(v)
    if type(v) == "userdata" then return tolua.type(v) or "userdata" end
    if type(v) == "string" then return string.format("%q", v:sub(1, 20)) end
    -- No addresses: a trace reads the same in every run.
    if type(v) == "table" or type(v) == "function" then return type(v) end
    return tostring(v)
end

-- Keeps the handles a call gave (traced as "= Type ...": what a call gives
-- decides what later steps can reach).
local function collect(ok, ...)
    if not ok then return end
    local kept = {}
    for i = 1, select("#", ...) do
        local v = select(i, ...)
        if type(v) == "userdata" then kept[#kept + 1] = describe(v) end
        keep(v)
    end
    if #kept > 0 then trace("=", table.concat(kept, ",")) end
end

-- shownFirst: how the trace names the first value, when not by its type.
local function callWith(label, f, first, hasFirst, a, n, shownFirst)
    local shown = {}
    for i = 1, n do shown[i] = describe(a[i]) end
    trace(label, hasFirst and (shownFirst or describe(first)) or "", table.concat(shown, ", "))
    if hasFirst then
        return pcall(f, first, unpack(a, 1, n))
    end
    return pcall(f, unpack(a, 1, n))
end

-- A random member of a class or of its bases.
local function memberOf(name, list)
    local chain = {}
    local c = classes[name]
    while c do
        if #c[list] > 0 then chain[#chain + 1] = c end
        c = c.base and classes[c.base] or nil
    end
    if #chain == 0 then return nil end
    local pick = chain[random(#chain)]
    return pick[list][random(#pick[list])], pick
end

-- Values that hold little state of their own: a call on one, when drawn,
-- is mostly given to another handle.
local PLAIN = {CCPoint = true, CCSize = true, CCRect = true, CCObject = true}

-- Members that change what an object holds or shows, or hand it to the
-- engine: a handler prefers them on what is near it.
local RESHAPING = {}
for _, name in ipairs({
    "addChild", "removeChild", "removeChildByTag", "removeAllChildren", "removeAllChildrenWithCleanup",
    "removeFromParent", "removeFromParentAndCleanup", "reorderChild", "sortAllChildren", "cleanup",
    "onEnter", "onExit", "onEnterTransitionDidFinish", "onExitTransitionDidStart", "runAction",
    "stopAllActions", "stopAction", "registerScriptHandler", "unregisterScriptHandler", "setVisible",
    "setSelectedIndex", "switchTo", "switchToAndReleaseMe", "addLayer", "addSubItem", "setSubItems",
    "selected", "unselected", "activate", "setEnabled", "registerScriptTapHandler",
    "unregisterScriptTapHandler", "reloadData", "insertCellAtIndex", "updateCellAtIndex",
    "removeCellAtIndex", "setContainer", "setContentOffset", "setTouchEnabled", "setTouchPriority",
    "scheduleUpdate", "unscheduleUpdate", "unscheduleAllSelectors", "pauseSchedulerAndActions",
    "resumeSchedulerAndActions", "addSpriteFrame", "setDisplayFrame", "setBatchNode", "setTexture",
    "addObject", "removeObject", "removeAllObjects", "postNotification", "unregisterScriptObserver",
    "removeAllObservers", "visit", "addImage", "removeUnusedTextures", "removeAllTextures",
    "replaceScene", "pushScene", "runWithScene", "stopAnimation", "startAnimation",
    "setDelegate", "setDataSource", "appendChild", "insertChild", "removeSpriteFromAtlas",
}) do RESHAPING[name] = true end
-- A random method of a class or of its bases that takes(m) accepts; each
-- class's list is made once and kept in cache.
local function filteredMember(cache, name, takes)
    local list = cache[name]
    if not list then
        list = {}
        local c = classes[name]
        while c do
            for _, m in ipairs(c.methods) do
                if takes(m) then list[#list + 1] = m end
            end
            c = c.base and classes[c.base] or nil
        end
        cache[name] = list
    end
    if #list == 0 then return nil end
    return list[random(#list)]
end

local reshapers = {}
local function reshapes(m) return RESHAPING[m.name] end
local function reshapingMember(name)
    return filteredMember(reshapers, name, reshapes)
end

-- A method of h (a drawn handle when nil) with random arguments; reshape
-- prefers members that change the object; dropResults leaves the results
-- out of the pool; class, when given, is the class whose members are drawn
-- (else the handle's).
callMethod = function(h, reshape, dropResults, class)
    if not h then
        h = anyHandle()
        local t = h and tolua.type(h)
        if t and PLAIN[strip(t)] and random() < 0.85 then h = anyHandle() end
    end
    if not h then return end
    local t = class or tolua.type(h)
    if not t then return end
    local m
    if reshape and random() < 0.6 then m = reshapingMember(strip(t)) end
    m = m or memberOf(strip(t), "methods")
    if not m then return end
    local f = h[m.name]
    if type(f) ~= "function" then return end
    local a, n = argsFor(m, h)
    -- Now and then self is of another class, or nil.
    local self = h
    if random() < 0.05 then self = wrongValue() end
    -- A receiver given with its class (a node near a handler's object) is
    -- traced by that class: its handle's own type is that of an older
    -- handle of the object while the collector has not taken it yet.
    local shownSelf = class and self == h and class or nil
    if dropResults then
        callWith(t .. ":" .. m.name, f, self, true, a, n, shownSelf)
    else
        collect(callWith(t .. ":" .. m.name, f, self, true, a, n, shownSelf))
    end
end

local function callStatic()
    local c = classList[random(#classList)]
    if #c.statics == 0 then return end
    local m = c.statics[random(#c.statics)]
    local mt = reg[c.name]
    local a, n = argsFor(m, nil)
    if m.kind == "new" then
        local r = random(3)
        local ok, v
        if r == 1 then
            ok, v = callWith(c.name .. ".new", mt.new, mt, true, a, n)
            -- new gives the script the one reference (when it is counted).
            if ok and type(v) == "userdata" and v.release then half.owned[v] = (half.owned[v] or 0) + 1 end
        elseif r == 2 then
            ok, v = callWith(c.name .. ".new_local", mt.new_local, mt, true, a, n)
        else
            ok, v = callWith(c.name .. "()", mt, nil, false, a, n)
        end
        collect(ok, v)
        return
    end
    local f = mt[m.name]
    if type(f) ~= "function" then return end
    collect(callWith(c.name .. "." .. m.name, f, mt, true, a, n))
end

local function callFunction()
    if #functions == 0 then return end
    local m = functions[random(#functions)]
    local a, n = argsFor(m, nil)
    collect(callWith(m.name, _G[m.name], nil, false, a, n))
end

local function touchField()
    local h = anyHandle()
    if not h then return end
    local t = tolua.type(h)
    local m = t and memberOf(strip(t), "fields")
    if not m then return end
    if random() < 0.5 or m.readonly then
        trace("get", t .. "." .. m.name)
        collect(pcall(function() return h[m.name] end))
    else
        local v = valueFor(m.type)
        trace("set", t .. "." .. m.name, describe(v))
        pcall(function() h[m.name] = v end)
    end
end

-- Reference counting as a script that keeps its books does it.
local function retainOne()
    local h = anyHandle()
    -- Some results are userdata without a class table: not indexable.
    local ok, retain = pcall(function() return h and h.retain end)
    if ok and type(retain) == "function" then
        trace("retain", describe(h))
        if pcall(h.retain, h) then half.owned[h] = (half.owned[h] or 0) + 1 end
    end
end

local function releaseOne()
    local owned = half.owned
    local h = anyHandle()
    if h and owned[h] and owned[h] > 0 then
        trace("release", describe(h))
        owned[h] = owned[h] - 1
        if random() < 0.5 then pcall(h.release, h) else pcall(h.autorelease, h) end
    end
end

local function dropSome()
    trace("drop")
    local pool, owned = half.pool, half.owned
    for _ = 1, random(1, 20) do
        if #pool == 0 then break end
        local i = random(#pool)
        local h = pool[i]
        if owned[h] and owned[h] > 0 then
            pcall(h.release, h)
            owned[h] = owned[h] - 1
        end
        pool[i] = pool[#pool]
        pool[#pool] = nil
    end
end

local scene
local function frame()
    if not scene then
        local ok, s = pcall(CCScene.create, CCScene)
        if not ok or not s then return end
        scene = s
        scene:retain()
        trace("runScene")
        bindtest.runScene(scene)
        keep(scene)
        return
    end
    trace("frame")
    -- 1/64 s: exact, so every frame's delta is the same in every run.
    if fuzzclock then fuzzclock.advance(1 / 64) end
    bindtest.frame()
end

local function attachToScene(h)
    h = h or handleOf("CCNode")
    -- A node elsewhere mostly moves: it leaves its parent first.
    local hasParent = h and select(2, pcall(function() return h:getParent() ~= nil end))
    if hasParent == true and random() < 0.6 then
        local cleanup = random() < 0.5
        trace("removeFromParentAndCleanup", describe(h), tostring(cleanup))
        pcall(h.removeFromParentAndCleanup, h, cleanup)
    end
    if h and scene and random() < 0.7 then
        trace("scene:addChild", describe(h))
        pcall(scene.addChild, scene, h, random(-2, 2))
    elseif h then
        local parent = handleOf("CCNode")
        trace("addChild", describe(parent), describe(h))
        if parent then pcall(parent.addChild, parent, h) end
    end
end

-- Members that take a handler called where the interface half runs, by
-- class (with the bases' ones).
local handlerMembers = {}
local function takesHandler(m)
    if TIMED_HANDLERS[m.name] then return false end
    for _, k in ipairs(m.args) do
        if k:gsub("%?$", "") == "function" then return true end
    end
    return false
end
local function handlerMemberOf(name)
    return filteredMember(handlerMembers, name, takesHandler)
end

-- A handler handed to an object that calls it (a node's events, a tap, a
-- touch, a table's cells, a timer, an observer), or an action that calls
-- back run by a node; then, often, the node joins the running scene, so
-- that its enter event runs at once.
local function handOverHandler()
    local pool = half.pool
    if #pool == 0 then return end
    local start = random(#pool)
    for k = 0, #pool - 1 do
        local h = pool[(start + k - 1) % #pool + 1]
        local t = tolua.type(h)
        local m = t and classes[strip(t)] and handlerMemberOf(strip(t))
        if m then
            if random() < 0.25 and isNode(h) then
                -- An action that calls back, run by the node.
                local withNode = random() < 0.5
                local f = busyHandler({self = h, args = {}, n = 0})
                trace("runAction callback", describe(h), tostring(withNode))
                pcall(function()
                    local call = withNode and CCCallFuncN:create(f) or CCCallFunc:create(f)
                    local a = random() < 0.5 and call
                        or CCSequence:createWithTwoActions(CCDelayTime:create(random(0, 2) / 60), call)
                    h:runAction(a)
                end)
            else
                local f = h[m.name]
                if type(f) ~= "function" then return end
                local a, n = argsFor(m, h)
                callWith(t .. ":" .. m.name, f, h, true, a, n)
            end
            if isNode(h) and random() < 0.5 then attachToScene(h) end
            return
        end
    end
end

-- A batch node and a sprite over the texture of a small render texture.
local function batchAndSprite()
    local rt = CCRenderTexture:create(2, 2)
    local t = rt:getSprite():getTexture()
    return CCSpriteBatchNode:createWithTexture(t), CCSprite:createWithTexture(t), t, rt
end

-- The batch nodes of the shapes built last: one of them at a time (in turn)
-- is checked to hold one quad per sprite it draws, each sprite at its own
-- index, whatever the steps called. One whose object is gone leaves the
-- list. The check reads every sprite of the batch; so that it does not
-- crowd out the calls, each step earns the reading of BATCH_CHECK_SPRITES
-- sprites, and a batch is checked once its turn has earned its size: a
-- batch of 30,000 sprites is checked every 15 steps or so, a small one
-- after every step.
local BATCH_CHECK_SPRITES = 2000
local watchedBatches, batchTurn, batchCredit = {}, 0, 0
local function watchBatch(b)
    if #watchedBatches >= 4 then table.remove(watchedBatches, 1) end
    watchedBatches[#watchedBatches + 1] = b
end
local function checkOneBatch()
    if #watchedBatches == 0 then return end
    local turn = batchTurn % #watchedBatches + 1
    local b = watchedBatches[turn]
    if tolua.cast(b, "CCSpriteBatchNode") == nil then
        table.remove(watchedBatches, turn)
        return
    end
    local descendants = b:getDescendants()
    local cost = 1 + (descendants and descendants:count() or 0)
    batchCredit = math.min(batchCredit + BATCH_CHECK_SPRITES, math.max(cost, 2 * BATCH_CHECK_SPRITES))
    if batchCredit < cost then return end
    batchCredit = batchCredit - cost
    batchTurn = turn
    local why = batchInvariant(b)
    if why then error("a batch node's atlas indices drifted: " .. why, 0) end
end

-- Shapes a game builds, with handlers on their nodes, so that random steps
-- (frames, touches, removals, switches) run handlers that change the very
-- shape that runs them.
local recent = {}   -- nodes of the shapes built last, for touches
local function handlerFor(node)
    return busyHandler({self = node, args = {}, n = 0})
end
local function withEvents(node)
    if random() < 0.8 then node:registerScriptHandler(handlerFor(node)) end
    return node
end
local function labelItem(text)
    local item = withEvents(CCMenuItemLabel:create(CCLabelTTF:create(text, "Arial", 24)))
    if random() < 0.8 then item:registerScriptTapHandler(handlerFor(item)) end
    return item
end
local SHAPES = {
    {"touch layer", function(made)
        local l = withEvents(CCLayer:create())
        made[#made + 1] = l
        l:registerScriptTouchHandler(handlerFor(l), random() < 0.3, random(-2, 2), random() < 0.5)
        l:setTouchEnabled(true)
        return l
    end},
    {"menu", function(made)
        local menu = withEvents(CCMenu:create())
        made[#made + 1] = menu
        for i = 1, random(1, 4) do
            local item = labelItem("item " .. i)
            made[#made + 1] = item
            menu:addChild(item, random(-1, 1))
        end
        menu:alignItemsVertically()
        return menu
    end},
    {"toggle", function(made)
        local items = {}
        for i = 1, random(2, 4) do items[i] = labelItem("t" .. i) end
        local toggle = withEvents(CCMenuItemToggle:create(items[1]))
        for i = 2, #items do toggle:addSubItem(items[i]) end
        toggle:registerScriptTapHandler(handlerFor(toggle))
        local menu = CCMenu:createWithItem(toggle)
        made[#made + 1] = menu
        made[#made + 1] = toggle
        for _, item in ipairs(items) do made[#made + 1] = item end
        return menu
    end},
    {"multiplex", function(made)
        local layers = {}
        for i = 1, random(2, 4) do layers[i] = withEvents(CCLayer:create()) end
        local m = withEvents(CCLayerMultiplex:create(layers[1]))
        for i = 2, #layers do m:addLayer(layers[i]) end
        made[#made + 1] = m
        for _, l in ipairs(layers) do made[#made + 1] = l end
        return m
    end},
    {"batch", function(made)
        local b, _, t = batchAndSprite()
        withEvents(b)
        made[#made + 1] = b
        made.batch = b
        for _ = 1, random(1, 4) do
            local sprite = withEvents(CCSprite:createWithTexture(t))
            b:addChild(sprite, random(-1, 1))
            made[#made + 1] = sprite
            if random() < 0.4 then
                local child = withEvents(CCSprite:createWithTexture(t))
                sprite:addChild(child)
                made[#made + 1] = child
            end
        end
        return b
    end},
    {"tree", function(made)
        local root = withEvents(CCNode:create())
        made[#made + 1] = root
        for _ = 1, random(1, 5) do
            local child = withEvents(CCNode:create())
            local parent = made[random(#made)]
            parent:addChild(child, random(-1, 1))
            made[#made + 1] = child
        end
        return root
    end},
    {"scroll view", function(made)
        local view = withEvents(CCScrollView:create(CCSizeMake(300, 200)))
        made[#made + 1] = view
        view:registerScriptHandler(handlerFor(view))
        view:setTouchEnabled(true)
        for _ = 1, random(1, 3) do
            local child = withEvents(CCNode:create())
            child:setContentSize(CCSizeMake(100, 100))
            view:addChild(child)
            made[#made + 1] = child
        end
        return view
    end},
    {"button", function(made)
        local button = withEvents(CCControlButton:create("b", "Arial", 24))
        made[#made + 1] = button
        button:registerScriptTapHandler(handlerFor(button), 2 ^ random(0, 8))
        return button
    end},
}
local function buildShape()
    local shape = SHAPES[random(#SHAPES)]
    trace("build", shape[1])
    local made = {}
    local ok, root = pcall(shape[2], made)
    if made.batch then watchBatch(made.batch) end
    for _, n in ipairs(made) do keep(n) end
    recent = made
    if ok and root then
        pcall(root.setPosition, root, random(0, 800), random(0, 480))
        attachToScene(root)
    end
end

-- Structure: what a game builds deep, shared or large, so that the checks
-- and walks over what scripts build (the collector's decisions on kept
-- handles, entering, leaving, drawing, cleaning up and freeing trees, batch
-- indices) meet depth, sharing and scale, not only random calls. Sizes are
-- mostly small, now and then past ten thousand; a structure the engine
-- refuses (a limit on depth) is refused with a Lua error and kept as far as
-- it was built. The top of each is sometimes retained by the script (and so
-- held until a release), sometimes left to the autorelease pool, and goes
-- into the scene half of the time; a Lua field on its far end makes the
-- collector decide for it.
local function structureSize()
    local r = random()
    if r < 0.35 then return random(2, 5) end
    if r < 0.65 then return random(6, 60) end
    if r < 0.85 then return random(61, 600) end
    if r < 0.97 then return random(601, 4000) end
    return random(10000, 30000)
end
local STRUCTURES = {
    {"parent chain", function(n, made)
        -- Top-down (each new node the only child of the last) or bottom-up
        -- (each new node the parent of the chain so far).
        local top = CCNode:create()
        local bottom = top
        made[#made + 1] = top
        local downward = random() < 0.5
        for _ = 2, n do
            local node = CCNode:create()
            if downward then
                bottom:addChild(node)
                bottom = node
            else
                node:addChild(top)
                top = node
            end
            made[#made + 1] = node
        end
        return top, bottom
    end},
    {"user-object chain", function(n, made)
        local first = CCNode:create()
        local last = first
        made[#made + 1] = first
        for _ = 2, n do
            local node = CCNode:create()
            last:setUserObject(node)
            last = node
            made[#made + 1] = node
        end
        return first, last
    end},
    {"shared holders", function(n, made)
        -- Level k: nodes a and b whose user object is the same node m, which
        -- is the parent of the next level's a and b; the call form makes
        -- the nodes, and the script keeps them all.
        local levels = math.min(n, 30)
        local top = CCNode:create()
        local parent = top
        made[#made + 1] = top
        local a
        for _ = 1, levels do
            a = CCNode:create()
            local b = CCNode:create()
            local m = CCNode:create()
            parent:addChild(a)
            parent:addChild(b)
            a:setUserObject(m)
            b:setUserObject(m)
            made[#made + 1] = a
            made[#made + 1] = b
            made[#made + 1] = m
            parent = m
        end
        return top, a
    end},
    {"array chain", function(n, made)
        local outer = CCArray:create()
        local inner = outer
        for _ = 2, n do
            local a = CCArray:create()
            inner:addObject(a)
            inner = a
        end
        local node = CCNode:create()
        inner:addObject(node)
        made[#made + 1] = node
        return outer, node
    end},
    {"long sequence", function(n, made)
        local node = CCNode:create()
        made[#made + 1] = node
        local actions = CCArray:create()
        for i = 1, n do
            actions:addObject(i % 7 == 0 and CCCallFunc:create(handlerFor(node)) or CCDelayTime:create(0))
        end
        node:runAction(random() < 0.5 and CCSequence:create(actions) or CCSpawn:create(actions))
        return node, node
    end},
    {"nested actions", function(n, made)
        local node = CCNode:create()
        made[#made + 1] = node
        local action = CCDelayTime:create(0)
        for _ = 2, n do
            local r = random(4)
            if r == 1 then action = CCSequence:createWithTwoActions(action, CCDelayTime:create(0))
            elseif r == 2 then action = CCSequence:createWithTwoActions(CCDelayTime:create(0), action)
            elseif r == 3 then action = CCSpawn:createWithTwoActions(action, CCDelayTime:create(0))
            else action = CCRepeat:create(tolua.cast(action, "CCActionInterval"), 1) end
        end
        node:runAction(action)
        return node, node
    end},
    {"large batch", function(n, made)
        local b, _, t = batchAndSprite()
        made[#made + 1] = b
        local sprites = {}
        for _ = 1, n do
            local sprite = CCSprite:createWithTexture(t)
            local parent = (#sprites > 0 and random() < 0.2) and sprites[random(#sprites)] or b
            parent:addChild(sprite, random(-2, 2))
            sprites[#sprites + 1] = sprite
            if random() < 0.02 then made[#made + 1] = sprite end
        end
        made.batch = b
        return b, sprites[#sprites] or b
    end},
}
local function buildStructure()
    local structure = STRUCTURES[random(#STRUCTURES)]
    local n = structureSize()
    trace("structure", structure[1], n)
    local made = {}
    local ok, top, far = pcall(structure[2], n, made)
    if not ok then trace("structure refused", structure[1], describe(top)) end
    if made.batch then watchBatch(made.batch) end
    -- A few of the nodes go into the pool, not thousands.
    for i = 1, #made, math.max(1, math.floor(#made / 8)) do keep(made[i]) end
    if not ok then return end
    keep(top)
    if far and random() < 0.7 then pcall(function() far.fz_hp = n end) end
    if random() < 0.5 and pcall(top.retain, top) then half.owned[top] = (half.owned[top] or 0) + 1 end
    if isNode(top) and random() < 0.5 then attachToScene(top) end
end

-- A finger goes down on a node (or anywhere), moves and lifts or is
-- cancelled, within the step: layers, menus, controls, scroll and table
-- views and edit boxes get the touches, and their handlers run inside.
local function touchOnce()
    if not fuzztouch then return end
    local x, y = random(0, 800), random(0, 480)
    local h = nil
    if #recent > 0 and random() < 0.5 then h = recent[random(#recent)]
    elseif random() < 0.6 then h = handleOf("CCNode") end
    if h then
        local fx, fy = random(), random()
        local ok, p = pcall(function()
            local size = h:getContentSize()
            return h:convertToWorldSpace(ccp(size.width * fx, size.height * fy))
        end)
        if ok and p then x, y = p.x, p.y end
    end
    local finger = random(0, 1)
    trace("touch", describe(h), finger)
    pcall(fuzztouch.touch, 1, finger, x, y)
    for _ = 1, random(0, 3) do
        x, y = x + random(-40, 40), y + random(-40, 40)
        pcall(fuzztouch.touch, 2, finger, x, y)
    end
    pcall(fuzztouch.touch, random() < 0.85 and 3 or 4, finger, x, y)
end

-- One step of the incremental collector, timed in real time: the longest
-- goes to FUZZ_LONGEST_STEP_MS, and with FUZZ_STEP_LIMIT_MS set (a hunt's
-- option, never the test's: a loaded machine stretches any step) a longer
-- one fails the run. The check of kept handles at the end of a cycle runs
-- inside such a step.
FUZZ_LONGEST_STEP_MS = 0
local structureFailure = nil   -- what the main loop raises after the step
local function collectorStep()
    local from = fuzzclock.wallMs()
    collectgarbage("step")
    local took = fuzzclock.wallMs() - from
    if took > FUZZ_LONGEST_STEP_MS then FUZZ_LONGEST_STEP_MS = took end
    if FUZZ_STEP_LIMIT_MS and took > FUZZ_STEP_LIMIT_MS and not structureFailure then
        -- Raised by the main loop: a handler that runs this step would
        -- swallow the error.
        structureFailure = string.format("a collector step took %.1f ms (limit %.1f)", took, FUZZ_STEP_LIMIT_MS)
    end
end

local OPS = {
    {30, function() callMethod() end}, {18, callStatic}, {8, callFunction}, {6, touchField}, {6, function() attachToScene() end},
    {6, handOverHandler}, {4, buildShape}, {1, buildStructure}, {6, touchOnce},
    {5, retainOne}, {5, releaseOne}, {2, dropSome},
    {2, function() trace("collect") collectgarbage("collect") end},
    {3, function() trace("collector step") collectorStep() end},
    {3, function() trace("drain") bindtest.drain() end},
    {4, frame},
    {2, function() trace("tick") bindtest.tick(random() * 0.5) end},
}
-- Script idioms beyond calling bindings: keys stored on class tables (new
-- methods and constants, wrappers of engine methods), Lua fields and peers
-- on handles, and the tolua module with good and bad arguments.
local idioms = {}
do
    local KEYS = {"fz_method", "fz_const", "fz_speed"}
    local wrapped = {}      -- class table -> name -> the method it wraps

    function idioms.extendClass()
        local c = classList[random(#classList)]
        local mt = reg[c.name]
        local r = random(4)
        if r == 1 and #c.methods > 0 then
            local name = c.methods[random(#c.methods)].name
            wrapped[mt] = wrapped[mt] or {}
            local orig = wrapped[mt][name]
            trace("wrap", c.name .. "." .. name)
            if orig then
                mt[name], wrapped[mt][name] = orig, nil
            elseif type(rawget(mt, name)) == "function" then
                orig = rawget(mt, name)
                wrapped[mt][name] = orig
                mt[name] = function(...) return orig(...) end
            end
        elseif r == 2 then
            local key = KEYS[random(#KEYS)]
            trace("extend", c.name .. "." .. key)
            local v = random() < 0.5 and function(self, ...) return self, ... end or wrongValue()
            pcall(function() mt[key] = v end)
        else
            local h = anyHandle()
            if not h then return end
            local key = KEYS[random(#KEYS)]
            trace("lookup", describe(h) .. "." .. key)
            collect(pcall(function()
                local f = h[key]
                if type(f) == "function" then return f(h, random(3)) end
                return f
            end))
        end
    end

    function idioms.touchPeer()
        local h = random() < 0.9 and anyHandle() or wrongValue()
        local r = random(5)
        trace("peer", r, describe(h))
        if r == 1 then
            pcall(function() h.fz_hp = random(100) end)
        elseif r == 2 then
            pcall(function() return h.fz_hp end)
        elseif r == 3 then
            local v = random() < 0.7 and {fz_hp = random(100), owner = h} or wrongValue()
            pcall(tolua.setpeer, h, v)
        else
            pcall(tolua.getpeer, h)
        end
    end

    -- Sorted: the order of pairs() over string keys differs between runs of
    -- an interpreter that seeds its string hash, and a seed must replay.
    local classNames = {}
    for name in pairs(classes) do classNames[#classNames + 1] = name end
    table.sort(classNames)
    local TYPE_NAMES = {"CCSprit", "", "const ", "tolua_ubox", "FILE*", "const CCNode"}
    for _, name in ipairs(classNames) do TYPE_NAMES[#TYPE_NAMES + 1] = name end

    -- A handle whose object is gone, when the pool holds one.
    local function staleHandle()
        local h = anyHandle()
        local t = h and tolua.type(h)
        if h and reg[t] and tolua.cast(h, t) == nil then return h end
        return nil
    end

    function idioms.callTolua()
        local h = anyHandle()
        local other = random() < 0.7 and h or wrongValue()
        -- A raw address (a void* result) cast to a type is the script's own
        -- claim about that memory: left out.
        if type(other) == "userdata" and tolua.type(other) == "userdata" then return end
        local name = random() < 0.8 and TYPE_NAMES[random(#TYPE_NAMES)] or wrongValue()
        local r = random(6)
        trace("tolua", r, describe(other), describe(name))
        if r == 1 then
            -- A cast claims the object is of that type: only to types its
            -- handle passes for, or to names that must be refused.
            local t = type(other) == "userdata" and strip(tolua.type(other))
            if t and type(name) == "string" and reg[name] and not ancestors(t)[strip(name)] then return end
            collect(pcall(tolua.cast, other, name))
        elseif r == 2 then
            pcall(tolua.type, other)
        elseif r == 3 then
            -- Taking over a live engine object would free what the engine
            -- holds: only values that must be refused, or handles already
            -- dead.
            local v = random() < 0.5 and staleHandle() or wrongValue()
            if type(v) ~= "userdata" or staleHandle() == v then pcall(tolua.takeownership, v) end
        elseif r == 4 then
            pcall(tolua.releaseownership, other)   -- at worst a leak
        else
            local t = {}
            if pcall(tolua.inherit, random() < 0.8 and t or wrongValue(), other) and h then
                -- The table stands for the object now.
                local ht = tolua.type(h)
                local m = reg[ht] and memberOf(strip(ht), "methods")
                if m and type(h[m.name]) == "function" then
                    local a, n = argsFor(m)
                    collect(callWith("inherited:" .. m.name, h[m.name], t, true, a, n))
                end
                if type(other) == "userdata" then collect(pcall(tolua.cast, t, tolua.type(other))) end
            end
        end
    end
end
OPS[#OPS + 1] = {3, idioms.extendClass}
OPS[#OPS + 1] = {4, idioms.touchPeer}
OPS[#OPS + 1] = {3, idioms.callTolua}
-- The network vocabulary, when the runner has started the loopback servers
-- it talks to.
local wallDeadline
if FUZZ_URL then
    -- Its handlers run as the network half wherever they are called from.
    local function networkHandler(f)
        return function(...)
            local saved = half
            half = network
            local r = {pcall(f, ...)}
            half = saved
            if not r[1] then error(r[2], 0) end
            return unpack(r, 2, table.maxn(r))
        end
    end
    -- A handler that the network calls when it delivers: what it traces is
    -- not part of the sequence a seed replays.
    local function deliveryHandler(f)
        return networkHandler(function(...)
            networkDelivering = networkDelivering + 1
            local r = {pcall(f, ...)}
            networkDelivering = networkDelivering - 1
            if not r[1] then error(r[2], 0) end
            return unpack(r, 2, table.maxn(r))
        end)
    end
    local netOps = dofile(here .. "network.lua")({random = random, newGenerator = newGenerator, trace = trace,
                                                  keep = keep, networkHandler = networkHandler,
                                                  deliveryHandler = deliveryHandler, describe = describe,
                                                  callMethod = function(h) callMethod(h, false, true) end})
    for _, o in ipairs(netOps) do
        local op = o[2]
        OPS[#OPS + 1] = {o[1], function() asNetwork(op) end}
    end
    -- Blocking requests wait without using the processor: the run also has
    -- a bound in real time.
    wallDeadline = fuzznet.now() + 3 * FUZZ_SECONDS + 5
end

local total = 0
for _, o in ipairs(OPS) do total = total + o[1] end

step = function()
    local r = random(total)
    for _, o in ipairs(OPS) do
        r = r - o[1]
        if r <= 0 then return o[2]() end
    end
end

bindtest.window(800, 480)

-- A batch node and a sprite over the texture of a small render texture.
local function batchAndSprite()
    local rt = CCRenderTexture:create(2, 2)
    local t = rt:getSprite():getTexture()
    return CCSpriteBatchNode:createWithTexture(t), CCSprite:createWithTexture(t), t, rt
end

-- A new scene, running.
local function runningScene()
    local s = CCScene:create()
    bindtest.runScene(s)
    return s
end

-- Calls act(object) once the object's own children are gone and the pool
-- has been drained, the object held by this function alone meanwhile.
local function withoutChildren(object, act)
    object:retain()
    object:removeAllChildrenWithCleanup(true)
    bindtest.drain()
    act(object)
    object:release()
end

-- Regressions: call sequences that random seeds once turned into crashes,
-- replayed first on every run. Lua errors are fine here too.
local REGRESSIONS = {
    {"a control held only by its handlers changes priority and leaves", function()
        local control = CCControlButton:create("b", "Arial", 12)
        control:setKeypadEnabled(true)
        control:onEnter()
        bindtest.drain()
        control:setTouchPriority(3)
        control:onExit()
    end},
    {"an edit box held only by its touch handler leaves", function()
        local box = CCEditBox:create(CCSizeMake(100, 30), CCScale9Sprite:create())
        box:onEnter()
        bindtest.drain()
        box:onExit()
    end},
    {"a touch-enabled edit field held only by its handler changes priority", function()
        local field = CEdit:create("", "Arial", 12)
        field:onEnter()
        field:setTouchEnabled(true)
        bindtest.drain()
        field:setTouchPriority(2)
        field:onExit()
    end},
    {"a dictionary that holds itself is emptied", function()
        local d = CCDictionary:create()
        d:setObject(d, "self")
        bindtest.drain()
        d:removeAllObjects()
    end},
    {"a dictionary that holds itself and its key array removes both", function()
        local d = CCDictionary:create()
        local keys = CCArray:create()
        keys:addObject(CCString:create("self"))
        keys:addObject(CCString:create("keys"))
        d:setObject(keys, "keys")
        d:setObject(d, "self")
        bindtest.drain()
        d:removeObjectsForKeys(keys)
    end},
    {"an array that holds itself is emptied", function()
        local a = CCArray:create()
        a:addObject(a)
        a:addObject(CCNode:create())
        bindtest.drain()
        a:removeAllObjects()
        local b = CCArray:create()
        b:addObject(b)
        bindtest.drain()
        b:removeObjectsInArray(b)
    end},
    {"a running edit field is enabled for touches", function()
        local s = runningScene()
        local field = CEdit:create("", "Arial", 12)
        s:addChild(field)
        field:setTouchEnabled(true)
        field:onEnter()
        field:setTouchEnabled(false)
        field:setTouchEnabled(true)
        s:removeChild(field, true)
    end},
    {"an image handler asks for a frame inside a frame", function()
        runningScene()
        local cache = CCTextureCache:sharedTextureCache()
        local done = false
        cache:addImageAsync("x.png", function() pcall(bindtest.frame) done = true end)
        cache:addImageAsync("y.png", function() pcall(bindtest.frame) end)
        for _ = 1, 200 do
            if done then break end
            bindtest.frame()
        end
    end},
    {"a transition below a layer joins the scene it leaves", function()
        local s = runningScene()
        local t = CCTransitionFade:create(1, CCScene:create())
        local layer = CCLayer:create()
        layer:addChild(t)
        s:addChild(layer)
        bindtest.frame()
        s:removeChild(layer, true)
    end},
    {"a transition replaced mid-run by another", function()
        bindtest.runScene(CCScene:create())
        bindtest.runScene(CCTransitionMoveInL:create(0.001, CCScene:create()))
        bindtest.runScene(CCTransitionFade:create(0.002, CCScene:create()))
        for _ = 1, 4 do bindtest.frame() end
        bindtest.runScene(CCTransitionCrossFade:create(0.001, CCScene:create()))
        bindtest.runScene(CCScene:create())
        bindtest.frame()
    end},
    {"a button held only by its zoom action is highlighted", function()
        local b = CCControlButton:create("b", "Arial", 12)
        b:setHighlighted(true)
        bindtest.drain()
        b:setHighlighted(false)
    end},
    {"an edit box without its children opens its editor", function()
        withoutChildren(CCEditBox:create(CCSizeMake(100, 30), CCScale9Sprite:create()), function(box)
            box:touchDownAction(nil, 3)
        end)
    end},
    {"a scroll view without its container forwards to it", function()
        withoutChildren(CCScrollView:create(CCSize(50, 50)), function(v)
            v:addChild(CCNode:create())
            v:setZoomScale(2)
            v:getContentOffset()
        end)
    end},
    {"a label item without its label sets its text", function()
        withoutChildren(CCMenuItemLabel:create(CCLabelTTF:create("a", "Arial", 12)), function(item)
            item:setString("b")
        end)
    end},
    {"a script timer whose handler drains the pool", function()
        local t = CCTimer:timerWithScriptHandler(function() pcall(bindtest.frame) end, 0)
        t:update(0)
        t:update(1)
    end},
    {"a button whose title is scaled by NaN is selected", function()
        local b = CCControlButton:create("b", "Arial", 12)
        b:getTitleLabelForState(1):setScale(0 / 0)
        b:setSelected(true)
    end},
    {"a transition held only by its actions is cleaned up", function()
        local t = CCTransitionProgressHorizontal:create(1, CCScene:create())
        t:runAction(CCDelayTime:create(5))
        bindtest.drain()
        t:cleanup()
    end},
    {"a bitmap-font label removes itself", function()
        local label = CCLabelBMFont:create()
        label:removeChild(label, false)
    end},
    {"the texture cache removes an empty key while it holds a texture", function()
        local rt = CCRenderTexture:create(2, 2)
        local image = rt:newCCImage()
        local cache = CCTextureCache:sharedTextureCache()
        cache:addUIImage(image, "held")
        image:release()
        cache:removeTextureForKey("")
        cache:removeTextureForKey("held")
    end},
    {"a menu item of a negative size gives its rect", function()
        local item = CCMenuItemImage:create()
        item:setContentSize(CCSizeMake(-5, 3))
        item:rect()
    end},
    {"a scroll view with a mirrored container looks for a node", function()
        local sv = CCScrollView:create(CCSizeMake(10, 10))
        local n = CCNode:create()
        sv:addChild(n)
        sv:getContainer():setScale(-1)
        sv:isNodeVisible(n)
    end},
    {"a menu takes a plain node through the node's addChild", function()
        CCNode.addChild(CCMenu:create(), CCNode:create())
    end},
    {"a scroll view whose container is a menu takes a plain node", function()
        CCScrollView:create(CCSizeMake(10, 10), CCMenu:create()):addChild(CCNode:create())
    end},
    {"a node runs one action twice", function()
        local n = CCNode:create()
        local a = CCMoveBy:create(1, ccp(1, 1))
        n:runAction(a)
        n:runAction(a)
    end},
    {"a point array's points take a size", function()
        local pa = CCPointArray:create(1)
        pa:getControlPoints():addObject(CCSizeMake(1, 2))
        pa:getControlPointAtIndex(0)
    end},
    {"a sprite with a plain child joins a batch and is drawn", function()
        local b, s, t = batchAndSprite()
        s:addChild(CCNode:create())
        pcall(b.addChild, b, s)
        b:visit()
        local batched = CCSprite:createWithTexture(t)
        b:addChild(batched)
        batched:draw()
    end},
    {"a batch node's children lose a sprite that then leaves", function()
        local b, s = batchAndSprite()
        b:addChild(s)
        pcall(function() b:getChildren():removeObject(s) end)
        s:removeFromParentAndCleanup(true)
    end},
    {"a sprite with a plain child goes into a batch's atlas", function()
        local b, s = batchAndSprite()
        s:addChild(CCNode:create())
        pcall(b.appendChild, b, s)
        pcall(b.insertChild, b, s, 0)
        b:visit()
    end},
    {"a batched sprite's exit handler removes it while it leaves", function()
        local s0 = CCScene:create()
        bindtest.runScene(s0)
        local b, s = batchAndSprite()
        s0:addChild(b)
        b:addChild(s)
        s:registerScriptHandler(function(e)
            if e.name == "exit" then s:removeFromParentAndCleanup(false) end
        end)
        s:removeFromParentAndCleanup(false)
        b:visit()
    end},
    {"a batched sprite whose atlas index is past the atlas leaves", function()
        local b, s = batchAndSprite()
        b:addChild(s)
        s:setAtlasIndex(99)
        s:removeFromParentAndCleanup(true)
    end},
    {"a sprite leaves its batch through setBatchNode, and the batch draws", function()
        local b, s = batchAndSprite()
        b:addChild(s)
        pcall(s.setBatchNode, s, nil)
        b:visit()
    end},
    {"a batched sprite is moved to an atlas index past the atlas and drawn", function()
        local b, s = batchAndSprite()
        b:addChild(s)
        pcall(s.setAtlasIndex, s, 1000)
        s:setPosition(3, 4)
        b:visit()
    end},
    {"a batched sprite loses its atlas and is drawn", function()
        local b, s = batchAndSprite()
        b:addChild(s)
        pcall(s.setTextureAtlas, s, nil)
        s:setPosition(3, 4)
        b:visit()
    end},
    {"a toggle's item removes the toggle from its menu while the toggle is activated", function()
        local s0 = CCScene:create()
        bindtest.runScene(s0)
        local first = CCMenuItemLabel:create(CCLabelTTF:create("a", "Arial", 12))
        local toggle = CCMenuItemToggle:create(first)
        toggle:addSubItem(CCMenuItemLabel:create(CCLabelTTF:create("b", "Arial", 12)))
        local menu = CCMenu:createWithItem(toggle)
        s0:addChild(menu)
        first:registerScriptHandler(function(e)
            if e.name == "exit" then menu:removeChild(toggle, true) end
        end)
        bindtest.drain()
        toggle:activate()
    end},
    {"a texture frees an address that a script hands it", function()
        local rt = CCRenderTexture:create(2, 2)
        local t = rt:getSprite():getTexture()
        pcall(t.releaseData, t, CCFadeOut:create(1))
        pcall(t.releaseData, t, nil)
    end},
    {"a sprite below a plain node joins a batch's atlas and is drawn", function()
        local b, s = batchAndSprite()
        local n = CCNode:create()
        runningScene():addChild(n)
        n:addChild(s)
        pcall(b.appendChild, b, s)
        pcall(b.insertChild, b, s, 0)
        bindtest.frame()
    end},
    {"a node whose user object holds its last reference takes another", function()
        local owner, n = CCNode:create(), CCNode:create()
        owner:addChild(n)
        n:setUserObject(owner)
        bindtest.drain()
        n:setUserObject(CCNode:create())
    end},
    {"a script shrinks the atlas of a batch node under its sprites, then gives it a small one", function()
        local batch, _, t = batchAndSprite()
        for _ = 1, 4 do batch:addChild(CCSprite:createWithTexture(t)) end
        runningScene():addChild(batch)
        pcall(function() batch:getTextureAtlas():resizeCapacity(1) end)
        pcall(function() batch:getTextureAtlas():removeAllQuads() end)
        batch:setTextureAtlas(CCTextureAtlas:createWithTexture(t, 1))
        batch:addChild(CCSprite:createWithTexture(t))
        bindtest.frame()
    end},
    {"the view takes a negative frame, then a design size shown whole", function()
        local view = CCDirector:sharedDirector():getOpenGLView()
        local frame = view:getFrameSize()
        local w, h = frame.width, frame.height
        view:setFrameSize(65535, -1000)
        view:setDesignResolutionSize(1000, 1, kResolutionShowAll)
        view:setFrameSize(w, h)
    end},
    {"a particle system takes a texture rect made negative through its fields", function()
        local _, _, t = batchAndSprite()
        local r = CCRect(0, 0, 2, 2)
        r.size.width = -2
        CCParticleSystemQuad:create():setTextureWithRect(t, r)
    end},
    {"an edit field's touch ends further away than an int reaches", function()
        local scene = runningScene()
        local field = CEdit:create("", "Arial", 12)
        field:setTouchEnabled(true)
        scene:addChild(field)
        bindtest.frame()
        if fuzztouch then
            fuzztouch.touch(1, 7, 1, 1)
            fuzztouch.touch(3, 7, 4e9, -4e9)
        end
    end},
    {"the notification node is a sprite a batch draws", function()
        local b, s = batchAndSprite()
        b:addChild(s)
        runningScene()
        CCDirector:sharedDirector():setNotificationNode(s)
        bindtest.frame()
        CCDirector:sharedDirector():setNotificationNode(nil)
    end},
    {"a nine-slice sprite takes a batch node another node holds", function()
        local b = batchAndSprite()
        CCNode:create():addChild(b)
        CCScale9Sprite:create():initWithBatchNode(b, CCRect(0, 0, 2, 2), CCRect(0, 0, 0, 0))
    end},
    {"a sprite's fade channel drops copies into a menu", function()
        local scene = runningScene()
        local _, s = batchAndSprite()
        local menu = CCMenu:create()
        scene:addChild(s)
        scene:addChild(menu)
        s:openFadeChannel(0.01, 1, menu)
        bindtest.tick(0.02)
        bindtest.frame()
        bindtest.frame()
        s:closeFadeChannel()
    end},
    {"a record cast to an engine object becomes a node's user object", function()
        local n = CCNode:create()
        n:setUserObject(tolua.cast(ccBezierConfig(), "CCObject"))
        collectgarbage("collect")
        bindtest.drain()
    end},
    {"a toggle takes a multiplexed layer's anchor point as its user object", function()
        local layer = CCLayer:create()
        CCLayerMultiplex:create(layer)
        local toggle = CCMenuItemToggle:create(CCMenuItemLabel:create(CCLabelTTF:create("a", "Arial", 12)))
        toggle:retain()
        pcall(toggle.setUserObject, toggle, layer.anchorPoint)
        pcall(function() CCArray:create():addObject(CCRect(0, 0, 1, 1).origin) end)
        bindtest.drain()
        collectgarbage("collect")
        toggle:release()
    end},
    {"a scroll view's container is made parentless and the scene put below it", function()
        local s = runningScene()
        local view = CCScrollView:create(CCSizeMake(10, 10))
        s:addChild(view, -1)
        local container = view:getContainer()
        pcall(container.setParent, container, nil)
        pcall(container.addChild, container, s)
        bindtest.frame()
    end},
    {"a child that left a parent removing all its children takes that parent below it", function()
        local s = runningScene()
        local parent, first, second = CCNode:create(), CCNode:create(), CCNode:create()
        s:addChild(parent)
        parent:addChild(first)
        parent:addChild(second)
        second:registerScriptHandler(function(e)
            if e.name == "exit" then
                parent:removeFromParentAndCleanup(false)
                pcall(first.addChild, first, parent)
                parent:visit()
            end
        end)
        parent:removeAllChildrenWithCleanup(true)
    end},
    {"a toggle whose selected item is the toggle itself is selected", function()
        local t = CCMenuItemToggle:create(CCMenuItemImage:create())
        t:addSubItem(t)
        t:setSelectedIndex(1)
        t:selected()
        t:unselected()
        t:setSubItems(CCArray:create())
    end},
    {"a toggle's old sub-items hold its last reference when it takes new ones", function()
        local t = CCMenuItemToggle:create(CCMenuItemImage:create())
        local menu = CCMenu:create()
        menu:addChild(t)
        local item = CCMenuItemImage:create()
        item:addChild(menu)
        t:setSubItems(CCArray:createWithObject(item))
        bindtest.drain()
        t:setSubItems(nil)
    end},
    {"a label item's old label holds its last reference when it takes a new one", function()
        local item = CCMenuItemLabel:create(CCLabelTTF:create("a", "Arial", 12))
        item:getLabel():setUserObject(item)
        bindtest.drain()
        item:setLabel(CCLabelTTF:create("b", "Arial", 12))
    end},
    {"an animation frame's old user info holds its last reference", function()
        local rt = CCRenderTexture:create(2, 2)
        local frames = CCArray:createWithObject(CCSpriteFrame:createWithTexture(rt:getSprite():getTexture(), CCRectMake(0, 0, 1, 1)))
        local anim = CCAnimation:createWithSpriteFrames(frames)
        local frame = tolua.cast(anim:getFrames():objectAtIndex(0), "CCAnimationFrame")
        local info = CCDictionary:create()
        info:setObject(anim, "anim")
        frame:setUserInfo(info)
        bindtest.drain()
        anim:setFrames(CCArray:create())
    end},
    {"a nine-part sprite's old batch node holds its last reference", function()
        local tex = CCRenderTexture:create(12, 12):getSprite():getTexture()
        local s = CCScale9Sprite:create()
        local old = CCSpriteBatchNode:createWithTexture(tex, 9)
        s:updateWithBatchNode(old, CCRectMake(0, 0, 12, 12), false, CCRectMake(4, 4, 4, 4))
        old:setUserObject(s)
        local new = CCSpriteBatchNode:createWithTexture(tex, 9)
        bindtest.drain()
        s:updateWithBatchNode(new, CCRectMake(0, 0, 12, 12), false, CCRectMake(4, 4, 4, 4))
    end},
    {"table data's old node list holds its last reference", function()
        local data = MyTableViewData:create()
        local n = CCNode:create()
        n:setUserObject(data)
        data:setNodeList(CCArray:createWithObject(n))
        bindtest.drain()
        data:setNodeList(CCArray:create())
    end},
    {"a child's enter handler removes the layer that enters it", function()
        local scene = bindtest.scene()
        bindtest.runScene(scene)
        local layer = CCLayer:create()
        layer:setTouchEnabled(true)
        local first = CCNode:create()
        layer:addChild(first)
        layer:addChild(CCNode:create())
        first:registerScriptHandler(function(event)
            if event.name == "enter" then layer:removeFromParentAndCleanup(true) end
        end)
        scene:addChild(layer)
        bindtest.drain()
        bindtest.frame()
    end},
    {"a script writes through an atlas's quads after the atlas moved them and after it went", function()
        local tex = CCRenderTexture:create(2, 2):getSprite():getTexture()
        local atlas = CCTextureAtlas:createWithTexture(tex, 2)
        atlas:retain()
        local quads = atlas:getQuads()
        local corner = quads.tl
        atlas:resizeCapacity(40)
        pcall(function() corner.vertices.x = 1 end)
        quads = atlas:getQuads()
        corner = quads.tl
        atlas:release()
        bindtest.drain()
        pcall(function() corner.vertices.x = 1 end)
        pcall(function() quads.tl = quads.br end)
    end},
    {"an atlas drawn in part after changes, then whole, across runs of quads", function()
        local tex = CCRenderTexture:create(2, 2):getSprite():getTexture()
        local atlas = CCTextureAtlas:createWithTexture(tex, 16390)
        atlas:retain()
        local q = ccV3F_C4B_T2F_Quad:new_local()
        for _, i in ipairs({0, 3, 16383, 16384, 16389}) do atlas:updateQuad(q, i) end
        atlas:drawNumberOfQuads(1, 1)
        atlas:drawNumberOfQuads(2, 16383)
        local quads = atlas:getQuads()
        quads.tl.vertices.x = 3
        atlas:drawQuads()
        atlas:release()
        bindtest.drain()
    end},
    {"a batched child is placed by the script after its parent sprite moved", function()
        local b, s, t = batchAndSprite()
        local child = CCSprite:createWithTexture(t)
        b:addChild(s)
        s:addChild(child)
        b:visit()
        s:setPosition(30, 40)
        child:updateTransform()
        child:setDirty(false)
        s:setBatchNode(s:getBatchNode())
        b:visit()
    end},
    {"children of a node go from the first, looked up by tag in between", function()
        local n = CCNode:create()
        for i = 1, 40 do n:addChild(CCNode:create(), 0, i) end
        for i = 1, 40, 2 do
            n:removeChildByTag(i, true)
            n:getChildByTag(i + 1):setTag(100 + i)
        end
        n:getChildren():objectAtIndex(0)
        n:visit()
    end},
    {"a node's children take an array", function()
        local n = CCNode:create()
        n:addChild(CCNode:create())
        n:getChildren():addObject(CCArray:create())
        n:visit()
    end},
    {"a looping effect meets more one-shots than there are sources, and is stopped by its id", function()
        local wav = assert(io.open("fuzz-tone.wav", "wb"))
        wav:write("RIFF", "\44\0\0\0", "WAVE", "fmt ", "\16\0\0\0", "\1\0\1\0", "\64\31\0\0",
                  "\64\31\0\0", "\1\0\8\0", "data", "\8\0\0\0", "\128\200\128\56\128\200\128\56")
        wav:close()
        local audio = SimpleAudioEngine:sharedEngine()
        local loop = audio:playEffect("fuzz-tone.wav", true)
        for _ = 1, 40 do audio:playEffect("fuzz-tone.wav") end
        audio:stopEffect(loop)
        audio:unloadEffect("fuzz-tone.wav")
    end},
    {"a map save with a block keyed by a word, by true and a block that is a string", function()
        local maps = CMapManager:getInstance()
        maps:saveDynBlock("fuzz", {[1] = {1, 2, 3}, gate = {4, 5, 6}})
        maps:saveDynBlock("fuzz", {[1] = {1, 2, 3}, [true] = {4, 5, 6}})
        maps:saveDynBlock("fuzz", {[1] = {1, 2, 3}, [2] = "4,5,6"})
    end},
}
for _, r in ipairs(REGRESSIONS) do
    trace("regression", r[1])
    local ok, err = pcall(r[2])
    if not ok then trace("regression", r[1], "raised", tostring(err)) end
end
collectgarbage("collect")
bindtest.drain()

-- Something to start from: one object of every class that a plain create()
-- makes.
for _, c in ipairs(classList) do
    local mt = reg[c.name]
    if type(rawget(mt, "create")) == "function" then
        collect(pcall(mt.create, mt))
    end
end

local calls = 0
local deadline = os.clock() + FUZZ_SECONDS
local function goOn()
    if FUZZ_STEPS then return calls < FUZZ_STEPS end
    return os.clock() < deadline and not (wallDeadline and fuzznet.now() > wallDeadline)
end
while goOn() do
    trace("step", calls + 1)
    step()
    if structureFailure then error(structureFailure, 0) end
    checkOneBatch()
    calls = calls + 1
end
FUZZ_CALLS = calls
