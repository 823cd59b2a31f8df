-- The network half of the script-interface fuzzer: download tasks, blocking
-- HTTP requests and downloads, update archives, connections and sessions,
-- driven the way a careless game script drives them, against the servers the
-- test started on 127.0.0.1:
--   FUZZ_URL          "http://127.0.0.1:<port>" of the HTTP server, whose
--                     routes answer whole, ranged, slow, cut, unsized, 500,
--                     302 and 404 replies and two update archives
--   FUZZ_PORT         the framed-packet peer (it echoes every frame)
--   FUZZ_CLOSED_PORT  a port where nothing listens
--   FUZZ_TMP          the writable folder: every file written goes below it
--   fuzznet.pump()    one frame of the network pump
--   fuzznet.advance(s), fuzznet.now(), fuzznet.peerClose(),
--   fuzznet.peerFlood(n, op, bytes), fuzznet.peerRaw(length, op, bytes),
--   fuzznet.peerStall(on), fuzznet.endGame() (the client's orderly end of
--   the network: threads stopped, connections and sessions freed)
-- No URL or address here leaves the machine.
--
-- Loaded by script_interface.lua with its helpers; returns the operations to
-- mix into its own, which it runs as the network half (see there): random
-- and keep draw from and fill the network half's own generator and pool.
-- Every handler runs as the network half wherever it is called from. Nothing
-- here touches what the interface half can reach: the running scene stays
-- the interface half's.
--
-- A seed replays the operations' calls, whatever the network delivered when:
--   - the handlers the network calls when it delivers (download tasks,
--     session events and packets, loaded downloads) each draw from a
--     generator of their own, seeded when the handler is made, never from
--     the operations' generator (they may run inside an operation, in its
--     pump);
--   - what they make (connections and sessions of a reconnect, packets they
--     keep) goes into lists of their own, which the operations never read;
--     the operations' lists and pool fill only in the operations (the
--     session handler is called within the connect or addSession call that
--     makes or adds the session);
--   - results of calls on connections and sessions, which say what the
--     network did so far, are not kept.
-- What does not replay: the calls of the delivery handlers themselves. How
-- many deliveries come, and between which operations, follows the network's
-- and the loader threads' timing, so their trace lines (and a crash inside a
-- delivery handler) may come at other points, or not at all, in a second run
-- of the same seed; such a crash is hunted by running its seed again, or by
-- the trace of the run that found it. Trace lines name values by their type,
-- never by address, so two traces of one seed compare line by line.

return function(api)
    local random, trace, keep, handler = api.random, api.trace, api.keep, api.networkHandler
    -- Trace lines name objects by their type, never by their address.
    local named = api.describe

    -- The generator of the delivery handler that runs now; nil in an
    -- operation, which draws from random.
    local delivering = nil
    local function draw(a, b)
        return (delivering or random)(a, b)
    end
    -- f(...) as a handler the network calls when it delivers, drawing from a
    -- generator seeded from one draw of the maker's (from, random when nil).
    local function deliveryHandler(from, f)
        local g = api.newGenerator(1 + math.floor((from or random)() * 2147483645))
        return api.deliveryHandler(function(...)
            local saved = delivering
            delivering = g
            local r = {pcall(f, g, ...)}
            delivering = saved
            if not r[1] then error(r[2], 0) end
            return unpack(r, 2, table.maxn(r))
        end)
    end

    local net = CNetSystem:getInstance()
    local manager = CConnectionManager:getInstance()

    local ROUTES = {"/small", "/big", "/slow", "/cut", "/norange", "/nolength", "/error", "/moved",
                    "/missing", "/update.zip"}
    -- Never fetched: refused before any transfer, or refused by the closed port.
    local BAD_URLS = {"file:///etc/hostname", "ftp://127.0.0.1/x", "127.0.0.1/small", "",
                      "http://127.0.0.1:" .. FUZZ_CLOSED_PORT .. "/small", "HTTP://127.0.0.1:1/x"}
    local TARGETS = {"dl_a", "dl_b", "dl_same", "dl_same.tdf", "dl_img.png", "nofolder/dl_c", ""}

    local function url(fn)
        local f = fn or random
        if f() < 0.06 then return BAD_URLS[f(#BAD_URLS)] end
        return FUZZ_URL .. ROUTES[f(#ROUTES)] .. (f() < 0.2 and "?v=" .. f(0, 9) or "")
    end

    local function target(fn)
        local f = fn or random
        local t = TARGETS[f(#TARGETS)]
        -- "" names the writable folder itself, which exists (and which the
        -- form "/." keeps out of reach of os.remove).
        return FUZZ_TMP .. "/" .. (t == "" and "." or t)
    end

    -- Tasks queued and not yet delivered: handlers stop adding more at a bound.
    local inflight = 0
    local MAX_INFLIGHT = 12
    local delivered = 0

    local addTask -- forward

    -- What a download task's handler does when it is called: nothing, add
    -- its own task again or another one, remove what it fetched, collect,
    -- or fail.
    local function taskHandler(spec, from)
        return deliveryHandler(from, function(g, kind, result)
            inflight = inflight - 1
            delivered = delivered + 1
            trace("task done", spec, named(kind), named(result))
            local r = g()
            if r < 0.25 and inflight < MAX_INFLIGHT then
                addTask(spec, g, "re-add in handler")
            elseif r < 0.4 and inflight < MAX_INFLIGHT then
                addTask(url(g) .. "|" .. target(g), g, "add in handler")
            elseif r < 0.5 then
                os.remove(spec:match("|(.*)$") or "")
            elseif r < 0.6 then
                collectgarbage("collect")
            elseif r < 0.65 then
                collectgarbage("step")
            elseif r < 0.7 then
                error("download handler failed")
            end
        end)
    end

    addTask = function(spec, f, label)
        trace(label or "addDownTask", spec)
        local ok = pcall(net.addDownTask, net, spec, taskHandler(spec, f))
        if ok and spec:find("|", 1, true) then inflight = inflight + 1 end
        if f() < 0.3 then
            trace("setDownFileRun")
            net:setDownFileRun()
        end
    end

    local function addSomeTasks()
        local spec = url() .. "|" .. target()
        local r = random()
        if r < 0.08 then
            -- No separator: queues nothing.
            spec = url()
        elseif r < 0.25 then
            -- The same target twice, from one URL or two.
            addTask(spec, random, "addDownTask twice")
            spec = (random() < 0.5 and url() or spec:match("^[^|]*")) .. "|" .. spec:match("|(.*)$")
        end
        addTask(spec, random)
    end

    -- No cancel call exists for a task: a script that gives up removes the
    -- partial file and the target while the worker may write them, and may
    -- queue the task again.
    local function cancelTask()
        local path = target()
        trace("cancel", path)
        os.remove(path .. ".tdf")
        os.remove(path)
        if random() < 0.5 then addTask(url() .. "|" .. path, random, "re-add") end
    end

    local function blockingCall()
        local r = random(3)
        if r == 1 then
            local u = url()
            trace("httpGet", u)
            pcall(net.httpGet, net, u)
        elseif r == 2 then
            local u = url()
            trace("httpPost", u)
            pcall(net.httpPost, net, u, random() < 0.5 and "a=1&b=2" or string.rep("p", random(0, 3000)))
        else
            -- Sometimes the very file a task is writing.
            local u, path, resume = url(), target(), random() < 0.5
            if random() < 0.3 then path = path .. ".tdf" end
            trace("downloadFile", u, path, named(resume))
            pcall(net.downloadFile, net, u, path, resume)
            pcall(net.getDownloadFileLength, net)
        end
    end

    local function updateArchive()
        if random() < 0.6 then
            local u = FUZZ_URL .. (random() < 0.7 and "/update.zip" or (random() < 0.5 and "/bad.zip" or "/missing"))
            local zip = FUZZ_TMP .. "/upd_" .. random(3) .. ".zip"
            trace("asyncUpdate", u, zip)
            pcall(net.asyncUpdate, net, u, zip)
        else
            trace("getUpdateProgress")
            pcall(net.getUpdateProgress, net)
        end
    end

    -- Connections and sessions. Those the operations make go into the
    -- network half's pool too, so that the rest of the fuzzer calls their
    -- members at random (after they went, too); those the delivery handlers
    -- make (reconnects) stay in lists of their own. Packets that packet
    -- handlers keep after their call: read by later handlers and operations.
    local made = {conns = {}, sessions = {}}
    local madeDelivering = {conns = {}, sessions = {}}
    local conns, sessions = made.conns, made.sessions
    local packets = {}
    local function remember(kind, v)
        local list = (delivering and madeDelivering or made)[kind]
        if #list >= 20 then table.remove(list, draw(#list)) end
        list[#list + 1] = v
        if not delivering then keep(v) end
    end

    local function pick(list, f)
        if #list == 0 then return nil end
        return list[(f or random)(#list)]
    end

    local reconnects = 0
    local connect -- forward

    local function eventHandler(s, from)
        return deliveryHandler(from, function(g, code, ok)
            trace("session event", named(code), named(ok))
            local r = g()
            if r < 0.15 then
                pcall(s.disconnect, s)
            elseif r < 0.3 and reconnects < 40 then
                reconnects = reconnects + 1
                connect(g, "reconnect in handler")
            elseif r < 0.4 then
                pcall(s.unregisterScriptEventHandler, s)
            elseif r < 0.45 then
                collectgarbage("collect")
            elseif r < 0.5 then
                error("event handler failed")
            end
        end)
    end

    local function packetHandler(s, from)
        return deliveryHandler(from, function(g, p)
            local r = g()
            if r < 0.3 then
                pcall(p.ReadInt, p)
                pcall(p.ReadString, p)
            elseif r < 0.4 then
                -- Kept after the call: its handle dies when the handler returns.
                packets[g(8)] = p
            elseif r < 0.45 then
                local old = packets[g(8)]
                if old then pcall(old.ReadInt, old) end
            elseif r < 0.5 then
                pcall(s.sendPacket, s, p)
            elseif r < 0.55 then
                pcall(s.disconnect, s)
            elseif r < 0.6 then
                pcall(s.unregisterScriptPacketHandler, s)
            elseif r < 0.63 then
                collectgarbage("collect")
            elseif r < 0.66 then
                error("packet handler failed")
            end
        end)
    end

    -- Called within the connect or addSession call that makes or adds the
    -- session: it draws from the generator of whoever made that call.
    -- A session handed over again (addSession) may be gone by then, as the
    -- network decided (the handler then gets nil): what the handler draws
    -- and traces does not depend on it, and only a session new to the
    -- lists is remembered.
    local function known(s)
        for _, list in ipairs({made.sessions, madeDelivering.sessions}) do
            for _, v in ipairs(list) do
                if rawequal(v, s) then return true end
            end
        end
        return false
    end
    local sessionHandler = handler(function(s)
        trace("session handler")
        local withEvents, withPackets = draw() < 0.85, draw() < 0.85
        local events, packets = eventHandler(s, draw), packetHandler(s, draw)
        if not s then return end
        if not known(s) then remember("sessions", s) end
        if withEvents then pcall(s.registerScriptEventHandler, s, events) end
        if withPackets then pcall(s.registerScriptPacketHandler, s, packets) end
    end)

    connect = function(f, label)
        local r = f()
        local ok, c
        if r < 0.75 then
            ok, c = pcall(CPacketConnection.new, CPacketConnection)
        elseif r < 0.85 then
            -- Owned by the interpreter: collected once the script drops it.
            ok, c = pcall(CPacketConnection.new_local, CPacketConnection)
        else
            ok, c = pcall(CConnection.new, CConnection)
        end
        if not ok or not c then return end
        remember("conns", c)
        if f() < 0.9 then pcall(manager.addConnection, manager, c) end
        if f() < 0.9 then pcall(net.registerScriptSessionHandler, net, sessionHandler) end
        local open = f() < 0.85
        local port = open and FUZZ_PORT or FUZZ_CLOSED_PORT
        local host = f() < 0.95 and "127.0.0.1" or "127.0.0.256"
        trace(label or "connect", host, open and "peer" or "closed port")
        pcall(c.connect, c, host, port)
    end

    local function sessionOp()
        local s = pick(sessions)
        local r = random(8)
        if r <= 3 and s then
            local p = WorldPacket(random(0, 40))
            p:WriteInt(random(0, 1000))
            -- Over 65535 bytes: refused with an error, and nothing written.
            if random() < 0.1 then pcall(p.WriteString, p, string.rep("b", random(60000, 70000))) end
            trace("sendPacket")
            pcall(s.sendPacket, s, p)
        elseif r == 4 and s then
            trace("session:disconnect")
            pcall(s.disconnect, s)
        elseif r == 5 then
            local c = pick(conns)
            if c then
                local q = random(4)
                trace("connection op", q)
                if q == 1 then pcall(c.disconnect, c)
                elseif q == 2 then pcall(manager.removeConnection, manager, c)
                elseif q == 3 then pcall(c.delete, c)
                    if s and random() < 0.5 then pcall(s.delete, s) end
                else pcall(c.connect, c, "127.0.0.1", FUZZ_PORT) end
            end
        elseif r == 6 and s then
            trace("session handlers")
            if random() < 0.5 then pcall(s.registerScriptEventHandler, s, eventHandler(s, random))
            else pcall(s.registerScriptPacketHandler, s, packetHandler(s, random)) end
        elseif r == 7 then
            local c = pick(conns)
            if s and c then
                trace("setConnection / addSession")
                if random() < 0.5 then pcall(s.setConnection, s, c) else pcall(net.addSession, net, s) end
            end
        else
            -- A packet a handler kept, when one did (its handle is dead).
            local p = packets[random(8)]
            trace("kept packet")
            if p then pcall(p.ReadInt, p) end
        end
    end

    local function peerOp()
        local r = random(6)
        trace("peer", r)
        if r == 1 then fuzznet.peerClose()
        elseif r == 2 then fuzznet.peerFlood(random(1, 120), random(0, 40), random(0, 300))
        elseif r == 3 then fuzznet.peerRaw(random(0, 1), random(0, 40), 0)
        elseif r == 4 then fuzznet.peerRaw(random(2, 40), random(0, 40), random(0, 40))
        elseif r == 5 then fuzznet.peerStall(random() < 0.3)
        else fuzznet.peerFlood(1, random(0, 40), random(1000, 20000)) end
    end

    -- Decided before the pumps: the collector's clock moves the same way
    -- whatever the handlers draw.
    local function pumpSome()
        local n = random(1, 5)
        local s = random() < 0.3 and random(0, 20) or nil
        trace("pump", n)
        for _ = 1, n do fuzznet.pump() end
        if s then
            trace("advance", s)
            fuzznet.advance(s)
        end
    end

    -- Download-first files: a path handler maps "net:<route>:<name>" to
    -- "<url>|<local path>", so textures and music are fetched by tasks of
    -- their own kinds before they load.
    local files = CFileSystem:getInstance()
    local pathHandler = handler(function(path)
        local route, name = tostring(path):match("^net:([^:]*):(.*)$")
        if not route then return path end
        return FUZZ_URL .. route .. "|" .. FUZZ_TMP .. "/" .. name
    end)
    local FIRST = {"/img.png", "/small", "/missing", "/cut", "/slow"}
    local function downloadFirst()
        if random() < 0.3 then
            trace("registerScriptPathHandler")
            pcall(files.registerScriptPathHandler, files, pathHandler)
        end
        local name = "net:" .. FIRST[random(#FIRST)] .. ":" .. TARGETS[random(#TARGETS - 1)]
        -- Called by the network pump, or by the frame that delivers the
        -- loaded image.
        local done = deliveryHandler(random, function(g, v)
            trace("download-first done", named(v))
            if g() < 0.2 then collectgarbage("collect") end
        end)
        local r = random(3)
        trace("download-first", r, name)
        if r == 1 then
            local cache = CCTextureCache:sharedTextureCache()
            pcall(cache.addImageAsync, cache, name, done)
        elseif r == 2 then
            local audio = SimpleAudioEngine:sharedEngine()
            pcall(audio.playBackgroundMusicAsync, audio, name, done)
        else
            -- Not kept: its members reach the engine's shared objects.
            pcall(CCSprite.create, CCSprite, name)
        end
    end

    local function duringTransfers()
        trace("collect")
        collectgarbage(random() < 0.5 and "collect" or "step")
    end

    -- Members of the network half's own handles (sessions and connections,
    -- after they went too), with arguments from its own pool.
    local OWN = {CSession = true, CConnection = true, CPacketConnection = true}
    local function ownMember()
        local h = pick(conns) or pick(sessions)
        if random() < 0.5 then h = pick(sessions) or h end
        if h and OWN[tolua.type(h)] then api.callMethod(h) end
    end

    -- The game ends while transfers run; the run goes on afterwards (the
    -- services start again on their next use), with handles to freed
    -- sessions and connections left in the pool.
    local function endGame()
        if random() < 0.7 then return end
        trace("endGame")
        fuzznet.endGame()
        if random() < 0.5 then net:setDownFileRun() end
    end

    net:setDownFileRun()
    return {
        {5, addSomeTasks}, {1, cancelTask}, {1, blockingCall}, {1, updateArchive},
        {2, function() connect(random) end}, {4, sessionOp}, {1, peerOp}, {5, pumpSome},
        {2, duringTransfers}, {2, downloadFirst}, {1, endGame}, {3, ownMember},
    }, function() return delivered end
end
