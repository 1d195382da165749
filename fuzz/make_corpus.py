#!/usr/bin/env python3
"""Writes the seed inputs of the Radiance fuzz target into a folder.

Small complete pictures, flat and run-length encoded, at the widths around
the encoder's limits and the heights 0, 1 and 3, and broken files around
every rule that the structure check and the loader apply: truncations, zero
and oversized counts, wrong scanline widths, sizes that the data does not
hold, long and NUL-holding header lines, other signatures, a missing FORMAT
line and other layouts. Plain python3, no modules beyond the standard ones;
the output is the same on every run.

Usage: make_corpus.py FOLDER
"""

import os
import random
import sys

SIGNATURE = b"#?RADIANCE"
FORMAT = b"FORMAT=32-bit_rle_rgbe"
WIDTHS = (1, 7, 8, 9, 127, 128, 129, 300)
HEIGHTS = (0, 1, 3)
# The loader stores these widths run-length encoded; the others are flat.
MIN_ENCODED_WIDTH = 8
MAX_ENCODED_WIDTH = 32767


def header(width, height, lines=(FORMAT,), signature=SIGNATURE, layout=None):
    if layout is None:
        layout = b"-Y %d +X %d" % (height, width)
    return b"\n".join((signature,) + tuple(lines) + (b"",)) + b"\n" + layout + b"\n"


def pixels(width, height, seed):
    """Rows of RGBE pixels with runs, black pixels and extreme exponents."""
    rng = random.Random(seed)
    rows = []
    for _ in range(height):
        row = []
        while len(row) < width:
            kind = rng.randrange(6)
            span = rng.randrange(1, 140)
            if kind == 0:
                pixel = (0, 0, 0, 0)
            elif kind == 1:
                pixel = (rng.randrange(128, 256), rng.randrange(256), rng.randrange(256), rng.choice((1, 255)))
            else:
                pixel = (rng.randrange(256), rng.randrange(256), rng.randrange(256), rng.randrange(120, 140))
            if kind < 3:
                row.extend([pixel] * span)
            else:
                row.extend((rng.randrange(256), rng.randrange(256), rng.randrange(256), pixel[3])
                           for _ in range(span))
        row = row[:width]
        # A first pixel of 2, 2 and a small third byte would read as the
        # start of an encoded scanline.
        if row and row[0][0] == 2:
            row[0] = (3,) + row[0][1:]
        rows.append(row)
    return rows


def flat(rows):
    return b"".join(bytes(pixel) for row in rows for pixel in row)


def encode_component(values):
    """Runs of three or more equal bytes (up to 127), dumps of up to 128."""
    out = bytearray()
    dump = bytearray()
    i = 0
    while i < len(values):
        run = 1
        while i + run < len(values) and run < 127 and values[i + run] == values[i]:
            run += 1
        if run >= 3:
            if dump:
                out += bytes((len(dump),)) + dump
                dump = bytearray()
            out += bytes((128 + run, values[i]))
            i += run
        else:
            dump.append(values[i])
            i += 1
            if len(dump) == 128:
                out += bytes((128,)) + dump
                dump = bytearray()
    if dump:
        out += bytes((len(dump),)) + dump
    return bytes(out)


def encoded_row(row, width=None):
    width = len(row) if width is None else width
    out = bytes((2, 2, width >> 8, width & 0xFF))
    for component in range(4):
        out += encode_component([pixel[component] for pixel in row])
    return out


def encoded(rows):
    return b"".join(encoded_row(row) for row in rows)


def valid_pictures():
    pictures = {}
    for width in WIDTHS:
        for height in HEIGHTS:
            rows = pixels(width, height, seed=width * 10 + height)
            pictures["flat_w%d_h%d" % (width, height)] = header(width, height) + flat(rows)
            if MIN_ENCODED_WIDTH <= width <= MAX_ENCODED_WIDTH:
                pictures["rle_w%d_h%d" % (width, height)] = header(width, height) + encoded(rows)
    return pictures


def broken_files(valid):
    rle = valid["rle_w129_h3"]
    rle_header = header(129, 3)
    rows = pixels(129, 3, seed=1293)
    files = {}

    # Files that end early, in the header and in the pixels.
    for cut in (0, 5, 11, 20, len(rle_header) - 1, len(rle_header), len(rle_header) + 3,
                len(rle_header) + 4, len(rle_header) + 40, len(rle) - 1):
        files["truncated_rle_at_%d" % cut] = rle[:cut]
    flat_file = valid["flat_w7_h3"]
    files["truncated_flat_last_byte"] = flat_file[:-1]
    files["truncated_flat_last_pixel"] = flat_file[:-4]
    files["truncated_flat_on_encodable_width"] = valid["flat_w9_h3"][:-2]

    # Counts that never advance or overrun the scanline.
    row = encoded_row(rows[0])
    files["zero_count_first"] = rle_header + row[:4] + b"\x00" + row[4:] + encoded(rows[1:])
    files["zero_count_at_end"] = header(9, 1) + encoded_row(pixels(9, 1, 91)[0])[:4] + b"\x00"
    files["run_past_width"] = header(8, 1) + bytes((2, 2, 0, 8, 128 + 9, 1)) + bytes(12)
    files["dump_past_width"] = header(8, 1) + bytes((2, 2, 0, 8, 9)) + bytes(9) + bytes(12)
    files["run_fills_width"] = header(8, 1) + bytes((2, 2, 0, 8)) + bytes((128 + 8, 7)) * 4
    files["dump_of_128_exact"] = header(128, 1) + bytes((2, 2, 0, 128)) + (b"\x80" + bytes(range(128))) * 4

    # Scanline widths that do not match the header, and mixed scanlines.
    files["scanline_width_too_small"] = rle_header + encoded_row(rows[0], width=128)[:4] + row[4:]
    files["scanline_width_too_large"] = rle_header + encoded_row(rows[0], width=130)[:4] + row[4:]
    files["scanline_width_high_bit"] = rle_header + bytes((2, 2, 0x80, 129)) + row[4:]
    files["flat_after_encoded_row"] = rle_header + row + flat(rows[1:]) + bytes(4)
    files["encoded_after_flat_row"] = rle_header + flat(rows[:1]) + encoded(rows[1:])

    # Sizes that the data does not hold, or that no loader may allocate.
    files["lying_height"] = header(129, 100) + encoded(rows)
    files["lying_width_flat"] = header(7, 1000) + flat_file[len(header(7, 3)):]
    for name, layout in (("huge_both", b"-Y 16777216 +X 16777216"),
                         ("above_max_side", b"-Y 16777217 +X 1"),
                         ("float_bytes_overflow", b"-Y 20000 +X 20000"),
                         ("narrowed_height", b"-Y 4294967297 +X 9"),
                         ("narrowed_width", b"-Y 1 +X 4294967304"),
                         ("negative_height", b"-Y -1 +X 8"),
                         ("negative_width", b"-Y 1 +X -8"),
                         ("long_overflow", b"-Y 99999999999999999999999 +X 8"),
                         ("zero_width_tall", b"-Y 16777216 +X 0"),
                         ("wider_than_targa", b"-Y 0 +X 65536"),
                         ("widest_flat_empty", b"-Y 0 +X 32768"),
                         ("widest_encoded_empty", b"-Y 0 +X 32767")):
        files["size_" + name] = header(0, 0, layout=layout) + bytes(64)

    # Header lines around the loader's 1024-byte line buffer.
    for length in (1022, 1023, 1024, 2000):
        comment = b"#" + b"x" * (length - 1)
        files["header_line_%d" % length] = header(8, 1, lines=(comment, FORMAT)) + encoded(pixels(8, 1, 81))
    files["format_beyond_line_buffer"] = (header(8, 1, lines=(b"x" * 1023 + FORMAT,))
                                          + encoded(pixels(8, 1, 82)))
    files["format_at_line_buffer_end"] = (header(8, 1, lines=(b"x" * (1023 - len(FORMAT)) + FORMAT,))
                                          + encoded(pixels(8, 1, 83)))
    files["layout_line_long"] = header(8, 1, layout=b"-Y 1 +X 8" + b" " * 2000) + encoded(pixels(8, 1, 84))

    # NULs in the header.
    files["nul_after_format"] = header(8, 1, lines=(FORMAT + b"\x00junk",)) + encoded(pixels(8, 1, 85))
    files["nul_starts_line"] = header(8, 1, lines=(FORMAT, b"\x00EXPOSURE=1")) + encoded(pixels(8, 1, 86))
    files["nul_before_format"] = header(8, 1, lines=(b"\x00" + FORMAT,)) + encoded(pixels(8, 1, 87))
    files["nul_in_signature"] = header(8, 1, signature=b"#?RADIANCE\x00") + encoded(pixels(8, 1, 88))
    files["nul_in_layout"] = header(8, 1, layout=b"-Y 1\x00 +X 8") + encoded(pixels(8, 1, 89))

    # Other signatures and formats.
    body = encoded(pixels(8, 1, 90))
    files["signature_rgbe"] = header(8, 1, signature=b"#?RGBE") + body
    files["signature_crlf"] = header(8, 1, signature=b"#?RADIANCE\r") + body
    files["signature_lower_case"] = header(8, 1, signature=b"#?radiance") + body
    files["signature_only"] = SIGNATURE + b"\n"
    files["signature_without_line_feed"] = SIGNATURE
    files["empty"] = b""
    files["no_format"] = header(8, 1, lines=(b"EXPOSURE=1.0",)) + body
    files["format_xyze"] = header(8, 1, lines=(b"FORMAT=32-bit_rle_xyze",)) + body
    files["format_twice"] = header(8, 1, lines=(b"FORMAT=32-bit_rle_xyze", FORMAT)) + body
    files["format_with_comments"] = header(8, 1, lines=(b"# made by hand", b"EXPOSURE=2", FORMAT,
                                                        b"GAMMA=1.0", b"PRIMARIES=0 0 0 0 0 0 0 0")) + body
    files["no_empty_line"] = SIGNATURE + b"\n" + FORMAT + b"\n-Y 1 +X 8\n" + body

    # Layouts other than top to bottom, left to right, and odd spellings.
    for name, layout in (("plus_y", b"+Y 1 +X 8"), ("minus_x", b"-Y 1 -X 8"),
                         ("x_first", b"+X 8 -Y 1"), ("no_space", b"-Y1 +X8"),
                         ("tab", b"-Y\t1 +X 8"), ("spaces", b"-Y   1    +X    8"),
                         ("leading_space_number", b"-Y  +1 +X  +8"), ("missing_width", b"-Y 1 +X"),
                         ("letters", b"-Y one +X eight"), ("hex", b"-Y 0x1 +X 0x8")):
        files["layout_" + name] = header(8, 1, layout=layout) + body
    return files


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    valid = valid_pictures()
    seeds = dict(valid)
    seeds.update(broken_files(valid))
    # A trailing byte picks the options: the top bit ticks the multiplier
    # box, the rest one of the gammas 0.1 to 10 (9 gives 1.0, 21 gives 2.2).
    for option in (0x09, 0x95, 0xFF):
        seeds["rle_w9_h3_option_%02x" % option] = valid["rle_w9_h3"] + bytes((option,))
        seeds["flat_w7_h3_option_%02x" % option] = valid["flat_w7_h3"] + bytes((option,))
    for name, data in sorted(seeds.items()):
        with open(os.path.join(folder, name + ".hdr"), "wb") as out:
            out.write(data)
    print("%d seed inputs in %s" % (len(seeds), folder))


if __name__ == "__main__":
    main()
