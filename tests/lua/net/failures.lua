-- A connect that fails, a script that disconnects, a plain connection and
-- the argument checks of the bindings.

local function waitFor(cond, what)
    for _ = 1, 500 do
        net.step()
        if cond() then return end
    end
    error("timed out waiting for " .. what)
end

local events = {}
local sessions = {}
local ok, err
CNetSystem:getInstance():registerScriptSessionHandler(function(s)
    sessions[#sessions + 1] = s
    local index = #sessions
    s:registerScriptEventHandler(function(code, ok)
        events[#events + 1] = index .. ":" .. code .. (ok == nil and "" or (":" .. tostring(ok)))
    end)
end)
local manager = CConnectionManager:getInstance()

-- Nothing listens: the session gets (1, false) on a later frame. The client
-- lets the connection go with that frame (nothing can reach it any more):
-- its handle is good during the handler, the session loses it at the end of
-- the frame and goes in the next one.
local refused = CPacketConnection:new()
manager:addConnection(refused)
assert(refused:connect("127.0.0.1", net.closedPort()) == 0)
local deletedInHandler
sessions[1]:registerScriptEventHandler(function(code, ok)
    events[#events + 1] = "1:" .. code .. ":" .. tostring(ok)
    deletedInHandler = refused:isDeleted()
end)
waitFor(function() return #events == 1 end, "the failed connect")
assert(events[1] == "1:1:false", events[1])
assert(deletedInHandler == false, "the connection is let go after its failure was reported")
assert(sessions[1]:getConnection() == nil, "the failed connection is freed with the frame that reported it")
ok, err = pcall(function() return refused:isDeleted() end)
assert(not ok and err:find("invalid 'self'"), tostring(err))
refused = nil
net.step()   -- the network system is done with the session
assert(net.sessions() == 0)
-- The handle the script kept answers as a session with no connection.
assert(sessions[1]:getConnection() == nil)
sessions[1]:sendPacket(WorldPacket(1))

-- A script disconnect: no event, the connection is marked at once, and the
-- session ends once the connection is freed.
local conn = CPacketConnection:new()
manager:addConnection(conn)
assert(conn:connect("127.0.0.1", net.port) == 0)
waitFor(function() return #events == 2 end, "the connect")
assert(events[2] == "2:1:true", events[2])
sessions[2]:disconnect()
assert(conn:isDeleted() and not conn:isConnected())
for _ = 1, 5 do net.step() end
assert(#events == 2, "no event after the script's own disconnect")
assert(net.sessions() == 1)
net.advance(15)
net.step()
net.step()
assert(net.sessions() == 0)

-- A plain connection makes no session.
local plain = CConnection:new()
manager:addConnection(plain)
assert(plain:connect("127.0.0.1", net.port) == 0)
waitFor(function() return plain:isConnected() end, "the plain connection")
assert(#sessions == 2)
plain:disconnect()
assert(plain:isDeleted())

-- Not an IPv4 address: -1, but the session is made all the same.
local bad = CPacketConnection:new()
assert(bad:connect("localhost", net.port) == -1)
assert(#sessions == 3)
assert(CNetSystem:getInstance():gethostbyname("localhost") == "127.0.0.1")

-- Wrong arguments are script errors, raised before anything is called.
ok, err = pcall(function() sessions[3]:registerScriptPacketHandler(nil) end)
assert(not ok and tostring(err):find("registerScriptPacketHandler"), tostring(err))
ok, err = pcall(function() bad:connect("127.0.0.1") end)
assert(not ok and tostring(err):find("connect"), tostring(err))
ok, err = pcall(function() bad:outPacket(1, 2, bad) end)
assert(not ok and tostring(err):find("outPacket"), tostring(err))

-- A session made by the script, handed over with addSession: the handler
-- sees it at once; without a connection it ends at the next frame. A nil
-- session reaches the handler as nil.
local mine = CSession:new(nil)
CNetSystem:getInstance():addSession(mine)
assert(sessions[4] == mine)
net.step()
assert(mine:getConnection() == nil, "done with, it answers on while the script holds it")
-- The script may delete it now: nobody else holds it.
mine:delete()
ok, err = pcall(function() return mine:getConnection() end)
assert(not ok and tostring(err):find("invalid 'self'"), tostring(err))
local gotNil = false
CNetSystem:getInstance():registerScriptSessionHandler(function(s) gotNil = (s == nil) end)
CNetSystem:getInstance():addSession(nil)
assert(gotNil)

-- A session that nobody holds may be deleted by the script.
local loose = CSession:new(nil)
loose:delete()
ok, err = pcall(function() return loose:getConnection() end)
assert(not ok and tostring(err):find("invalid 'self'"), tostring(err))

-- An interpreter-owned connection handed to the manager belongs to the
-- manager from then on: collecting its handle does not delete it (a deleted
-- connection leaves the manager's set).
do
    local before = net.managed()
    local owned = CPacketConnection:new_local()
    manager:addConnection(owned)
    assert(net.managed() == before + 1)
    owned = nil
    collectgarbage("collect")
    collectgarbage("collect")
    assert(net.managed() == before + 1, "the manager's connection was deleted by the collector")
end
for _ = 1, 3 do net.step() end
