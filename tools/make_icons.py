#!/usr/bin/env python3
"""Draws the product icon (a ring on a rounded teal tile) at every size the
package ships and writes the PNG, ICNS and ICO files into icons/.

Plain Python only, so the artwork can be redrawn on any machine:
    python3 tools/make_icons.py
"""
import math
import struct
import zlib
from pathlib import Path

OUT = Path(__file__).resolve().parent.parent / "icons"


def pixel(x, y, size):
    # Work in a unit square, 4x4 supersampling for smooth edges.
    acc = [0.0, 0.0, 0.0, 0.0]
    for sy in range(4):
        for sx in range(4):
            u = (x + (sx + 0.5) / 4) / size
            v = (y + (sy + 0.5) / 4) / size
            r, g, b, a = sample(u, v)
            acc[0] += r * a
            acc[1] += g * a
            acc[2] += b * a
            acc[3] += a
    a = acc[3] / 16
    if a == 0:
        return (0, 0, 0, 0)
    return tuple(int(round(c / acc[3] * 255)) for c in acc[:3]) + (int(round(a * 255)),)


def sample(u, v):
    # Rounded tile with a diagonal teal gradient.
    m, rad = 0.06, 0.2
    dx = max(m + rad - u, 0, u - (1 - m - rad))
    dy = max(m + rad - v, 0, v - (1 - m - rad))
    if math.hypot(dx, dy) > rad:
        return (0, 0, 0, 0)
    t = (u + v) / 2
    base = (0.05 + 0.10 * t, 0.55 - 0.25 * t, 0.62 - 0.12 * t)
    # The ring: an open "O" with a small gap at the upper right.
    d = math.hypot(u - 0.5, v - 0.5)
    ang = math.atan2(0.5 - v, u - 0.5)
    in_ring = 0.21 <= d <= 0.33 and not (0.45 < ang < 0.95)
    dot = math.hypot(u - 0.72, v - 0.28) <= 0.055
    if in_ring or dot:
        return (0.97, 0.96, 0.90, 1.0)
    return base + (1.0,)


def png(size):
    rows = []
    for y in range(size):
        row = bytearray([0])
        for x in range(size):
            row.extend(pixel(x, y, size))
        rows.append(bytes(row))
    raw = b"".join(rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def icns(entries):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    dirs, blobs = b"", b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        dirs += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        blobs += data
    return header + dirs + blobs


def main():
    p16, p32, p64, p128, p256 = (png(s) for s in (16, 32, 64, 128, 256))
    (OUT / "32x32.png").write_bytes(p32)
    (OUT / "128x128.png").write_bytes(p128)
    (OUT / "128x128@2x.png").write_bytes(p256)
    (OUT / "icon.icns").write_bytes(icns([(b"icp4", p16), (b"icp5", p32), (b"icp6", p64),
                                          (b"ic07", p128), (b"ic08", p256)]))
    (OUT / "icon.ico").write_bytes(ico([(16, p16), (32, p32), (64, p64), (256, p256)]))


if __name__ == "__main__":
    main()
