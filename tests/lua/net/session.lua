-- The road of a game-server session as a script drives it: the session
-- reaches the session handler inside connect, packets go out through it and
-- the echoed replies come back to the packet handler on later frames.

local function waitFor(cond, what)
    for _ = 1, 500 do
        net.step()
        if cond() then return end
    end
    error("timed out waiting for " .. what)
end

local events, packets = {}, {}
local session, kept
local net_system = CNetSystem:getInstance()
assert(net_system:getServerIP() == "")

net_system:registerScriptSessionHandler(function(s)
    session = s
    s:registerScriptEventHandler(function(code, ok)
        events[#events + 1] = code == 1 and ("connect:" .. tostring(ok)) or ("event:" .. code)
    end)
    s:registerScriptPacketHandler(function(p)
        kept = p
        packets[#packets + 1] = { op = p:GetOpcode(), n = p:ReadInt(), text = p:ReadString(), pos = p:rPos() }
    end)
end)

local conn = CPacketConnection:new()
assert(conn:getConnType() == 0)
conn:setConnType(7)
assert(conn:getConnType() == 7)
CConnectionManager:getInstance():addConnection(conn)
assert(conn:connect("127.0.0.1", net.port) == 0)
assert(session ~= nil, "the session handler runs before connect returns")
assert(not conn:isConnected() and not conn:isDeleted())
assert(#events == 0)

-- Sent before the connect completes: dropped without an error.
local early = WorldPacket(1)
early:WriteInt(-1)
session:sendPacket(early)

waitFor(function() return #events == 1 end, "the connect result")
assert(events[1] == "connect:true", events[1])
assert(conn:isConnected())
assert(session:getConnection():isConnected())

for i = 1, 3 do
    local p = WorldPacket(100 + i)
    p:WriteInt(i * 1000)
    p:WriteString("reply " .. i)
    session:sendPacket(p)
end
waitFor(function() return #packets == 3 end, "three echoed packets")
assert(net.peerReceived() == 3, "the early packet was not sent")
for i = 1, 3 do
    local p = packets[i]
    assert(p.op == 100 + i and p.n == i * 1000 and p.text == "reply " .. i and p.pos == 4 + 2 + #p.text,
           "packet " .. i)
end

-- A received packet's handle dies when its handler returns.
local ok, err = pcall(function() return kept:ReadInt() end)
assert(not ok and tostring(err):find("invalid 'self'"), tostring(err))

-- The buffers of received packets are used again for later ones: a handle
-- kept from an earlier packet stays dead when its buffer carries a new
-- packet, and so does every other handle a handler made for its packet. A
-- handler may drop its packet and collect it, or take ownership of it: the
-- packet is still the session's.
local seen, casts = {}, {}
local handlers = {
    function(p) seen[#seen + 1] = p:ReadInt(); casts[#casts + 1] = tolua.cast(p, "WorldPacket") end,
    function(p) seen[#seen + 1] = p:ReadInt(); p = nil; collectgarbage() end,
    function(p) seen[#seen + 1] = p:ReadInt(); tolua.takeownership(p) end,
}
session:registerScriptPacketHandler(function(p) handlers[#seen % 3 + 1](p) end)
local function owned()
    local n = 0
    for _ in pairs(debug.getregistry().tolua_gc) do n = n + 1 end
    return n
end
collectgarbage()
local ownedBefore = owned()
for i = 1, 9 do
    local p = WorldPacket(50)
    p:WriteInt(i)
    session:sendPacket(p)
end
waitFor(function() return #seen == 9 end, "nine more packets")
collectgarbage()
assert(owned() == ownedBefore, "the interpreter owns no delivered packet: " .. owned() .. " " .. ownedBefore)
for i = 1, 9 do
    assert(seen[i] == i, "packet " .. i .. " read " .. tostring(seen[i]))
end
assert(#casts == 3)
for _, handle in ipairs(casts) do
    ok, err = pcall(function() return handle:ReadInt() end)
    assert(not ok and tostring(err):find("invalid 'self'"), tostring(err))
end
ok, err = pcall(function() return kept:ReadInt() end)
assert(not ok and tostring(err):find("invalid 'self'"), tostring(err))

-- A delivered packet's handle is the bindings' own kind of handle: the
-- type's metatable, no peer table, the one handle of its address.
local made = WorldPacket(1)
local same
session:registerScriptPacketHandler(function(p)
    same = {
        mt = getmetatable(p) == getmetatable(made),
        env = debug.getfenv(p) == debug.getfenv(made),
        type = tolua.type(p),
        cast = rawequal(tolua.cast(p, "WorldPacket"), p),
        op = p:GetOpcode(),
    }
end)
session:sendPacket(made)
waitFor(function() return same ~= nil end, "the echoed packet")
assert(same.mt and same.env and same.type == "WorldPacket" and same.cast and same.op == 1)
session:registerScriptPacketHandler(function(p)
    packets[#packets + 1] = { op = p:GetOpcode(), n = p:ReadInt(), text = p:ReadString(), pos = p:rPos() }
end)

-- Deleting what the manager and the network system hold is refused.
ok, err = pcall(function() conn:delete() end)
assert(not ok and tostring(err):find("cannot be deleted"), tostring(err))
ok, err = pcall(function() session:delete() end)
assert(not ok and tostring(err):find("cannot be deleted"), tostring(err))
ok, err = pcall(function() CConnectionManager:getInstance():delete() end)
assert(not ok and tostring(err):find("cannot be deleted"), tostring(err))

-- The server closes: what it sent before the close comes first, then the
-- disconnect; then the network system is done with the session, and the
-- handle the script kept answers as a session with no connection until the
-- script lets it go.
net.peerSend(9, "\0\0\0\0\5\0last!")
net.peerClose()
waitFor(function() return #events == 2 end, "the disconnect")
assert(events[2] == "event:2")
assert(packets[4] and packets[4].op == 9 and packets[4].text == "last!", "the last packet came before the disconnect")
assert(conn:isDeleted() and not conn:isConnected())
assert(net.sessions() == 0)
assert(session:getConnection() == nil)
session:sendPacket(WorldPacket(1))   -- dropped without a word
session:disconnect()                 -- nothing to close
session:registerScriptEventHandler(function() error("a finished session's handler ran") end)
net.step()
-- Let go, it is freed by the interpreter's collector.
session = nil
collectgarbage()
collectgarbage()

-- The closed connection is freed 15 s after it was marked; its handle then
-- fails cleanly too.
net.advance(16)
net.step()
ok, err = pcall(function() return conn:isDeleted() end)
assert(not ok and tostring(err):find("invalid 'self'"), tostring(err))

-- Sessions kept after their close whose handlers refer to them (a
-- heartbeat's closure, say): the handlers go with the close, so a session
-- the script lets go of is collected; one kept to the end goes with the
-- interpreter.
local weak = setmetatable({}, { __mode = "v" })
for i = 1, 2 do
    local mine
    net_system:registerScriptSessionHandler(function(s)
        mine = s
        s:registerScriptEventHandler(function(code) if code == 2 then s:sendPacket(WorldPacket(1)) end end)
        s:registerScriptPacketHandler(function() s:disconnect() end)
    end)
    local c = CPacketConnection:new()
    CConnectionManager:getInstance():addConnection(c)
    assert(c:connect("127.0.0.1", net.port) == 0)
    waitFor(function() return c:isConnected() end, "connection " .. i)
    net.peerClose()
    waitFor(function() return net.sessions() == 0 end, "the close of connection " .. i)
    weak[i] = mine
    if i == 2 then keptToTheEnd = mine end
end
net_system:unregisterScriptSessionHandler()
collectgarbage()
collectgarbage()
assert(weak[1] == nil, "a kept session whose handlers refer to it was not collected")
assert(weak[2] == keptToTheEnd and keptToTheEnd:getConnection() == nil)
-- Handed to the network system again, it is a session with no connection
-- there, done with at the next frame, and the script's once more.
net_system:addSession(keptToTheEnd)
assert(net.sessions() == 1)
net.step()
assert(net.sessions() == 0 and keptToTheEnd:getConnection() == nil)
keptToTheEnd:sendPacket(WorldPacket(1))

