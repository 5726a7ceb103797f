#!/usr/bin/env python3
"""Draws icon 130 (one 32 x 32 image, 24 bits per pixel) and writes it as a Windows .ico."""
import struct
import sys

W = H = 32


def pixel(x, y):
    # A dark blue tile with a light "V" and a thin frame: readable at 16 and 32 pixels.
    if x in (0, W - 1) or y in (0, H - 1):
        return (40, 40, 70)
    t = y / (H - 1)
    base = (int(30 + 40 * t), int(60 + 60 * t), int(150 + 80 * t))
    # The two strokes of the V meet at the bottom middle.
    left = abs((x - 6) - (y - 6) * 10 / 22) < 2.2 and 6 <= y <= 26
    right = abs((W - 1 - x - 6) - (y - 6) * 10 / 22) < 2.2 and 6 <= y <= 26
    if left or right:
        return (245, 235, 200)
    return base


rows = []
for y in range(H - 1, -1, -1):  # bottom-up
    row = bytearray()
    for x in range(W):
        r, g, b = pixel(x, y)
        row += bytes((b, g, r))
    rows.append(bytes(row))
xor = b"".join(rows)
and_mask = b"\x00" * (4 * H)  # 32 bits per row, all opaque
header = struct.pack("<IiiHHIIiiII", 40, W, H * 2, 1, 24, 0, len(xor) + len(and_mask), 0, 0, 0, 0)
image = header + xor + and_mask
ico = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", W, H, 0, 0, 1, 24, len(image), 22)
sys.stdout.buffer.write(ico + image)
