-- A model of a session's states, checked against every event the script
-- sees while servers of every kind answer and the script sends, disconnects,
-- reconnects, lets go of its handles and collects at random moments, inside
-- its handlers too. Run by SessionModelTest.cpp, which gives the table `net`
-- and the seed MODEL_SEED.
--
-- States of a connection, as its events tell them:
--   connecting --(1, true)--> open --(2)--> closed
--   connecting --(1, false)--> failed
--   open --session:disconnect()--> local (no event follows; packets that
--                                         had arrived may)
--   connecting --connection:disconnect()--> dropped (nothing follows, not
--                                            even the packets that arrived)
-- A packet comes only while open (or local); nothing comes while the game is
-- over; a kept session handle answers every call without an error.

local seed = MODEL_SEED or 1
local round = 0
local ROUNDS = 12
local FRAME_BOUND = 3000

-- The same numbers on every interpreter (math.random differs).
local state = seed % 2147483646 + 1
local function random(n)
    state = (state * 16807) % 2147483647
    return state % n + 1
end

local function fail(message)
    error(("session model, seed %d, round %d: %s"):format(seed, round, message), 0)
end

local KINDS = { "close", "cut", "after", "echo", "silent", "refuse" }
-- What each server sends before it closes (nil: it stays open).
local SENT = { close = {}, cut = { 1, 2 }, after = { 1, 2, 3, 4, 5 } }
local FAILS = { silent = true, refuse = true }

local conns = {}
local pending
local gameOver = false
local nextCounter = 1

local net_system = CNetSystem:getInstance()
-- Short enough for the silent server's connects, long enough that a
-- listening server's connect on a loaded machine (a thread that waits for
-- its turn, a handshake tried again after a second) never hits it.
net.setConnectTimeout(3)

local function say(c, what)
    c.history[#c.history + 1] = what
end

local function describe(c)
    return ("connection %d to %s (%s): %s"):format(c.id, c.kind, c.state, table.concat(c.history, " "))
end

local act   -- the random script calls, defined below

local function onEvent(c, code, ok)
    say(c, "event" .. code .. (code == 1 and ":" .. tostring(ok) or ""))
    if gameOver then fail("an event after the game is over: " .. describe(c)) end
    if code == 1 then
        if c.state ~= "connecting" then fail("a connect result out of order: " .. describe(c)) end
        if type(ok) ~= "boolean" then fail("a connect result without its flag: " .. describe(c)) end
        c.state = ok and "open" or "failed"
        if ok and FAILS[c.kind] then fail("connected to a server that cannot be reached: " .. describe(c)) end
        if not ok and not FAILS[c.kind] then fail("a connect failed to a listening server: " .. describe(c)) end
    elseif code == 2 then
        if c.state ~= "open" then fail("a close without its open: " .. describe(c)) end
        if ok ~= nil then fail("a close with a second value: " .. describe(c)) end
        c.state = "closed"
        if c.kind == "echo" then fail("the echo server never closes: " .. describe(c)) end
    else
        fail("an unknown event code: " .. describe(c))
    end
    act("handler")
end

local function onPacket(c, packet)
    if gameOver then fail("a packet after the game is over: " .. describe(c)) end
    if c.state ~= "open" and c.state ~= "local" then fail("a packet outside an open connection: " .. describe(c)) end
    local n = packet:ReadInt()
    say(c, "p" .. n)
    c.received[#c.received + 1] = n
    local expected = c.kind == "echo" and c.sent[#c.received] or (SENT[c.kind] or {})[#c.received]
    if n ~= expected then fail("packet " .. n .. " out of order (wanted " .. tostring(expected) .. "): " .. describe(c)) end
    act("packet handler")
end

net_system:registerScriptSessionHandler(function(session)
    if gameOver then fail("a session during the game's end") end
    if not pending then fail("a session nobody asked for") end
    local c = pending
    c.session = session
    session:registerScriptEventHandler(function(code, ok) onEvent(c, code, ok) end)
    session:registerScriptPacketHandler(function(packet) onPacket(c, packet) end)
end)

local function connect(kind)
    local c = { id = #conns + 1, kind = kind, state = "connecting", history = {}, received = {}, sent = {} }
    local connection = CPacketConnection:new()
    c.connection = connection
    CConnectionManager:getInstance():addConnection(connection)
    pending = c
    local result = connection:connect("127.0.0.1", net.port(kind))
    pending = nil
    if gameOver then
        if result ~= -1 or c.session then fail("a connect started during the game's end") end
        return
    end
    if result ~= 0 or not c.session then fail("connect gave " .. result .. " to " .. kind) end
    conns[#conns + 1] = c
end

-- Every call a kept handle answers, in any state, without an error.
local function poke(c)
    local s = c.session
    if not s then return end
    -- An open session may have lost its connection already: the server's
    -- close is on its way (after the packets before it).
    local connection = s:getConnection()
    if c.state == "closed" and connection ~= nil then fail("a closed session still has a connection: " .. describe(c)) end
    local p = WorldPacket:new_local(5)
    p:WriteInt(0)
    if c.state ~= "open" then s:sendPacket(p) end   -- dropped without a word
end

local function send(c)
    -- Only to the echo server: a server that has closed answers a write
    -- with a reset, which may take with it what it sent before.
    if c.session and c.kind == "echo" and c.state == "open" then
        local p = WorldPacket:new_local(5)
        p:WriteInt(nextCounter)
        c.sent[#c.sent + 1] = nextCounter
        nextCounter = nextCounter + 1
        c.session:sendPacket(p)
    end
end

local function disconnect(c, connection)
    if connection then
        -- Through the connection: the way to close one whose session the
        -- script let go (the connection lives while it is open). One that
        -- has closed already (its close on the way to the session) stays
        -- as it is.
        if c.connection:isDeleted() then return end
        c.connection:disconnect()
    elseif c.session then
        c.session:disconnect()
    else
        return
    end
    say(c, connection and "close" or "disconnect")
    if c.state == "open" then c.state = "local" end
    -- The session's disconnect leaves a connect going; the connection's ends it.
    if c.state == "connecting" and connection then c.state = "dropped" end
end

local depth = 0
act = function(where)
    if depth > 0 then return end
    depth = depth + 1
    local c = #conns > 0 and conns[random(#conns)] or nil
    local what = random(12)
    if what == 1 then
        connect(KINDS[random(#KINDS)])
    elseif c and what <= 3 then
        send(c)
    elseif c and what == 4 then
        disconnect(c, random(2) == 1)
    elseif c and what == 5 then
        c.session = nil   -- let go
    elseif what == 6 then
        collectgarbage("collect")
    elseif c then
        poke(c)
    end
    depth = depth - 1
end

local function terminal(c)
    return c.state == "closed" or c.state == "failed" or c.state == "local" or c.state == "dropped"
end

local function settle()
    for _ = 1, FRAME_BOUND do
        local done = true
        for _, c in ipairs(conns) do
            if c.kind == "echo" and c.state == "open" and #c.received == #c.sent then disconnect(c, true) end
            if not terminal(c) then done = false end
        end
        if done then return end
        net.step()
    end
    local open = {}
    for _, c in ipairs(conns) do
        if not terminal(c) then open[#open + 1] = describe(c) end
    end
    fail(FRAME_BOUND .. " frames and still waiting: " .. table.concat(open, "; "))
end

for r = 1, ROUNDS do
    round = r
    conns = {}
    local endsAt = random(3) == 1 and random(40) or nil
    for _ = 1, random(4) do
        connect(KINDS[random(#KINDS)])
    end
    for step = 1, 60 do
        if step == endsAt then
            -- The game's end begins: nothing reaches the scripts, nothing
            -- starts; a new game then takes what is left.
            gameOver = true
            net.gameOver(true)
            connect(KINDS[random(#KINDS)])
            for _ = 1, 20 do net.step() end
            for _, c in ipairs(conns) do poke(c) end
            gameOver = false
            net.gameOver(false)
        end
        act("frame")
        for _, c in ipairs(conns) do say(c, "|") end
        net.step()
    end
    settle()

    -- How each connection ended, as its server and the script's calls say.
    for _, c in ipairs(conns) do
        if c.state == "dropped" then
            -- Closed by the script before anything was reported.
        elseif FAILS[c.kind] then
            if c.state ~= "failed" then fail("no failed connect: " .. describe(c)) end
        elseif c.state == "failed" then
            fail("a listening server's connect failed: " .. describe(c))
        elseif c.state == "closed" then
            local sent = SENT[c.kind]
            if #c.received ~= #sent then fail("packets lost before the close: " .. describe(c)) end
        end
        -- Kept handles answer after the end too.
        poke(c)
    end

    -- The sessions go once their connections are freed (15 s after the
    -- close); kept handles answer on, as sessions with no connection.
    for _ = 1, FRAME_BOUND do
        if net.sessions() == 0 then break end
        net.advance(16)
        net.step()
    end
    if net.sessions() ~= 0 then fail(net.sessions() .. " sessions left after the grace period") end
    for _, c in ipairs(conns) do
        if c.session then
            if c.session:getConnection() ~= nil then fail("a finished session has a connection: " .. describe(c)) end
            poke(c)
            c.session:disconnect()
            c.session:registerScriptEventHandler(function() fail("a finished session's handler ran") end)
        end
        -- Every other handle is let go now.
        if random(2) == 1 then c.session = nil end
    end
    collectgarbage("collect")
end

net_system:unregisterScriptSessionHandler()
conns = nil
collectgarbage("collect")
