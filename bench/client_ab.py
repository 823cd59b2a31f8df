#!/usr/bin/env python3
"""Whole-client A/B runs: two builds of the client (`tarvex`) on the same
generated game folders, as a player would run them, and the ratio of their
frames.

Each game folder holds a main.lua that builds one sprite scene (8 x 8
sprites of one texture at the positions bench_sprite_scenes uses): `batch-*`
in batch nodes of at most 16,384 sprites, `plain-*` as children of the
scene; `*-moved` moves every sprite every frame from a Lua function the
director's scheduler calls (`sprite:setPosition(x, y)` per sprite),
`*-static` leaves them. The client runs it with Mesa's no-op driver
(GALLIUM_NOOP=1: the processor's cost of a frame when the GPU is free) and
the offscreen video driver, for a set number of frames that follow each other
without waiting (--unpaced), and writes the interval between the ends of
successive frames (--frame-times); each frame ends with its buffer swap. The
figure of a run is the median interval after the warm-up frames.

Runs alternate between the builds (A B, then B A in the next round, so
neither always runs first), each pinned to the same cores with taskset. Per
scene the script prints each build's median over the rounds, the ratio B / A,
and the figures of every run.

    python3 bench/client_ab.py --a OLD/build/game/tarvex --b build/game/tarvex
    python3 bench/client_ab.py --a A --b B --rounds 8 --scenes batch-moved:50000 --cores 4-7
    python3 bench/client_ab.py --a A --b B --rounds 8 --paired 2,3:4,5
    python3 bench/client_ab.py --a A --b B --callgrind --scenes batch-moved:50000

With --paired the two builds run at the same time, each on its own cores,
swapped every round: on a virtual or shared machine whose speed changes
between runs a minute apart (the same build by a factor of two), both runs
of a round see the same machine. Each build is compared with the other on
the same cores (two sets of cores may differ by tens of percent), and B/A is
the geometric mean of the two ratios; --rounds is even.

With --callgrind each build instead runs under valgrind's callgrind twice
per scene, for FRAMES and for 2 x FRAMES frames (--callgrind-frames), and
the difference of the instructions counted in the frame loop, divided by
FRAMES, is printed as the instructions per frame after the first FRAMES: a
figure that does not depend on what else the machine is doing (the
interpreter's hashing and collector still move it by a few tenths of a
percent from run to run).
"""

import argparse
import math
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import zlib

SCENES = [
    "batch-static:10000",
    "batch-static:50000",
    "batch-moved:10000",
    "batch-moved:50000",
    "plain-static:10000",
    "plain-static:50000",
    "plain-moved:10000",
    "plain-moved:50000",
]

# The scene as a game would write it; COUNT, BATCHED and MOVED are set above
# it. Positions are the same formula as bench_sprite_scenes'.
MAIN_LUA = r"""
local director = CCDirector:sharedDirector()
local scene = CCScene:create()
local texture = CCTextureCache:sharedTextureCache():addImage("sdata/dot.png")
assert(texture, "no sdata/dot.png")
local BATCH_MOST = 16384
local xs, ys, sprites = {}, {}, {}
local batch
for i = 1, COUNT do
    local s = CCSprite:createWithTexture(texture)
    xs[i] = (i * 7) % 800
    ys[i] = (i * 13) % 480
    s:setPosition(xs[i], ys[i])
    if BATCHED then
        if (i - 1) % BATCH_MOST == 0 then
            batch = CCSpriteBatchNode:createWithTexture(texture, math.min(BATCH_MOST, COUNT - i + 1))
            scene:addChild(batch)
        end
        batch:addChild(s)
    else
        scene:addChild(s)
    end
    sprites[i] = s
end
if MOVED then
    local n = COUNT
    director:getScheduler():scheduleScriptFunc(function(dt)
        for i = 1, n do
            local x = xs[i] + 1
            if x > 800 then x = 0 end
            xs[i] = x
            sprites[i]:setPosition(x, ys[i])
        end
    end, 0, false)
end
director:runWithScene(scene)
"""


def png_8x8_white():
    """An opaque white 8 x 8 RGBA PNG."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + b"\xff" * 32 for _ in range(8))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 8, 8, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def make_game(root, scene, count):
    kind, mode = scene.split("-")
    if kind not in ("batch", "plain") or mode not in ("static", "moved"):
        sys.exit("unknown scene %s (batch-static, batch-moved, plain-static, plain-moved)" % scene)
    folder = os.path.join(root, "%s-%d" % (scene, count))
    os.makedirs(os.path.join(folder, "sdata"), exist_ok=True)
    with open(os.path.join(folder, "sdata", "main.lua"), "w") as f:
        f.write("COUNT = %d\nBATCHED = %s\nMOVED = %s\n" % (count, str(kind == "batch").lower(),
                                                          str(mode == "moved").lower()))
        f.write(MAIN_LUA)
    with open(os.path.join(folder, "sdata", "dot.png"), "wb") as f:
        f.write(png_8x8_white())
    return folder


def environment():
    env = dict(os.environ, GALLIUM_NOOP="1", SDL_VIDEODRIVER="offscreen", ALSOFT_DRIVERS="null")
    env.pop("GALLIUM_DRIVER", None)
    return env


def start_frames(client, game, work, frames, cores):
    """Starts one run in its own folder below work; finish_frames reads it."""
    os.makedirs(work, exist_ok=True)
    times = os.path.join(work, "frame-times.txt")
    writable = os.path.join(work, "writable")
    os.makedirs(writable, exist_ok=True)
    cmd = ["taskset", "-c", cores, client, "--root", game, "--writable", writable,
           "--frames", str(frames), "--unpaced", "--frame-times", times]
    proc = subprocess.Popen(cmd, env=environment(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    return cmd, proc, times


def finish_frames(started, warmup):
    """The median interval (ms) between frame ends after the warm-up."""
    cmd, proc, times = started
    out, err = proc.communicate(timeout=1800)
    if proc.returncode != 0:
        sys.exit("failed (%d): %s\n%s%s" % (proc.returncode, " ".join(cmd), out[-2000:], err[-2000:]))
    client = cmd[3]
    with open(times) as f:
        intervals = [float(line) for line in f if line.strip()]
    os.remove(times)
    if len(intervals) <= warmup:
        sys.exit("%s wrote %d intervals, no more than the %d warm-up frames" % (client, len(intervals), warmup))
    return statistics.median(intervals[warmup:])


def run_frames(client, game, work, frames, warmup, cores):
    """One run alone; the median interval (ms) between frame ends after the warm-up."""
    return finish_frames(start_frames(client, game, work, frames, cores), warmup)


IR = re.compile(r"Collected\s*:\s*(\d+)")


def run_callgrind(client, game, work, frames):
    """Instructions the frame loop ran in a run of `frames` frames."""
    writable = os.path.join(work, "writable")
    os.makedirs(writable, exist_ok=True)
    out = os.path.join(work, "callgrind.out")
    # Only the frame driver's loop counts, not the start-up nor the end.
    cmd = ["valgrind", "--tool=callgrind", "--collect-atstart=no", "--toggle-collect=*CCDirectorCaller::runLoop*",
           "--callgrind-out-file=" + out, client, "--root", game,
           "--writable", writable, "--frames", str(frames), "--unpaced"]
    proc = subprocess.run(cmd, env=environment(), capture_output=True, text=True, timeout=7200)
    m = IR.search(proc.stderr)
    if proc.returncode != 0 or not m:
        sys.exit("failed (%d): %s\n%s" % (proc.returncode, " ".join(cmd), proc.stderr[-3000:]))
    os.remove(out)
    return int(m.group(1))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--a", required=True, help="the first tarvex (say, of the commit before a change)")
    ap.add_argument("--b", required=True, help="the second tarvex (say, with the change)")
    ap.add_argument("--rounds", type=int, default=4)
    ap.add_argument("--frames", type=int, default=330, help="frames of a run, warm-up included")
    ap.add_argument("--warmup", type=int, default=30)
    ap.add_argument("--cores", default="2-5", help="the cores to pin both builds to (taskset -c)")
    ap.add_argument("--scenes", default=",".join(SCENES), help="SCENE:COUNT,...")
    ap.add_argument("--paired", metavar="CORES:CORES",
                    help="run A and B at the same time, each on its own cores (say 2,3:4,5), the cores "
                         "swapped every round; on a shared or virtual machine whose speed changes from "
                         "minute to minute both runs of a round see the same machine, and B/A is "
                         "compared on the same cores")
    ap.add_argument("--callgrind", action="store_true", help="count instructions instead of timing")
    ap.add_argument("--callgrind-frames", type=int, default=20)
    args = ap.parse_args()

    builds = [("A", os.path.abspath(args.a)), ("B", os.path.abspath(args.b))]
    for name, path in builds:
        if not os.access(path, os.X_OK):
            sys.exit("%s: no program %s" % (name, path))
    if args.callgrind and not shutil.which("valgrind"):
        sys.exit("--callgrind needs valgrind")
    if args.frames <= args.warmup + 1:
        sys.exit("--frames must exceed --warmup by more than one")
    scenes = []
    for item in args.scenes.split(","):
        scene, count = item.split(":")
        scenes.append((scene, int(count)))

    work = tempfile.mkdtemp(prefix="client_ab.")
    try:
        games = {s: make_game(work, *s) for s in scenes}
        print("A = %s\nB = %s" % (builds[0][1], builds[1][1]))
        if args.callgrind:
            n = args.callgrind_frames
            print("instructions per frame after the first %d: (Ir of %d frames - Ir of %d frames) / %d"
                  % (n, 2 * n, n, n))
            print("%-22s%16s%16s%10s" % ("scene", "A", "B", "B/A"))
            for s in scenes:
                per = {}
                for name, client in builds:
                    short = run_callgrind(client, games[s], work, n)
                    long = run_callgrind(client, games[s], work, 2 * n)
                    per[name] = (long - short) / n
                print("%-22s%16.0f%16.0f%10.4f" % ("%s %d" % s, per["A"], per["B"], per["B"] / per["A"]))
                sys.stdout.flush()
            return
        if args.paired:
            pair = args.paired.split(":")
            if len(pair) != 2 or not all(pair):
                sys.exit("--paired takes two core lists, CORES:CORES")
            if args.rounds < 2 or args.rounds % 2:
                sys.exit("--paired takes an even number of rounds (each build as often on each set of cores)")
            print("median interval between frame ends (ms) after %d warm-up frames of %d; %d rounds of A "
                  "and B at the same time on cores %s and %s, swapped each round"
                  % (args.warmup, args.frames, args.rounds, pair[0], pair[1]))
            print("%-22s%10s%10s%10s   runs A | runs B" % ("scene", "A", "B", "B/A"))
            for s in scenes:
                runs = {"A": [], "B": []}
                # (build, cores) -> medians of the runs there
                on = {(n, c): [] for n, _ in builds for c in pair}
                for r in range(args.rounds):
                    started = []
                    for i, (name, client) in enumerate(builds):
                        cores = pair[(i + r) % 2]
                        started.append((name, cores, start_frames(client, games[s], os.path.join(work, name),
                                                                  args.frames, cores)))
                    for name, cores, run in started:
                        figure = finish_frames(run, args.warmup)
                        runs[name].append(figure)
                        on[(name, cores)].append(figure)
                # Two sets of cores can differ by tens of percent: each build is
                # compared with the other on the same cores, and the two ratios
                # are combined by their geometric mean.
                ratios = [statistics.median(on[("B", c)]) / statistics.median(on[("A", c)]) for c in pair]
                ratio = math.sqrt(ratios[0] * ratios[1])
                print("%-22s%10.4g%10.4g%10.4f   %s | %s   (B/A on %s: %.4f, on %s: %.4f)"
                      % ("%s %d" % s, statistics.median(runs["A"]), statistics.median(runs["B"]), ratio,
                         " ".join("%.4g" % x for x in runs["A"]), " ".join("%.4g" % x for x in runs["B"]),
                         pair[0], ratios[0], pair[1], ratios[1]))
                sys.stdout.flush()
            return
        print("median interval between frame ends (ms) after %d warm-up frames of %d; %d rounds "
              "alternating A and B on cores %s" % (args.warmup, args.frames, args.rounds, args.cores))
        print("%-22s%10s%10s%10s   runs A | runs B" % ("scene", "A", "B", "B/A"))
        for s in scenes:
            runs = {"A": [], "B": []}
            for r in range(args.rounds):
                order = builds if r % 2 == 0 else builds[::-1]
                for name, client in order:
                    runs[name].append(run_frames(client, games[s], work, args.frames, args.warmup, args.cores))
            a, b = statistics.median(runs["A"]), statistics.median(runs["B"])
            print("%-22s%10.4g%10.4g%10.4f   %s | %s" % ("%s %d" % s, a, b, b / a,
                                                        " ".join("%.4g" % x for x in runs["A"]),
                                                        " ".join("%.4g" % x for x in runs["B"])))
            sys.stdout.flush()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
