#!/usr/bin/env python3
"""Writes stub.ico, the stubs' icon 101: one 32 x 32 image in the 16 standard Windows colours.

The picture is drawn here as a pixel map: a green arrow rising out of an open cardboard box.
Run it from any directory; it writes stub.ico beside itself.
"""
import os
import struct

# The 16 colours of the standard Windows palette, in palette order, as (red, green, blue).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]

# Pixel map characters: '.' is transparent; the others name palette entries.
COLOURS = {"K": 0, "g": 2, "y": 3, "S": 7, "D": 8, "G": 10, "Y": 11, "W": 15}

PIXELS = [
    "...............KK...............",
    "..............KGGK..............",
    ".............KGGGgK.............",
    "............KGGGGGgK............",
    "...........KGGGGGGGgK...........",
    "..........KGGGGGGGGGgK..........",
    ".........KGGGGGGGGGGGgK.........",
    "........KGGGGGGGGGGGGGgK........",
    ".......KGGGGGGGGGGGGGGGgK.......",
    "......KKKKKKGGGGGGgKKKKKKK......",
    "...........KGGGGGGgK............",
    "...........KGGGGGGgK............",
    "..KKKKKKKK.KGGGGGGgK.KKKKKKKKK..",
    "..KYYYYYYK.KGGGGGGgK.KyyyyyyyK..",
    "...KYYYYYKKKGGGGGGgKKKyyyyyyK...",
    "....KYYYYyyKGGGGGGgKyyyyyyyK....",
    ".....KKKKKKKGGGGGGgKKKKKKKK.....",
    "....KYYYYYYYYYYYYYYYYYYYYYYK....",
    "....KYYYYYYYYYYYYYYYYYYYYYyK....",
    "....KKKKKKKKKKKKKKKKKKKKKKKK....",
    "....KYYYYYYYYYYYYYYYYYYYYYyK....",
    "....KYYYYYYYYYYYYYYYYYYYYYyK....",
    "....KYYYYYYYDDDDDDDDYYYYYYyK....",
    "....KYYYYYYYDWWWWWWDYYYYYYyK....",
    "....KYYYYYYYDWSSSSWDYYYYYYyK....",
    "....KYYYYYYYDWWWWWWDYYYYYYyK....",
    "....KYYYYYYYDDDDDDDDYYYYYYyK....",
    "....KYYYYYYYYYYYYYYYYYYYYYyK....",
    "....KYYYYYYYYYYYYYYYYYYYYYyK....",
    "....KyyyyyyyyyyyyyyyyyyyyyyK....",
    "....KKKKKKKKKKKKKKKKKKKKKKKK....",
    "................................",
]


def icon_bytes():
    assert len(PIXELS) == 32 and all(len(row) == 32 for row in PIXELS)
    colour_rows = []  # 4 bits per pixel, bottom row first
    mask_rows = []    # 1 bit per pixel, set where transparent, bottom row first
    for row in reversed(PIXELS):
        nibbles = [COLOURS.get(c, 0) for c in row]
        colour_rows.append(bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, 32, 2)))
        bits = 0
        for c in row:
            bits = (bits << 1) | (1 if c == "." else 0)
        mask_rows.append(struct.pack(">I", bits))
    palette = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in PALETTE)
    image = b"".join(colour_rows) + b"".join(mask_rows)
    # BITMAPINFOHEADER: the height counts the colour and the mask image together.
    header = struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 4, 0, len(image), 0, 0, 16, 0)
    body = header + palette + image
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", 32, 32, 16, 0, 1, 4, len(body), 6 + 16)
    return directory + entry + body


if __name__ == "__main__":
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stub.ico")
    with open(target, "wb") as f:
        f.write(icon_bytes())
