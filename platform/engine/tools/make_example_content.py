#!/usr/bin/env python3
"""Writes the generated files of the example content: the cube and ground geometry, the cube's
texture, the ground's texture, the statistics font and the two plain overlay textures.

Usage: make_example_content.py <content directory>   (normally example/content)
Everything is drawn here from code; run it again after changing it and commit the output.
"""
import math
import os
import struct
import sys
import zlib


def write_png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a) bytes; y = 0 is the top row."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # no filter
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def clamp8(v):
    return max(0, min(255, int(round(v))))


def cube_pixel(x, y):
    """512 x 512: warm top, cool bottom (so upside-down shows), tiles, a frame and a ring."""
    size = 512.0
    u, v = x / size, y / size
    top = (236, 150, 60)
    bottom = (40, 90, 170)
    base = [top[i] * (1 - v) + bottom[i] * v for i in range(3)]
    # Tiles of 64 pixels, every other one a little darker.
    if ((x // 64) + (y // 64)) % 2:
        base = [c * 0.82 for c in base]
    # Grout lines between the tiles.
    if x % 64 < 2 or y % 64 < 2:
        base = [c * 0.55 for c in base]
    # A white frame 12 pixels in.
    if 12 <= x < 500 and 12 <= y < 500 and (x < 20 or x >= 492 or y < 20 or y >= 492):
        base = [250, 250, 245]
    # A ring around the centre.
    d = math.hypot(x - 256, y - 256)
    if 180 <= d <= 196:
        base = [250, 230, 80]
    return (clamp8(base[0]), clamp8(base[1]), clamp8(base[2]), 255)


def ground_pixel(x, y):
    c = 150 if ((x // 32) + (y // 32)) % 2 else 115
    return (c, c, c + 5, 255)


# 5 x 7 glyphs, '#' set; lower-case letters use the capitals.
GLYPHS = {
    "0": [" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "],
    "1": ["  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "],
    "2": [" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"],
    "3": ["#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "],
    "4": ["   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "],
    "5": ["#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "],
    "6": ["  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "],
    "7": ["#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "],
    "8": [" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "],
    "9": [" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "],
    "A": [" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    "B": ["#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "],
    "C": [" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "],
    "D": ["###  ", "#  # ", "#   #", "#   #", "#   #", "#  # ", "###  "],
    "E": ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"],
    "F": ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "],
    "G": [" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"],
    "H": ["#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    "I": [" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "],
    "J": ["  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "],
    "K": ["#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"],
    "L": ["#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"],
    "M": ["#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"],
    "N": ["#   #", "#   #", "##  #", "# # #", "#  ##", "#   #", "#   #"],
    "O": [" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    "P": ["#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "],
    "Q": [" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"],
    "R": ["#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"],
    "S": [" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "],
    "T": ["#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "],
    "U": ["#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    "V": ["#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "],
    "W": ["#   #", "#   #", "#   #", "# # #", "# # #", "# # #", " # # "],
    "X": ["#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"],
    "Y": ["#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "],
    "Z": ["#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"],
    ":": ["     ", "  #  ", "  #  ", "     ", "  #  ", "  #  ", "     "],
    ".": ["     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "],
    ",": ["     ", "     ", "     ", "     ", " ##  ", "  #  ", " #   "],
    "-": ["     ", "     ", "     ", "#####", "     ", "     ", "     "],
    "+": ["     ", "  #  ", "  #  ", "#####", "  #  ", "  #  ", "     "],
    "=": ["     ", "     ", "#####", "     ", "#####", "     ", "     "],
    "/": ["    #", "    #", "   # ", "  #  ", " #   ", "#    ", "#    "],
    "%": ["##   ", "##  #", "   # ", "  #  ", " #   ", "#  ##", "   ##"],
    "(": ["   # ", "  #  ", " #   ", " #   ", " #   ", "  #  ", "   # "],
    ")": [" #   ", "  #  ", "   # ", "   # ", "   # ", "  #  ", " #   "],
    "?": [" ### ", "#   #", "    #", "   # ", "  #  ", "     ", "  #  "],
}


def font_pixel(x, y):
    """256 x 256: 16 x 16 cells of 16 pixels in ASCII order; a glyph is 5 x 7 dots of 2 x 2
    pixels, white with the coverage in alpha (premultiplied: colour = alpha)."""
    code = (y // 16) * 16 + (x // 16)
    ch = chr(code).upper() if 32 <= code < 127 else None
    glyph = GLYPHS.get(ch) if ch else None
    if glyph:
        gx, gy = (x % 16 - 3) // 2, (y % 16 - 1) // 2
        if 0 <= gx < 5 and 0 <= gy < 7 and glyph[gy][gx] == "#":
            return (255, 255, 255, 255)
    return (0, 0, 0, 0)


def box_faces(half, v_top_is_up=True):
    faces = [  # normal, right, up: right x up = normal, so triangles wind counter-clockwise
        ((1, 0, 0), (0, 0, -1), (0, 1, 0)),
        ((-1, 0, 0), (0, 0, 1), (0, 1, 0)),
        ((0, 0, 1), (1, 0, 0), (0, 1, 0)),
        ((0, 0, -1), (-1, 0, 0), (0, 1, 0)),
        ((0, 1, 0), (1, 0, 0), (0, 0, -1)),
        ((0, -1, 0), (1, 0, 0), (0, 0, 1)),
    ]
    vertices, indices = [], []
    for n, r, u in faces:
        base = len(vertices)
        for su, sv in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
            p = [half * (n[i] + r[i] * su + u[i] * sv) for i in range(3)]
            vertices.append(p + list(n) + [(su + 1) / 2, (sv + 1) / 2])
        indices += [base, base + 1, base + 2, base, base + 2, base + 3]
    return vertices, indices


def plane(half, y, repeat):
    n, r, u = (0, 1, 0), (1, 0, 0), (0, 0, -1)
    vertices = []
    for su, sv in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
        p = [half * (r[i] * su + u[i] * sv) for i in range(3)]
        p[1] = y
        vertices.append(p + list(n) + [(su + 1) / 2 * repeat, (sv + 1) / 2 * repeat])
    return vertices, [0, 1, 2, 0, 2, 3]


def write_geometry(path, vertices, indices, comment):
    def fmt(v):
        s = ("%.4f" % v).rstrip("0").rstrip(".")
        return "0" if s in ("-0", "") else s

    with open(path, "w") as f:
        f.write("<!-- %s; generated by platform/engine/tools/make_example_content.py -->\n" % comment)
        f.write("<Geometry>\n  <Vertices>\n")
        for v in vertices:
            f.write("    " + " ".join(fmt(c) for c in v) + "\n")
        f.write("  </Vertices>\n  <Indices>\n")
        for i in range(0, len(indices), 6):
            f.write("    " + " ".join(str(k) for k in indices[i:i + 6]) + "\n")
        f.write("  </Indices>\n</Geometry>\n")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    for sub in ("cube", "overlays"):
        os.makedirs(os.path.join(out, sub), exist_ok=True)
    write_png(os.path.join(out, "cube/cube.png"), 512, 512, cube_pixel)
    write_png(os.path.join(out, "cube/ground.png"), 256, 256, ground_pixel)
    write_png(os.path.join(out, "overlays/font.png"), 256, 256, font_pixel)
    write_png(os.path.join(out, "overlays/panel.png"), 4, 4, lambda x, y: (255, 255, 255, 255))
    write_png(os.path.join(out, "overlays/flash.png"), 4, 4, lambda x, y: (0, 0, 0, 0))
    write_geometry(os.path.join(out, "cube/cube.geo.xml"), *box_faces(1.0),
                   "a cube of edge 2 around the origin, each face showing the whole texture upright")
    write_geometry(os.path.join(out, "cube/ground.geo.xml"), *plane(20.0, -1.0, 10),
                   "a 40 x 40 ground plane under the cube")


if __name__ == "__main__":
    main()
