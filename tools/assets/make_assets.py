#!/usr/bin/env python3
"""Makes every resource of the example game in sdata/ from code.

    tools/assets/make_assets.py [--out DIR]     (default: the checkout's sdata/)
    tools/assets/make_assets.py --check         (exit 1 when a file there differs)

Pictures are drawn shape by shape (4 x 4 samples per pixel for smooth edges)
and written as PNG; fonts come from a 5 x 7 pixel alphabet defined below;
sounds are synthesised and written as 16-bit WAV. Only the standard library
is used and the output is byte for byte the same on every run, so the
committed files can be checked against a fresh run.
"""

import argparse
import base64
import math
import os
import struct
import sys
import wave
import zlib

# ---------------------------------------------------------------------------
# Pictures


class Canvas:
    """RGBA pixels with straight alpha, drawn over with "source over"."""

    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]

    def blend(self, x, y, rgb, alpha):
        if alpha <= 0 or x < 0 or y < 0 or x >= self.width or y >= self.height:
            return
        p = self.px[y * self.width + x]
        out_a = alpha + p[3] * (1 - alpha)
        for i in range(3):
            p[i] = (rgb[i] * alpha + p[i] * p[3] * (1 - alpha)) / out_a
        p[3] = out_a

    def shape(self, box, inside, colour, alpha=1.0):
        """Fills the pixels of box (x0, y0, x1, y1) by the share of their 16
        samples for which inside(x, y) holds; colour is an RGB tuple or a
        function of the pixel's (x, y)."""
        x0, y0, x1, y1 = (int(math.floor(v)) for v in box)
        for y in range(max(0, y0), min(self.height, y1 + 1)):
            for x in range(max(0, x0), min(self.width, x1 + 1)):
                hits = 0
                for sy in range(4):
                    for sx in range(4):
                        if inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4):
                            hits += 1
                if hits:
                    rgb = colour(x, y) if callable(colour) else colour
                    self.blend(x, y, rgb, alpha * hits / 16)

    def rect(self, x, y, w, h, colour, alpha=1.0):
        self.shape((x, y, x + w, y + h), lambda px, py: x <= px < x + w and y <= py < y + h, colour, alpha)

    def round_rect(self, x, y, w, h, r, colour, alpha=1.0):
        def inside(px, py):
            cx = min(max(px, x + r), x + w - r)
            cy = min(max(py, y + r), y + h - r)
            return (px - cx) ** 2 + (py - cy) ** 2 <= r * r and x <= px < x + w and y <= py < y + h

        self.shape((x, y, x + w, y + h), inside, colour, alpha)

    def ellipse(self, cx, cy, rx, ry, colour, alpha=1.0):
        self.shape((cx - rx, cy - ry, cx + rx, cy + ry),
                   lambda px, py: ((px - cx) / rx) ** 2 + ((py - cy) / ry) ** 2 <= 1, colour, alpha)

    def ring(self, cx, cy, r_out, r_in, colour, alpha=1.0):
        def inside(px, py):
            d = (px - cx) ** 2 + (py - cy) ** 2
            return r_in * r_in <= d <= r_out * r_out

        self.shape((cx - r_out, cy - r_out, cx + r_out, cy + r_out), inside, colour, alpha)

    def polygon(self, points, colour, alpha=1.0):
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]

        def inside(px, py):
            # Even-odd rule.
            odd = False
            j = len(points) - 1
            for i in range(len(points)):
                (xi, yi), (xj, yj) = points[i], points[j]
                if (yi > py) != (yj > py) and px < (xj - xi) * (py - yi) / (yj - yi) + xi:
                    odd = not odd
                j = i
            return odd

        self.shape((min(xs), min(ys), max(xs), max(ys)), inside, colour, alpha)

    def blit(self, other, dx, dy):
        for y in range(other.height):
            for x in range(other.width):
                p = other.px[y * other.width + x]
                self.blend(dx + x, dy + y, p[:3], p[3])

    def png(self):
        raw = bytearray()
        for y in range(self.height):
            raw.append(0)
            for x in range(self.width):
                r, g, b, a = self.px[y * self.width + x]
                raw += bytes(int(round(max(0.0, min(1.0, v)) * 255)) for v in (r, g, b, a))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
                + chunk(b"IEND", b""))


def rgb(r, g, b):
    return (r / 255.0, g / 255.0, b / 255.0)


# ---------------------------------------------------------------------------
# The 5 x 7 pixel alphabet of the bitmap fonts

GLYPHS = {
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "G": [".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"],
    "H": ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "I": [".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "J": ["..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "N": ["#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "Q": [".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "U": ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "W": ["#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."],
    "X": ["#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"],
    "Y": ["#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."],
    "Z": ["#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"],
    "0": [".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."],
    "1": ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "2": [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    "3": ["#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."],
    "4": ["...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."],
    "5": ["#####", "#....", "####.", "....#", "....#", "#...#", ".###."],
    "6": ["..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."],
    "7": ["#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."],
    "8": [".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."],
    "9": [".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."],
    "/": ["....#", "....#", "...#.", "..#..", ".#...", "#....", "#...."],
    "!": ["..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."],
    ".": [".....", ".....", ".....", ".....", ".....", ".##..", ".##.."],
    ":": [".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."],
    "-": [".....", ".....", ".....", "#####", ".....", ".....", "....."],
    " ": [".....", ".....", ".....", ".....", ".....", ".....", "....."],
}

DOT = 3  # pixels per dot of the alphabet


def draw_glyph(canvas, ch, x, y, top, bottom, shadow):
    """One glyph at (x, y) (top left): a drop shadow, then the dots with a
    vertical gradient from top to bottom colour."""
    rows = GLYPHS[ch]
    for dy, row in enumerate(rows):
        for dx, c in enumerate(row):
            if c == "#":
                canvas.rect(x + dx * DOT + 1, y + dy * DOT + 1, DOT, DOT, shadow)
    for dy, row in enumerate(rows):
        t = dy / 6.0
        colour = tuple(top[i] + (bottom[i] - top[i]) * t for i in range(3))
        for dx, c in enumerate(row):
            if c == "#":
                canvas.rect(x + dx * DOT, y + dy * DOT, DOT, DOT, colour)


def title_font():
    """A bitmap font (.fnt and its atlas) of the alphabet in gold."""
    chars = sorted(GLYPHS)
    cell_w, cell_h = 5 * DOT + 2, 7 * DOT + 2
    per_row = 16
    rows = (len(chars) + per_row - 1) // per_row
    atlas = Canvas(per_row * cell_w, rows * cell_h)
    lines = [
        'info face="TarvexPixel" size=21 bold=0 italic=0 charset="" unicode=1 stretchH=100 smooth=0 aa=1 '
        "padding=0,0,0,0 spacing=1,1",
        "common lineHeight=26 base=21 scaleW=%d scaleH=%d pages=1 packed=0" % (atlas.width, atlas.height),
        'page id=0 file="title.png"',
        "chars count=%d" % len(chars),
    ]
    for i, ch in enumerate(chars):
        x, y = (i % per_row) * cell_w, (i // per_row) * cell_h
        draw_glyph(atlas, ch, x, y, rgb(255, 236, 140), rgb(240, 160, 40), rgb(70, 35, 10))
        advance = 4 * DOT if ch == " " else 6 * DOT
        lines.append("char id=%d x=%d y=%d width=%d height=%d xoffset=0 yoffset=2 xadvance=%d page=0 chnl=0"
                     % (ord(ch), x, y, cell_w, cell_h, advance))
    return atlas.png(), ("\n".join(lines) + "\n").encode()


DIGITS = "/0123456789"  # the character map starts at "/", just below "0"


def digits_font():
    """A character map: one 18 x 24 cell per character of DIGITS, white so
    that labels can tint it."""
    atlas = Canvas(18 * len(DIGITS), 24)
    for i, ch in enumerate(DIGITS):
        draw_glyph(atlas, ch, i * 18 + 1, 1, rgb(255, 255, 255), rgb(205, 215, 235), rgb(20, 20, 40))
    return atlas.png()


# ---------------------------------------------------------------------------
# The sprite sheet


def walker_frame(step):
    """A round orange walker; step 0..3 moves the feet and bobs the body."""
    c = Canvas(36, 36)
    bob = (0, -1, 0, -1)[step]
    feet = ((-6, 6), (-3, 3), (6, -6), (3, -3))[step]
    for i, side in enumerate((-1, 1)):
        c.ellipse(18 + side * 7 + feet[i] * 0.4, 31 - abs(feet[i]) * 0.15, 5, 3.5, rgb(120, 50, 20))
    c.ellipse(18, 18 + bob, 14, 13, rgb(255, 140, 60))
    c.ellipse(18, 21 + bob, 10, 7, rgb(255, 185, 110))
    for side in (-1, 1):
        c.ellipse(18 + side * 5, 14 + bob, 3.5, 4, rgb(255, 255, 255))
        c.ellipse(18 + side * 5 + 1, 15 + bob, 1.8, 2.2, rgb(30, 20, 40))
    return c


def gem():
    c = Canvas(24, 24)
    c.polygon([(12, 1), (23, 9), (12, 23), (1, 9)], rgb(230, 60, 200))
    c.polygon([(12, 1), (17, 9), (12, 23), (7, 9)], rgb(250, 120, 230))
    c.polygon([(4, 9), (12, 3), (20, 9)], rgb(255, 190, 245), 0.8)
    return c


def ring():
    c = Canvas(40, 40)
    c.ring(20, 20, 19, 15, rgb(255, 240, 150))
    return c


def button(shade):
    c = Canvas(112, 32)
    c.round_rect(0, 0, 112, 32, 8, rgb(90, 40, 10))
    c.round_rect(1, 1, 110, 29, 7, tuple(v * shade for v in rgb(240, 150, 50)))
    c.round_rect(4, 3, 104, 10, 5, rgb(255, 220, 160), 0.35)
    return c


def sprite_sheet():
    frames = [("walker_%d.png" % i, walker_frame(i)) for i in range(4)]
    frames += [("gem.png", gem()), ("ring.png", ring()), ("button.png", button(1.0)),
               ("button_down.png", button(0.75))]
    sheet = Canvas(256, 128)
    x, y, row_h = 0, 0, 0
    entries = []
    for name, pic in frames:
        if x + pic.width > sheet.width:
            x, y, row_h = 0, y + row_h + 2, 0
        sheet.blit(pic, x, y)
        entries.append((name, x, y, pic.width, pic.height))
        x += pic.width + 2
        row_h = max(row_h, pic.height)
    body = []
    for name, fx, fy, w, h in entries:
        body.append("        <key>%s</key>\n        <dict>\n"
                    "            <key>frame</key><string>{{%d,%d},{%d,%d}}</string>\n"
                    "            <key>offset</key><string>{0,0}</string>\n"
                    "            <key>sourceSize</key><string>{%d,%d}</string>\n"
                    "        </dict>\n" % (name, fx, fy, w, h, w, h))
    plist = (PLIST_HEAD + "<dict>\n    <key>frames</key>\n    <dict>\n" + "".join(body) + "    </dict>\n"
             "    <key>metadata</key>\n    <dict>\n        <key>format</key><integer>1</integer>\n"
             "        <key>textureFileName</key><string>sheet.png</string>\n    </dict>\n</dict>\n</plist>\n")
    return sheet.png(), plist.encode()


PLIST_HEAD = ('<?xml version="1.0" encoding="UTF-8"?>\n'
              '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" '
              '"http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n<plist version="1.0">\n')

# ---------------------------------------------------------------------------
# The tile map

TILE = 40
# "#" wall, "." floor, "F" the fountain's basin (walls too), "S" where the
# walker starts, "g" a gem.
LEVEL = [
    "##############",
    "#S.....#.....#",
    "#.####.#.###.#",
    "#.#g...#..g#.#",
    "#.#.####.#.#.#",
    "#...#....#...#",
    "###.#.##.###.#",
    "#g....#FF...g#",
    "#.###.#FF.##.#",
    "##############",
]


def tileset():
    c = Canvas(4 * TILE, TILE)
    # 1, 2: floor in two shades, with a few pebbles
    for i, base in enumerate((rgb(46, 58, 52), rgb(52, 64, 57))):
        c.rect(i * TILE, 0, TILE, TILE, base)
        for px, py in ((9, 11), (27, 7), (17, 29), (33, 31)):
            c.ellipse(i * TILE + px, py, 2, 1.5, rgb(70, 84, 76))
    # 3: wall, a block of stones
    x0 = 2 * TILE
    c.rect(x0, 0, TILE, TILE, rgb(58, 64, 92))
    for bx, by, bw, bh in ((1, 1, 18, 12), (21, 1, 18, 12), (1, 14, 11, 12), (13, 14, 26, 12),
                           (1, 27, 22, 12), (24, 27, 15, 12)):
        c.round_rect(x0 + bx, by, bw, bh, 3, rgb(82, 90, 124))
        c.rect(x0 + bx + 2, by + 1, bw - 4, 2, rgb(104, 112, 146))
    # 4: the fountain's basin
    x0 = 3 * TILE
    c.rect(x0, 0, TILE, TILE, rgb(58, 64, 92))
    c.rect(x0 + 2, 2, TILE - 4, TILE - 4, rgb(20, 60, 90))
    c.rect(x0 + 4, 4, TILE - 8, TILE - 8, rgb(30, 90, 130))
    return c.png()


def level_tmx():
    height, width = len(LEVEL), len(LEVEL[0])
    gids = []
    for y, row in enumerate(LEVEL):
        for x, cell in enumerate(row):
            gids.append({"#": 3, "F": 4}.get(cell, 1 + (x + y) % 2))
    data = base64.b64encode(zlib.compress(struct.pack("<%dI" % len(gids), *gids), 9)).decode()
    objects = []
    for y, row in enumerate(LEVEL):
        for x, cell in enumerate(row):
            name = {"S": "start", "g": "gem"}.get(cell)
            if name:
                objects.append('  <object name="%s" x="%d" y="%d" width="%d" height="%d"/>'
                               % (name, x * TILE, y * TILE, TILE, TILE))
    # The fountain sits in the middle of its 2 x 2 basin.
    fx = min(row.find("F") for row in LEVEL if "F" in row)
    fy = min(y for y, row in enumerate(LEVEL) if "F" in row)
    objects.append('  <object name="fountain" x="%d" y="%d" width="%d" height="%d"/>'
                   % (fx * TILE, fy * TILE, 2 * TILE, 2 * TILE))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<map version="1.0" orientation="orthogonal" width="%d" height="%d" tilewidth="%d" tileheight="%d">\n'
            ' <properties>\n  <property name="title" value="The garden"/>\n </properties>\n'
            ' <tileset firstgid="1" name="garden" tilewidth="%d" tileheight="%d">\n'
            '  <image source="tiles.png" width="%d" height="%d"/>\n'
            '  <tile id="2"><properties><property name="wall" value="1"/></properties></tile>\n'
            '  <tile id="3"><properties><property name="wall" value="1"/></properties></tile>\n'
            ' </tileset>\n'
            ' <layer name="ground" width="%d" height="%d">\n'
            '  <data encoding="base64" compression="zlib">%s</data>\n'
            ' </layer>\n'
            ' <objectgroup name="things">\n%s\n </objectgroup>\n'
            '</map>\n' % (width, height, TILE, TILE, TILE, TILE, 4 * TILE, TILE, width, height, data,
                          "\n".join(objects))).encode()


# ---------------------------------------------------------------------------
# Particles


def spark():
    """A soft white dot: alpha falls from the centre to the rim."""
    c = Canvas(32, 32)
    for y in range(32):
        for x in range(32):
            d = math.hypot(x + 0.5 - 16, y + 0.5 - 16) / 16
            if d < 1:
                c.blend(x, y, (1.0, 1.0, 1.0), (1 - d) ** 1.5)
    return c.png()


def particle_plist(values):
    body = []
    for key in sorted(values):
        v = values[key]
        if isinstance(v, str):
            body.append("    <key>%s</key><string>%s</string>\n" % (key, v))
        elif isinstance(v, int):
            body.append("    <key>%s</key><integer>%d</integer>\n" % (key, v))
        else:
            body.append("    <key>%s</key><real>%g</real>\n" % (key, v))
    return (PLIST_HEAD + "<dict>\n" + "".join(body) + "</dict>\n</plist>\n").encode()


def colour_keys(prefix, r, g, b, a):
    return {prefix + "Red": r, prefix + "Green": g, prefix + "Blue": b, prefix + "Alpha": a}


def fountain():
    """A water fountain: blue-white drops thrown up, falling back."""
    v = {
        "maxParticles": 150, "angle": 90.0, "angleVariance": 10.0, "duration": -1.0,
        "blendFuncSource": 770, "blendFuncDestination": 1,  # additive: bright on the dark ground
        "startParticleSize": 18.0, "startParticleSizeVariance": 6.0,
        "finishParticleSize": 8.0, "finishParticleSizeVariance": 2.0,
        "sourcePositionVariancex": 6.0, "sourcePositionVariancey": 2.0,
        "rotationStart": 0.0, "rotationStartVariance": 0.0, "rotationEnd": 0.0, "rotationEndVariance": 0.0,
        "emitterType": 0, "gravityx": 0.0, "gravityy": -300.0, "speed": 200.0, "speedVariance": 30.0,
        "radialAcceleration": 0.0, "radialAccelVariance": 0.0,
        "tangentialAcceleration": 0.0, "tangentialAccelVariance": 0.0,
        "particleLifespan": 1.3, "particleLifespanVariance": 0.2,
        "textureFileName": "spark.png",
    }
    v.update(colour_keys("startColor", 0.4, 0.85, 1.0, 1.0))
    v.update(colour_keys("startColorVariance", 0.05, 0.1, 0.0, 0.0))
    v.update(colour_keys("finishColor", 0.2, 0.45, 1.0, 0.0))
    v.update(colour_keys("finishColorVariance", 0.0, 0.0, 0.0, 0.0))
    return particle_plist(v)


def burst():
    """A short burst of magenta and gold sparks, for a picked-up gem."""
    v = {
        "maxParticles": 60, "angle": 90.0, "angleVariance": 180.0, "duration": 0.2,
        "blendFuncSource": 770, "blendFuncDestination": 1,
        "startParticleSize": 24.0, "startParticleSizeVariance": 8.0,
        "finishParticleSize": 4.0, "finishParticleSizeVariance": 0.0,
        "sourcePositionVariancex": 2.0, "sourcePositionVariancey": 2.0,
        "rotationStart": 0.0, "rotationStartVariance": 0.0, "rotationEnd": 0.0, "rotationEndVariance": 0.0,
        "emitterType": 0, "gravityx": 0.0, "gravityy": -120.0, "speed": 160.0, "speedVariance": 40.0,
        "radialAcceleration": -60.0, "radialAccelVariance": 0.0,
        "tangentialAcceleration": 0.0, "tangentialAccelVariance": 0.0,
        "particleLifespan": 0.6, "particleLifespanVariance": 0.2,
        "textureFileName": "spark.png",
    }
    v.update(colour_keys("startColor", 1.0, 0.45, 0.85, 1.0))
    v.update(colour_keys("startColorVariance", 0.0, 0.3, 0.15, 0.0))
    v.update(colour_keys("finishColor", 1.0, 0.85, 0.3, 0.0))
    v.update(colour_keys("finishColorVariance", 0.0, 0.0, 0.0, 0.0))
    return particle_plist(v)


# ---------------------------------------------------------------------------
# Sounds

RATE = 11025


def wav(samples):
    """Mono 16-bit WAV of samples in -1..1."""
    import io

    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(round(max(-1.0, min(1.0, s)) * 32000))) for s in samples))
    return out.getvalue()


def chime():
    """0.3 s: two bell-like notes a fifth apart, quickly fading."""
    n = int(RATE * 0.3)
    out = []
    for i in range(n):
        t = i / RATE
        s = 0.0
        for start, freq in ((0.0, 988.0), (0.07, 1480.0)):
            if t >= start:
                u = t - start
                env = math.exp(-u * 14) * min(1.0, u * 400)
                s += env * (math.sin(2 * math.pi * freq * u) + 0.3 * math.sin(2 * math.pi * freq * 2.01 * u))
        out.append(0.45 * s)
    return wav(out)


def note_freq(name):
    names = {"C": -9, "D": -7, "E": -5, "F": -4, "G": -2, "A": 0, "B": 2}
    return 440.0 * 2 ** ((names[name[0]] + 12 * (int(name[1]) - 4)) / 12.0)


def music_loop():
    """4 s at 120 beats a minute: a triangle-wave tune over a soft square
    bass. Every note ends inside the loop, so it repeats without a seam."""
    beat = 0.5
    tune = ["E5", "G5", "A5", "G5", "E5", "D5", "C5", "D5"]
    bass = ["C3", "C3", "A2", "A2", "F2", "F2", "G2", "G2"]
    n = int(RATE * beat * len(tune))
    out = [0.0] * n

    def add(start, length, freq, level, wave_fn):
        first = int(start * RATE)
        count = int(length * RATE)
        for i in range(count):
            t = i / RATE
            env = min(1.0, t * 80) * min(1.0, (length - t) * 30) * math.exp(-t * 2.5)
            out[first + i] += level * env * wave_fn((freq * t) % 1.0)

    triangle = lambda p: 4 * abs(p - 0.5) - 1
    square = lambda p: 1.0 if p < 0.5 else -1.0
    for k, name in enumerate(tune):
        add(k * beat, beat * 0.9, note_freq(name), 0.35, triangle)
        add(k * beat + beat / 2, beat * 0.4, note_freq(name) * 2, 0.08, triangle)
    for k, name in enumerate(bass):
        add(k * beat, beat * 0.95, note_freq(name), 0.12, square)
    return wav(out)


# ---------------------------------------------------------------------------


def outputs():
    sheet_png, sheet_plist = sprite_sheet()
    title_png, title_fnt = title_font()
    return {
        "art/sheet.png": sheet_png,
        "art/sheet.plist": sheet_plist,
        # The walker on its own, for the README's first game.
        "art/hero.png": walker_frame(0).png(),
        "fonts/title.png": title_png,
        "fonts/title.fnt": title_fnt,
        "fonts/digits.png": digits_font(),
        "maps/tiles.png": tileset(),
        "maps/level.tmx": level_tmx(),
        "fx/spark.png": spark(),
        "fx/fountain.plist": fountain(),
        "fx/burst.plist": burst(),
        "sound/chime.wav": chime(),
        "sound/loop.wav": music_loop(),
    }


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(here, "..", "..", "sdata"))
    parser.add_argument("--check", action="store_true", help="compare with the files in --out, write nothing")
    args = parser.parse_args()
    if args.check:
        stale = []
        for name, data in sorted(outputs().items()):
            try:
                with open(os.path.join(args.out, name), "rb") as f:
                    same = f.read() == data
            except OSError:
                same = False
            if not same:
                stale.append(name)
        for name in stale:
            print("differs from what make_assets.py makes: " + name)
        print("%d passed, %d failed" % (len(outputs()) - len(stale), len(stale)))
        sys.exit(1 if stale else 0)
    for name, data in sorted(outputs().items()):
        path = os.path.join(args.out, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
