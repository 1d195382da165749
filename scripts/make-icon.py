#!/usr/bin/env python3
"""Draws the program's icon and writes it as a Windows icon file.

    python3 scripts/make-icon.py src/app/lumivane.ico

The picture: a bright sun low over a dark horizon, its glow spilling into a
deep blue sky, for a tool that packs bright light into few bits. Each size
is drawn on its own, with every pixel sampled sixteen times for smooth
edges, and stored as a 32-bit bitmap with alpha, as Windows reads icons.
"""

import math
import struct
import sys

SIZES = (16, 32, 48)
SAMPLES = 4  # per pixel and axis


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def colour_at(x, y):
    """The picture's colour at (x, y) in 0..1, y downwards, and its alpha."""
    # A rounded square: the picture's outline.
    corner = 0.18
    dx = max(abs(x - 0.5) - (0.5 - corner), 0.0)
    dy = max(abs(y - 0.5) - (0.5 - corner), 0.0)
    if dx * dx + dy * dy > corner * corner:
        return (0.0, 0.0, 0.0), 0.0

    horizon = 0.68
    sun_x, sun_y, sun_r = 0.5, horizon, 0.26
    distance = math.hypot(x - sun_x, y - sun_y)
    if y > horizon:
        # Dark ground, with the sun's light reflected in a narrow streak.
        ground = mix((0.10, 0.08, 0.16), (0.03, 0.03, 0.07), (y - horizon) / (1.0 - horizon))
        streak = max(0.0, 1.0 - abs(x - sun_x) / 0.12) * max(0.0, 1.0 - (y - horizon) / 0.3)
        return mix(ground, (1.0, 0.62, 0.20), 0.8 * streak), 1.0
    if distance < sun_r:
        # The sun: white-hot at its centre, gold at its rim.
        return mix((1.0, 0.98, 0.85), (1.0, 0.72, 0.18), (distance / sun_r) ** 2), 1.0
    sky = mix((0.05, 0.10, 0.35), (0.35, 0.22, 0.45), y / horizon)
    glow = math.exp(-((distance - sun_r) / 0.16) ** 2)
    return mix(sky, (1.0, 0.55, 0.15), 0.85 * glow), 1.0


def draw(size):
    """Rows of (r, g, b, a) bytes, top row first."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            total = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / size
                    y = (py + (sy + 0.5) / SAMPLES) / size
                    rgb, alpha = colour_at(x, y)
                    for i in range(3):
                        total[i] += rgb[i] * alpha
                    total[3] += alpha
            count = SAMPLES * SAMPLES
            alpha = total[3] / count
            # Colour without the alpha premultiplied, as icons store it.
            rgb = [total[i] / total[3] if total[3] else 0.0 for i in range(3)]
            row.append(tuple(int(round(255 * min(max(v, 0.0), 1.0))) for v in (*rgb, alpha)))
        rows.append(row)
    return rows


def bitmap(size):
    """One icon image: a bitmap header, the colour rows and the mask rows,
    both from the bottom row up."""
    rows = draw(size)
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_stride = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    # The height counts the colour rows and the mask rows together.
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0)
    return header + colour + bytes(mask)


def icon_file():
    images = [bitmap(size) for size in SIZES]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b""
    for size, image in zip(SIZES, images):
        entries += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return directory + entries + b"".join(images)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-icon.py <icon file>")
    with open(sys.argv[1], "wb") as out:
        out.write(icon_file())


if __name__ == "__main__":
    main()
