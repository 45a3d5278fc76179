#!/usr/bin/env python3
"""Writes the bundled demo images into examples/ (run from the repository root)."""
import math
import struct
import zlib


def chunk(kind, data=b""):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def demo_png(width=320, height=240):
    rows = []
    for y in range(height):
        row = bytearray([0])  # filter type None
        for x in range(width):
            dx, dy = x - width / 2, y - height / 2
            r = math.hypot(dx, dy)
            ring = 0.5 + 0.5 * math.cos(r / 9.0)
            row += bytes((int(255 * x / (width - 1)), int(255 * ring), int(255 * y / (height - 1)),
                          255 if r < min(width, height) * 0.45 else 96))
        rows.append(bytes(row))
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
            chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND"))


if __name__ == "__main__":
    with open("examples/demo.png", "wb") as f:
        f.write(demo_png())
