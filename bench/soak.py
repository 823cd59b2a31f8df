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

The game samples its resident memory (/proc/self/statm) and
collectgarbage("count") after a full collection every 600 frames; the
first third of the samples is warm-up and left out of the fit.

    python3 bench/soak.py --client build/game/tarvex --minutes 3
    python3 bench/soak.py --client build/game/tarvex_lua51 --kinds script,scene --minutes 10
"""

import argparse
import http.server
import os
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
local churn
scheduler:scheduleScriptFunc(function()
    frame = frame + 1
    churn(frame)
    if frame % 600 == 0 then sample() end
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
    """Least-squares slope of column against the frame, per minute of game time."""
    pts = samples[len(samples) // 3:]
    if len(pts) < 2:
        return float("nan")
    xs = [p[0] for p in pts]
    ys = [p[column] for p in pts]
    mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
    var = sum((x - mx) ** 2 for x in xs)
    if var == 0:
        return float("nan")
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / var * frames_per_minute


def soak(client, kind, minutes, url):
    root = tempfile.mkdtemp(prefix="soak-")
    try:
        os.makedirs(os.path.join(root, "sdata"))
        tile_png(os.path.join(root, "sdata", "tile.png"))
        with open(os.path.join(root, "sdata", "main.lua"), "w") as f:
            f.write("SOAK_URL = %r\n" % url + PROLOGUE + CHURN[kind])
        writable = os.path.join(root, "w")
        os.makedirs(writable)
        frames = int(minutes * 60 * 60)
        env = dict(os.environ, SDL_VIDEODRIVER="offscreen", ALSOFT_DRIVERS="null")
        subprocess.run([client, "--root", root, "--writable", writable, "--frames", str(frames)],
                       env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        samples = []
        with open(os.path.join(writable, "samples.txt")) as f:
            for line in f:
                frame, rss, heap = line.split()
                samples.append((int(frame), float(rss), float(heap)))
        # Paced at 60 frames a second: a minute of game time is 3,600 frames.
        return (len(samples), slope_per_minute(samples, 1, 3600), slope_per_minute(samples, 2, 3600),
                samples[-1] if samples else None)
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
    print("%-8s %8s %16s %18s %12s %12s" % ("kind", "samples", "RSS KB/min", "Lua heap KB/min", "last RSS KB", "last heap KB"))
    for kind in args.kinds.split(","):
        n, rss, heap, last = soak(args.client, kind, args.minutes, url)
        print("%-8s %8d %16.1f %18.2f %12.0f %12.1f" % (kind, n, rss, heap, last[1] if last else 0, last[2] if last else 0))
        sys.stdout.flush()
    server.shutdown()


if __name__ == "__main__":
    main()
