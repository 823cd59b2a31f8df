#!/usr/bin/env python3
"""Soak: the whole client running one kind of churn for minutes, and the
slope of its resident memory and of the Lua heap over that time. A flat
slope (a few KB a minute, the allocator's noise) means nothing grows; a
steady one is a leak of that churn.

Kinds (each a generated sdata/main.lua that does it every frame):
  scene    a new scene of 50 sprites and labels through a transition (the
           classes taken in turn), each letting the last one finish
  texture  a 256 x 256 texture loaded from a PNG file, drawn, removed from
           the cache
  network  an httpGet of a small body from a server this script runs on
           127.0.0.1 (a new connection each)
  script   a handler of every kind registered and freed (node handler,
           touch entry, script timer, scheduler entry, observer, call action)
  sessions 64 game-server sessions at once to hostile servers this script
           runs on 127.0.0.1 (one that echoes, one that closes at accept,
           one that resets at accept, one that sends five packets and shuts
           its sending side, one that never reads, one that stalls after
           half a frame, one that sends frames of 65,533 bytes and closes),
           each session connecting again at every close (its old session
           dropped), the script ending some itself; 10 packets of 60 KB
           made and dropped every frame, a packet sent every frame to every
           open session (60 KB to the one that never reads, so that it
           passes the bound on unsent bytes, set to 1 MiB here)

The game samples its resident memory (/proc/self/statm) and
collectgarbage("count") after a full collection every 600 frames; the
first third of the samples is warm-up and left out of the fit. The
sessions kind samples every 300 frames as the game runs, without a
collection of its own: what the collector keeps up with is what is measured.
Each slope is the least-squares fit, in MB a minute, with its standard error.

    python3 bench/soak.py --client build/game/tarvex --minutes 3
    python3 bench/soak.py --client build/game/tarvex_lua51 --kinds script,scene --minutes 10
    python3 bench/soak.py --client build/game/tarvex_lua51 --kinds sessions --minutes 30
"""

import argparse
import http.server
import math
import os
import selectors
import socket
import struct
import shutil
import subprocess
import sys
import tempfile
import threading

PROLOGUE = r'''
local W = CCFileUtils:sharedFileUtils():getWriteablePath()
local out = assert(io.open(W .. "samples.txt", "w"))
local director = CCDirector:sharedDirector()
local scheduler = director:getScheduler()
local frame = 0
local function residentKB()
    local f = io.open("/proc/self/statm")
    local pages = f and tonumber(f:read("*a"):match("^%d+%s+(%d+)")) or 0
    if f then f:close() end
    return pages * 4
end
local function sample()
    collectgarbage("collect")
    collectgarbage("collect")
    out:write(frame, " ", residentKB(), " ", collectgarbage("count"), "\n")
    out:flush()
end
local function sampleAsItRuns()
    out:write(frame, " ", residentKB(), " ", collectgarbage("count"), "\n")
    out:flush()
end
local churn
scheduler:scheduleScriptFunc(function()
    frame = frame + 1
    churn(frame)
    if SOAK_AS_IT_RUNS then
        if frame % 300 == 0 then sampleAsItRuns() end
    elseif frame % 600 == 0 then
        sample()
    end
end, 0, false)
local function colour(r, g, b)
    local s = CCScene:create()
    s:addChild(CCLayerColor:create(ccc4(r, g, b, 255)))
    return s
end
director:runWithScene(colour(0, 0, 0))
'''

CHURN = {
    "scene": r'''
local classes = {"CCTransitionFade", "CCTransitionCrossFade", "CCTransitionSlideInL",
                 "CCTransitionFlipX", "CCTransitionTurnOffTiles", "CCTransitionProgressRadialCW",
                 "CCTransitionShrinkGrow", "CCTransitionFadeTR", "CCTransitionMoveInT"}
local n = 0
churn = function(frame)
    if frame % 20 ~= 0 then return end
    n = n + 1
    local scene = colour(n % 255, 60, 90)
    for i = 1, 25 do
        local label = CCLabelTTF:create("churn " .. i, "Arial", 14)
        label:setPosition(ccp(i * 30, 200))
        scene:addChild(label)
        scene:addChild(CCSprite:create())
    end
    local T = _G[classes[n % #classes + 1]]
    if T and T.create then
        director:replaceScene(T:create(0.2, scene))
    else
        director:replaceScene(scene)
    end
end
''',
    "texture": r'''
local cache = CCTextureCache:sharedTextureCache()
churn = function(frame)
    local texture = cache:addImage("sdata/tile.png")
    if texture then
        local sprite = CCSprite:createWithTexture(texture)
        director:getRunningScene():addChild(sprite)
        sprite:removeFromParentAndCleanup(true)
    end
    -- Read from the file again at the next frame.
    cache:removeTextureForKey("sdata/tile.png")
end
''',
    "network": r'''
local net = CNetSystem:getInstance()
churn = function(frame)
    net:httpGet(SOAK_URL .. "/body")
end
''',
    "sessions": r'''
local manager = CConnectionManager:getInstance()
local net = CNetSystem:getInstance()
local KINDS = {"echo", "close", "reset", "halfclose", "noread", "stall", "big"}
local BIG = string.rep("x", 60000)
local SMALL = string.rep("s", 200)
local SLOTS = 64
local slots = {}
local pending
local openSlot
local function restart(slot)
    slots[slot] = nil
    openSlot(slot)
end
openSlot = function(slot)
    local kind = KINDS[(slot + frame) % #KINDS + 1]
    local c = CPacketConnection:new()
    manager:addConnection(c)
    local entry = {kind = kind, born = frame}
    slots[slot] = entry
    -- The session handler runs inside connect.
    pending = {slot = slot, entry = entry}
    if c:connect("127.0.0.1", SOAK_PORTS[kind]) ~= 0 then
        slots[slot] = nil
    end
    pending = nil
end
net:registerScriptSessionHandler(function(session)
    if not pending then return end
    local slot, entry = pending.slot, pending.entry
    entry.session = session
    session:registerScriptPacketHandler(function(packet)
        entry.got = (entry.got or 0) + packet:ReadUShort()
    end)
    session:registerScriptEventHandler(function(code, ok)
        if code == 1 and ok then
            entry.open = true
        elseif code == 2 or code == 1 then
            -- The old session is dropped here, a new connection made.
            if slots[slot] == entry then restart(slot) end
        end
    end)
end)
churn = function(frame)
    for i = 1, 10 do
        local p = WorldPacket:new_local(7)
        p:WriteString(BIG)
    end
    for slot = 1, SLOTS do
        local entry = slots[slot]
        if not entry then
            openSlot(slot)
        elseif entry.open and entry.session then
            -- 60 KB to the server that never reads (it passes the bound on
            -- unsent bytes), a small packet to the others.
            local p = WorldPacket:new_local(9)
            p:WriteString(entry.kind == "noread" and BIG or SMALL)
            entry.session:sendPacket(p)
            -- The script ends what the server would not: a stalled or a
            -- silent server after 2 s, an echo after 4 s.
            local age = frame - entry.born
            if (entry.kind ~= "echo" and age > 120) or age > 240 then
                entry.session:disconnect()
                restart(slot)
            end
        elseif frame - entry.born > 600 then
            restart(slot)
        end
    end
end
''',
    "script": r'''
local center = CCNotificationCenter:sharedNotificationCenter()
churn = function(frame)
    local keep = {frame}
    local f = function() return keep end
    local node = CCNode:create()
    node:registerScriptHandler(f)
    local layer = CCLayer:create()
    layer:registerScriptTouchHandler(f)
    local timer = CCTimer:timerWithScriptHandler(f, 1)
    timer:update(0)
    scheduler:unscheduleScriptEntry(scheduler:scheduleScriptFunc(f, 1, true))
    center:registerScriptObserver(f)
    center:unregisterScriptObserver()
    CCCallFunc:create(f)
end
''',
}


class Body(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b"x" * 512
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def frame_bytes(opcode, body):
    """One game-server message: big-endian length (body + 2), little-endian opcode, body."""
    return struct.pack(">H", len(body) + 2) + struct.pack("<H", opcode) + body


class HostilePeers:
    """The servers of the sessions kind, one listening port each, served by
    one thread: echo, close (at accept), reset (at accept), halfclose (five
    frames, then its sending side shut, reading on), noread (never reads),
    stall (half a frame, then reads and sends nothing), big (ten frames of
    65,533 bytes, then closes)."""

    KINDS = ("echo", "close", "reset", "halfclose", "noread", "stall", "big")

    def __init__(self):
        self.sel = selectors.DefaultSelector()
        self.ports = {}
        for kind in self.KINDS:
            ls = socket.socket()
            ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            ls.bind(("127.0.0.1", 0))
            ls.listen(1024)
            ls.setblocking(False)
            self.ports[kind] = ls.getsockname()[1]
            self.sel.register(ls, selectors.EVENT_READ, ("listen", kind))
        self.noread = []
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def lua_ports(self):
        return "SOAK_PORTS = {%s}\n" % ", ".join("%s = %d" % (k, v) for k, v in self.ports.items())

    def drop(self, conn):
        try:
            self.sel.unregister(conn)
        except (KeyError, ValueError):
            pass
        conn.close()

    def accept(self, ls, kind):
        try:
            conn, _ = ls.accept()
        except OSError:
            return
        if kind == "close":
            conn.close()
        elif kind == "reset":
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            conn.close()
        elif kind == "noread":
            # Never read; the oldest goes when too many are kept (the client
            # has closed them long before).
            self.noread.append(conn)
            if len(self.noread) > 256:
                self.noread.pop(0).close()
        elif kind == "big":
            conn.setblocking(True)
            try:
                conn.sendall(frame_bytes(3, b"b" * 65533) * 10)
            except OSError:
                pass
            conn.close()
        else:
            conn.setblocking(False)
            if kind == "halfclose":
                try:
                    conn.send(b"".join(frame_bytes(5, b"h" * 32) for _ in range(5)))
                    conn.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
            elif kind == "stall":
                try:
                    conn.send(frame_bytes(6, b"s" * 64)[:20])
                except OSError:
                    pass
            self.sel.register(conn, selectors.EVENT_READ, ("peer", kind))

    def run(self):
        while True:
            for key, _ in self.sel.select():
                role, kind = key.data
                if role == "listen":
                    self.accept(key.fileobj, kind)
                    continue
                conn = key.fileobj
                try:
                    data = conn.recv(262144)
                except OSError:
                    data = b""
                if not data:
                    self.drop(conn)
                elif kind == "echo":
                    try:
                        conn.send(data[:65535])
                    except OSError:
                        self.drop(conn)


def tile_png(path):
    """A 256 x 256 grey PNG, written with zlib alone."""
    import struct
    import zlib
    w = h = 256
    raw = b"".join(b"\x00" + b"\x80\x80\x80\xff" * w for _ in range(h))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


def slope_per_minute(samples, column, frames_per_minute):
    """Least-squares slope of column against the frame, per minute of game time,
    and its standard error (nan when there are too few samples)."""
    pts = samples[len(samples) // 3:]
    if len(pts) < 3:
        return float("nan"), float("nan")
    xs = [p[0] for p in pts]
    ys = [p[column] for p in pts]
    mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
    var = sum((x - mx) ** 2 for x in xs)
    if var == 0:
        return float("nan"), float("nan")
    b = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / var
    a = my - b * mx
    residual = sum((y - a - b * x) ** 2 for x, y in zip(xs, ys))
    se = math.sqrt(residual / (len(pts) - 2) / var)
    return b * frames_per_minute, se * frames_per_minute


def soak(client, kind, minutes, url, peers):
    root = tempfile.mkdtemp(prefix="soak-")
    try:
        os.makedirs(os.path.join(root, "sdata"))
        tile_png(os.path.join(root, "sdata", "tile.png"))
        with open(os.path.join(root, "sdata", "main.lua"), "w") as f:
            prelude = "SOAK_URL = %r\n" % url
            if kind == "sessions":
                prelude += peers.lua_ports() + "SOAK_AS_IT_RUNS = true\n"
            f.write(prelude + PROLOGUE + CHURN[kind])
        writable = os.path.join(root, "w")
        os.makedirs(writable)
        frames = int(minutes * 60 * 60)
        env = dict(os.environ, SDL_VIDEODRIVER="offscreen", ALSOFT_DRIVERS="null")
        if kind == "sessions":
            # Small, so that the server that never reads passes it within
            # the session's life (the system's socket buffers take some
            # megabytes first).
            env.setdefault("TARVEX_NET_MAX_UNSENT_BYTES", "1048576")
        subprocess.run([client, "--root", root, "--writable", writable, "--frames", str(frames)],
                       env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        samples = []
        with open(os.path.join(writable, "samples.txt")) as f:
            for line in f:
                frame, rss, heap = line.split()
                samples.append((int(frame), float(rss), float(heap)))
        # Paced at 60 frames a second: a minute of game time is 3,600 frames.
        # The first sample after the warm-up third and the last, beside the slopes.
        first = samples[len(samples) // 3] if samples else None
        return (len(samples), slope_per_minute(samples, 1, 3600), slope_per_minute(samples, 2, 3600),
                first, samples[-1] if samples else None)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--client", default="build/game/tarvex")
    ap.add_argument("--kinds", default="scene,texture,network,script")
    ap.add_argument("--minutes", type=float, default=3.0, help="game time per kind (paced, 60 frames a second)")
    args = ap.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Body)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d" % server.server_address[1]
    peers = HostilePeers() if "sessions" in args.kinds.split(",") else None
    print("%-8s %7s %22s %22s %10s %10s %10s %10s" % (
        "kind", "samples", "RSS MB/min", "Lua heap MB/min", "RSS MB", "last", "heap MB", "last"))
    for kind in args.kinds.split(","):
        n, rss, heap, first, last = soak(args.client, kind, args.minutes, url, peers)
        print("%-8s %7d %13.4f +- %6.4f %13.4f +- %6.4f %10.1f %10.1f %10.2f %10.2f" % (
            kind, n, rss[0] / 1024, rss[1] / 1024, heap[0] / 1024, heap[1] / 1024,
            first[1] / 1024 if first else 0, last[1] / 1024 if last else 0,
            first[2] / 1024 if first else 0, last[2] / 1024 if last else 0))
        sys.stdout.flush()
    server.shutdown()


if __name__ == "__main__":
    main()
