#!/usr/bin/env python3
"""Draws the Kestrova logo (256 x 256 RGBA PNG): a rounded purple square with a white K."""
import math, struct, sys, zlib

N = 256
SS = 4  # supersampling per axis

def rounded_square(x, y, r=56):
    cx = min(max(x, r), N - r)
    cy = min(max(y, r), N - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r

def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))

strokes = [((88, 64), (88, 192)), ((176, 64), (100, 132)), ((112, 122), (180, 192))]
W = 15  # half stroke width

def letter(x, y):
    return any(seg_dist(x, y, *a, *b) <= W for a, b in strokes)

top = (0x7c, 0x63, 0xff)
bottom = (0x5b, 0x3f, 0xd9)
rows = []
for y in range(N):
    row = bytearray([0])
    for x in range(N):
        inside = white = 0
        for sy in range(SS):
            for sx in range(SS):
                fx, fy = x + (sx + 0.5) / SS, y + (sy + 0.5) / SS
                if rounded_square(fx, fy):
                    inside += 1
                    if letter(fx, fy):
                        white += 1
        n = SS * SS
        t = (x + y) / (2 * N)
        base = [round(top[i] * (1 - t) + bottom[i] * t) for i in range(3)]
        if inside == 0:
            row += bytes(4)
            continue
        w = white / inside
        rgb = [round(base[i] * (1 - w) + 255 * w) for i in range(3)]
        row += bytes(rgb + [round(255 * inside / n)])
    rows.append(bytes(row))

def chunk(kind, data):
    c = struct.pack(">I", len(data)) + kind + data
    return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", N, N, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
open(sys.argv[1] if len(sys.argv) > 1 else "logo.png", "wb").write(png)
