-- A disconnect handler that reconnects and closes another connection, the
-- usual "reconnect on drop": it must neither deadlock nor crash, and the new
-- session must work.

local function waitFor(cond, what)
    for _ = 1, 500 do
        net.step()
        if cond() then return end
    end
    error("timed out waiting for " .. what)
end

local manager = CConnectionManager:getInstance()
local sessions, log, replies = {}, {}, 0
local second

local function open()
    local c = CPacketConnection:new()
    manager:addConnection(c)
    assert(c:connect("127.0.0.1", net.port) == 0)
    return c
end

CNetSystem:getInstance():registerScriptSessionHandler(function(s)
    sessions[#sessions + 1] = s
    local index = #sessions
    s:registerScriptPacketHandler(function(p) replies = replies + 1 end)
    s:registerScriptEventHandler(function(code, ok)
        log[#log + 1] = index .. ":" .. code
        if code == 2 and index == 1 then
            second:disconnect()
            manager:removeConnection(second)
            open()
        end
    end)
end)

local first = open()
second = open()
waitFor(function() return #log == 2 end, "two connects")
-- Both connections are on the same peer, so closing the peer's clients
-- closes both; the handler of the first closes the second (already closed
-- by the peer, or not yet: either way no crash) and reconnects.
net.peerClose()
waitFor(function() return #sessions == 3 and sessions[3]:getConnection() and sessions[3]:getConnection():isConnected() end,
        "the reconnected session")
local p = WorldPacket(5)
p:WriteString("again")
sessions[3]:sendPacket(p)
waitFor(function() return replies == 1 end, "a reply on the new session")
assert(first:isDeleted() and second:isDeleted())
