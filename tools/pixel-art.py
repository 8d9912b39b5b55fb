#!/usr/bin/env python3
"""Turns a picture drawn as text into an icon (.ico) or a cursor (.cur) file.

    pixel-art.py ART OUTPUT

The art file holds, one per line ("; " starts a comment):
    colour C none|RRGGBB   a character of the drawing and its colour
    hotspot X Y            a cursor: a monochrome image with this hot spot
    image N                an N x N image; its N rows of N characters follow
An icon may hold several images (each becomes a 32-bit image with an AND mask);
a cursor holds one, in black, white and transparent only.
"""
import struct
import sys


def fail(message):
    sys.exit(f"pixel-art: {message}")


def read_art(path):
    colours, images, hotspot = {}, [], None
    with open(path, encoding="ascii") as f:
        lines = [line.rstrip("\n") for line in f]
    i = 0
    while i < len(lines):
        words = lines[i].split()
        i += 1
        if not words or words[0].startswith(";"):
            continue
        if words[0] == "colour" and len(words) == 3 and len(words[1]) == 1:
            colours[words[1]] = None if words[2] == "none" else int(words[2], 16)
        elif words[0] == "hotspot" and len(words) == 3:
            hotspot = (int(words[1]), int(words[2]))
        elif words[0] == "image" and len(words) == 2:
            n = int(words[1])
            rows = lines[i:i + n]
            i += n
            if len(rows) != n or any(len(r) != n for r in rows):
                fail(f"{path}: image {n} needs {n} rows of {n} characters")
            for r in rows:
                for ch in r:
                    if ch not in colours:
                        fail(f"{path}: character {ch!r} has no colour")
            images.append([[colours[ch] for ch in r] for r in rows])
        else:
            fail(f"{path}:{i}: cannot read {lines[i - 1]!r}")
    if not images:
        fail(f"{path}: no image")
    return images, hotspot


def mask_rows(image, bit_of):
    """1-bit rows, bottom-up, each padded to 32 bits."""
    n = len(image)
    stride = (n + 31) // 32 * 4
    out = bytearray()
    for row in reversed(image):
        bits = bytearray(stride)
        for x, pixel in enumerate(row):
            if bit_of(pixel):
                bits[x // 8] |= 0x80 >> (x % 8)
        out += bits
    return bytes(out)


def bitmap_header(n, bit_count, colours_used):
    # BITMAPINFOHEADER; the height counts the colour image and the AND mask.
    return struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, bit_count, 0, 0, 0, 0, colours_used, 0)


def icon_image(image):
    n = len(image)
    colour = bytearray()
    for row in reversed(image):
        for pixel in row:
            colour += b"\0\0\0\0" if pixel is None else struct.pack("<I", 0xFF000000 | pixel)
    transparent = mask_rows(image, lambda p: p is None)
    return bitmap_header(n, 32, 0) + bytes(colour) + transparent


def cursor_image(image):
    n = len(image)
    for row in image:
        for pixel in row:
            if pixel not in (None, 0x000000, 0xFFFFFF):
                fail("a cursor is drawn in black, white and none only")
    palette = struct.pack("<II", 0x000000, 0xFFFFFF)
    white = mask_rows(image, lambda p: p == 0xFFFFFF)
    transparent = mask_rows(image, lambda p: p is None)
    return bitmap_header(n, 1, 2) + palette + white + transparent


def write_file(path, images, hotspot):
    is_cursor = hotspot is not None
    if is_cursor and len(images) != 1:
        fail("a cursor holds one image")
    if is_cursor and not all(0 <= v < len(images[0]) for v in hotspot):
        fail("the hot spot lies outside the cursor")
    datas = [cursor_image(im) if is_cursor else icon_image(im) for im in images]
    out = bytearray(struct.pack("<HHH", 0, 2 if is_cursor else 1, len(images)))
    offset = 6 + 16 * len(images)
    for image, data in zip(images, datas):
        n = len(image) % 256  # 256 is written as 0
        if is_cursor:
            # The planes and bit count fields hold the hot spot in a cursor file.
            out += struct.pack("<BBBBHHII", n, n, 0, 0, hotspot[0], hotspot[1], len(data), offset)
        else:
            out += struct.pack("<BBBBHHII", n, n, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for data in datas:
        out += data
    with open(path, "wb") as f:
        f.write(out)


def main():
    if len(sys.argv) != 3:
        fail("usage: pixel-art.py ART OUTPUT")
    images, hotspot = read_art(sys.argv[1])
    write_file(sys.argv[2], images, hotspot)


if __name__ == "__main__":
    main()
