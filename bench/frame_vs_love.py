#!/usr/bin/env python3
"""The frame's CPU side against LOVE 11.4: the same sprite scenes drawn by
bench_sprite_scenes (the client engine, scripts through its Lua host) and by
bench/love_sprites (a LOVE program), each process timing its own frames and
printing the median frame time of its run. Runs are interleaved (the order of
the two sides alternates by round), each figure is the median over rounds,
and the ratio tarvex / LOVE is printed, for Mesa's no-op driver
(GALLIUM_NOOP=1: the CPU's cost when the GPU is free) and for llvmpipe.

Both sides draw into an X window of one Xvfb server (the script starts itself
under xvfb-run), so their presents cost alike. It installs what it needs
from Debian when missing (love, xvfb, xauth); the game's own set-up does not.

    scripts/build && BUILD_TARGETS=bench_sprite_scenes scripts/build
    python3 bench/frame_vs_love.py [--rounds 3] [--frames 200] [--drivers noop,llvmpipe]
                                   [--scenes batch-static:10000,...] [--bench PATH]
                                   [--baseline OTHER_BUILD/bench/bench_sprite_scenes]

With --baseline a second build of bench_sprite_scenes (say, of an earlier
commit) runs in the same rounds, and its figures and ratios are printed too.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SCENES = [
    "batch-static:10000",
    "batch-static:50000",
    "batch-moved:10000",
    "batch-moved:50000",
    "batch-direct:10000",
    "plain-static:10000",
    "plain-moved:10000",
    "plain-gl:10000",
]
DRIVERS = {
    "noop": {"GALLIUM_NOOP": "1"},
    "llvmpipe": {"GALLIUM_DRIVER": "llvmpipe"},
}
LINE = re.compile(r"median_ms ([0-9.]+) draws (\d+)")


def ensure_installed():
    missing = [p for p, exe in (("love", "love"), ("xvfb", "xvfb-run"), ("xauth", "xauth")) if not shutil.which(exe)]
    if not missing:
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    print("installing", " ".join(missing), flush=True)
    subprocess.run(sudo + ["apt-get", "-o", "DPkg::Lock::Timeout=600", "update"], check=True, env=env)
    subprocess.run(sudo + ["apt-get", "-o", "DPkg::Lock::Timeout=600", "install", "-y", "--no-install-recommends"]
                   + missing, check=True, env=env)


def love_scene(scene):
    # plain-gl (the plain sprites' GL calls made by hand) is held against
    # LOVE's plain-static, batch-direct (batch-moved without the method lookup
    # per sprite) against its batch-moved.
    return {"plain-gl": "plain-static", "batch-direct": "batch-moved"}.get(scene, scene)


def run_one(cmd, env):
    proc = subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=600)
    m = LINE.search(proc.stdout)
    if proc.returncode != 0 or not m:
        sys.exit("failed: %s\n%s%s" % (" ".join(cmd), proc.stdout[-2000:], proc.stderr[-2000:]))
    return float(m.group(1)), int(m.group(2))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--frames", type=int, default=200)
    ap.add_argument("--warmup", type=int, default=30)
    ap.add_argument("--drivers", default="noop,llvmpipe")
    ap.add_argument("--scenes", default=",".join(SCENES))
    ap.add_argument("--bench", default=os.path.join(ROOT, "build", "bench", "bench_sprite_scenes"))
    ap.add_argument("--baseline", help="another bench_sprite_scenes to run in the same rounds")
    ap.add_argument("--spread", action="store_true", help="print each side's lowest and highest run too")
    args = ap.parse_args()

    if not os.environ.get("TARVEX_BENCH_IN_XVFB"):
        ensure_installed()
        env = dict(os.environ, TARVEX_BENCH_IN_XVFB="1")
        cmd = ["xvfb-run", "-a", "-s", "-screen 0 1024x768x24", sys.executable, os.path.abspath(__file__)]
        sys.exit(subprocess.run(cmd + sys.argv[1:], env=env).returncode)
    if not os.access(args.bench, os.X_OK):
        sys.exit("no %s: build it with BUILD_TARGETS=bench_sprite_scenes scripts/build" % args.bench)

    scenes = [s.split(":") for s in args.scenes.split(",")]
    tail = [str(args.frames), str(args.warmup)]
    sides = [("tarvex", lambda sc, n: [args.bench, sc, n] + tail),
             ("LOVE", lambda sc, n: ["love", os.path.join(HERE, "love_sprites"), love_scene(sc), n] + tail)]
    if args.baseline:
        sides.insert(0, ("before", lambda sc, n: [args.baseline, sc, n] + tail))
    names = [name for name, _ in sides]
    for driver in args.drivers.split(","):
        env = dict(os.environ, **DRIVERS[driver])
        env.pop("SDL_VIDEODRIVER", None)
        times = {(name, sc, n): [] for name in names for sc, n in scenes}
        draws = {}
        for r in range(args.rounds):
            for sc, n in scenes:
                order = sides[r % len(sides):] + sides[:r % len(sides)]
                if r % 2:
                    order.reverse()
                for name, cmd in order:
                    if name == "before" and sc in ("plain-gl", "batch-direct"):
                        continue  # a build before these scenes existed
                    ms, d = run_one(cmd(sc, n), env)
                    times[(name, sc, n)].append(ms)
                    draws[(name, sc, n)] = d
        print("\n%s driver: median of %d interleaved runs, each the median of %d frames (ms per frame)"
              % (driver, args.rounds, args.frames))
        ours = [x for x in names if x != "LOVE"]
        print("%-20s" % "scene" + "".join("%10s" % x for x in names)
              + "".join("%14s" % ("%s/LOVE" % x) for x in ours) + "   draws " + "/".join(names))
        for sc, n in scenes:
            med = {x: statistics.median(times[(x, sc, n)]) if times[(x, sc, n)] else float("nan") for x in names}
            love_ms = med["LOVE"]
            print("%-20s" % ("%s %s" % (sc, n)) + "".join("%10.3f" % med[x] for x in names)
                  + "".join("%13.2fx" % (med[x] / love_ms if love_ms else 0) for x in ours)
                  + "   " + "/".join(str(draws.get((x, sc, n), "-")) for x in names))
            if args.spread:
                print("%-20s" % "  runs (lowest..highest)" + "".join(
                    "  %s %.3f..%.3f" % (x, min(times[(x, sc, n)]), max(times[(x, sc, n)]))
                    for x in names if times[(x, sc, n)]))
        sys.stdout.flush()

if __name__ == "__main__":
    main()
