-- A model of a session's states, checked against every event the script
-- sees while servers of every kind answer and the script sends, disconnects,
-- reconnects, lets go of its handles and collects at random moments, inside
-- its handlers too. Run by SessionModelTest.cpp, which gives the table `net`
-- and the seed MODEL_SEED (and FAULT, when a socket call of the client is
-- made to fail: connects may then fail at once or later, and connections
-- break; the model then only asks that every event comes in order and that
-- nothing is kept).
--
-- States of a connection, as its events tell them:
--   connecting --(1, true)--> open --(2)--> closed
--   connecting --(1, false)--> failed
--   (connect gave -1) --> refused (nothing follows, ever)
--   open --session:disconnect()--> local (no event follows; packets that
--                                         had arrived may)
--   connecting --connection:disconnect()--> dropped (nothing follows, not
--                                            even the packets that arrived)
-- A packet comes only while open (or local); nothing comes while the game is
-- over; a kept session handle answers every call without an error. A
-- connection whose connect failed (-1 or event 1 false) is freed by the
-- client with that frame: its handle is invalid from the next one. What the
-- script sends to a server that shut only its sending side reaches it.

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

local KINDS = { "close", "cut", "after", "echo", "silent", "refuse", "halfclose", "noread", "reset", "noaddress" }
-- What each server sends before it closes (nil: it stays open).
local SENT = { close = {}, cut = { 1, 2 }, after = { 1, 2, 3, 4, 5 }, halfclose = { 1, 2, 3, 4, 5 }, reset = {},
               noread = {} }
local FAILS = { silent = true, refuse = true }
-- Either: a reset right at accept may come before the client has seen its
-- connect complete (event 1, false) or after (event 1, true, then 2).
local EITHER = { reset = true }
-- A failed socket call (FAULT) may end any connection any way.
local faulty = FAULT ~= nil
-- The replies to a server that shut its sending side, owed to it.
local halfcloseOwed = 0
local BIG = string.rep("b", 60000)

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
        if not ok then c.goes = true end
        if ok and FAILS[c.kind] then fail("connected to a server that cannot be reached: " .. describe(c)) end
        if not ok and not FAILS[c.kind] and not EITHER[c.kind] and not faulty then
            fail("a connect failed to a listening server: " .. describe(c))
        end
    elseif code == 2 then
        if c.state ~= "open" then fail("a close without its open: " .. describe(c)) end
        if ok ~= nil then fail("a close with a second value: " .. describe(c)) end
        c.state = "closed"
        if c.session and c.session:getConnection() ~= nil then
            fail("a session still has its connection at its close: " .. describe(c))
        end
        if not faulty then
            if c.kind == "echo" then fail("the echo server never closes: " .. describe(c)) end
            if c.kind == "noread" and c.big == 0 then
                fail("a server that reads nothing closed before the bound was passed: " .. describe(c))
            end
        end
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
    if c.kind == "halfclose" and c.state == "open" and c.session then
        -- The server has shut its sending side and still reads: the reply
        -- is owed to it, whatever comes after (the session's connection
        -- stays until the close is reported).
        if c.session:getConnection() == nil then fail("an open session lost its connection: " .. describe(c)) end
        local reply = WorldPacket:new_local(6)
        reply:WriteInt(n)
        c.session:sendPacket(reply)
        if not faulty then halfcloseOwed = halfcloseOwed + 1 end
    end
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
    local c = { id = #conns + 1, kind = kind, state = "connecting", history = {}, received = {}, sent = {}, big = 0 }
    local connection = CPacketConnection:new()
    c.connection = connection
    CConnectionManager:getInstance():addConnection(connection)
    pending = c
    local result = connection:connect(kind == "noaddress" and "" or "127.0.0.1", net.port(kind))
    pending = nil
    if gameOver then
        if result ~= -1 or c.session then fail("a connect started during the game's end") end
        return c
    end
    if not c.session then fail("connect to " .. kind .. " gave no session") end
    if result == -1 then
        -- Refused at once: the session heard of it before connect returned,
        -- and hears nothing more; the client lets both go.
        if kind ~= "noaddress" and not faulty then fail("connect gave -1 to " .. kind) end
        c.state = "refused"
        c.goes = true
    elseif result ~= 0 or kind == "noaddress" then
        fail("connect gave " .. result .. " to " .. kind)
    end
    conns[#conns + 1] = c
    return c
end

-- One frame. A connection whose connect failed in it is freed with it.
local function step()
    net.step()
    for _, c in ipairs(conns) do
        if c.goes and c.connection then
            local gone = c.connection
            c.connection = nil
            if pcall(function() return gone:isDeleted() end) then
                fail("a failed connection was kept past its frame: " .. describe(c))
            end
        end
    end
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

-- A packet too big for the socket to take for long: what a server that
-- never reads makes the client hold, until the bound closes the connection.
local function sendBig(c)
    if c.session and c.kind == "noread" and c.state == "open" then
        local p = WorldPacket:new_local(8)
        p:WriteString(BIG)
        c.session:sendPacket(p)
        c.big = c.big + 1
    end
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
    sendBig(c)
end

local function disconnect(c, connection)
    if connection then
        -- Through the connection: the way to close one whose session the
        -- script let go (the connection lives while it is open). One that
        -- has closed already (its close on the way to the session) stays
        -- as it is, and one the client let go is gone.
        if not c.connection or c.connection:isDeleted() then return end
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
local quiet = false   -- no random calls (the thousand refusals)
act = function(where)
    if depth > 0 or quiet then return end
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
    return c.state == "closed" or c.state == "failed" or c.state == "local" or c.state == "dropped" or
               c.state == "refused"
end

local function settle()
    for _ = 1, FRAME_BOUND do
        local done = true
        for _, c in ipairs(conns) do
            if c.kind == "echo" and c.state == "open" and #c.received == #c.sent then disconnect(c, true) end
            -- A server that reads nothing closes nothing: the script passes
            -- the bound with its sends, or closes it when it let go of its
            -- session.
            if c.kind == "noread" and c.state == "open" and not c.session then disconnect(c, true) end
            for _ = 1, 8 do sendBig(c) end
            if not terminal(c) then done = false end
        end
        if done then break end
        step()
    end
    -- Every reply sent to a server that shut its sending side reached it.
    for _ = 1, FRAME_BOUND do
        if net.received("halfclose") >= halfcloseOwed then break end
        step()
    end
    if not faulty and net.received("halfclose") ~= halfcloseOwed then
        fail(("a server that shut its sending side got %d of the %d replies sent to it"):format(
            net.received("halfclose"), halfcloseOwed))
    end
    local done = true
    for _, c in ipairs(conns) do
        if not terminal(c) then done = false end
    end
    if done then return end
    local open = {}
    for _, c in ipairs(conns) do
        if not terminal(c) then open[#open + 1] = describe(c) end
    end
    fail(FRAME_BOUND .. " frames and still waiting: " .. table.concat(open, "; "))
end

-- One fixed run for a failed socket call: a connection of each kind that
-- can tell what a fault changed (echo, a server that shut its sending side,
-- one that sends and closes, nobody listening, no address), each driven to
-- its end; the model's rules hold, and nothing is kept.
local function faultRun()
    conns = {}
    quiet = true
    for _, kind in ipairs({ "echo", "halfclose", "after", "refuse", "noaddress" }) do connect(kind) end
    for _ = 1, FRAME_BOUND do
        local done = true
        for _, c in ipairs(conns) do
            if c.kind == "echo" and c.state == "open" then
                if #c.sent < 3 then send(c) elseif #c.received == #c.sent then disconnect(c, true) end
            end
            if not terminal(c) then done = false end
        end
        if done then break end
        step()
    end
    settle()
    for _, c in ipairs(conns) do c.session = nil end
    for _ = 1, FRAME_BOUND do
        if net.sessions() == 0 and net.connections() == 0 then break end
        net.advance(16)
        step()
    end
    if net.sessions() ~= 0 or net.connections() ~= 0 then
        fail(("%d sessions and %d connections kept after the run"):format(net.sessions(), net.connections()))
    end
    local outcome = {}
    for _, c in ipairs(conns) do outcome[#outcome + 1] = c.kind .. ":" .. c.state end
    FAULT_OUTCOME = table.concat(outcome, " ")
end

for r = 1, faulty and 0 or ROUNDS do
    round = r
    if os.getenv("TARVEX_SESSION_MODEL_TRACE") then print(("session model: round %d at %.1f s"):format(r, os.clock())) end
    conns = {}
    local endsAt = random(3) == 1 and random(40) or nil
    for _ = 1, random(4) do
        connect(KINDS[random(#KINDS)])
    end
    for frame = 1, 60 do
        if frame == endsAt then
            -- The game's end begins: nothing reaches the scripts, nothing
            -- starts; a new game then takes what is left.
            gameOver = true
            net.gameOver(true)
            connect(KINDS[random(#KINDS)])
            for _ = 1, 20 do step() end
            for _, c in ipairs(conns) do poke(c) end
            gameOver = false
            net.gameOver(false)
        end
        act("frame")
        for _, c in ipairs(conns) do say(c, "|") end
        step()
    end
    settle()

    -- How each connection ended, as its server and the script's calls say.
    for _, c in ipairs(conns) do
        if c.state == "dropped" or c.state == "refused" or faulty then
            -- Closed by the script before anything was reported, refused
            -- at once, or a socket call failed somewhere.
        elseif EITHER[c.kind] then
            if c.state ~= "failed" and c.state ~= "closed" and c.state ~= "local" then
                fail("a reset at accept ended otherwise: " .. describe(c))
            end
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
    -- close); kept handles answer on, as sessions with no connection. A
    -- session whose close the server made goes with that close, its
    -- connection 15 s later: the clock moves until both have gone.
    for _ = 1, FRAME_BOUND do
        if net.sessions() == 0 and net.connections() == 0 then break end
        net.advance(16)
        step()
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

-- Refused by the thousand, at once (no address) and later (nobody
-- listens): each connection and session is let go with the frame its
-- failure came in, without the clock moving; nothing stays.
if not faulty then
    round = ROUNDS + 1
    conns = {}
    quiet = true
    for batch = 1, 20 do
        for _ = 1, 100 do connect(batch % 2 == 0 and "refuse" or "noaddress") end
        step()
    end
    for _ = 1, FRAME_BOUND do
        local done = true
        for _, c in ipairs(conns) do
            if not terminal(c) then done = false end
        end
        if done then break end
        step()
    end
    for _, c in ipairs(conns) do
        if c.kind == "refuse" and c.state ~= "failed" then fail("a refused connect ended otherwise: " .. describe(c)) end
        if c.kind == "noaddress" and c.state ~= "refused" then fail("a connect to no address ended otherwise: " .. describe(c)) end
        c.session = nil
    end
    step()
    if net.sessions() ~= 0 or net.connections() ~= 0 then
        fail(("after 2000 failed connects, %d sessions and %d connections are kept"):format(net.sessions(),
            net.connections()))
    end
end

if faulty then faultRun() end

net_system:unregisterScriptSessionHandler()
conns = nil
collectgarbage("collect")
