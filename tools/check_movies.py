#!/usr/bin/env python3
"""Checks the example movies against an independent player (ruffle-oracle) and, when given,
against our own player (swfrender): same pictures within a tolerance, same ExternalInterface
calls. Exits 77 (skipped) when the oracle or a Chromium for it is missing.

  check_movies.py --swfbuild BIN --movies DIR [--swfrender BIN] [--work DIR]

The oracle is RUFFLE_ORACLE, else ruffle-oracle on PATH, else the copy kept beside the
repository (../shared/tools/ruffle-oracle). It cannot click, so the buttons are checked with
the probe variant of the menu, in which each button's release actions also run as frame actions.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SKIP = 77


def find_oracle():
    env = os.environ.get("RUFFLE_ORACLE")
    if env:
        return env if os.access(env, os.X_OK) else None
    on_path = shutil.which("ruffle-oracle")
    if on_path:
        return on_path
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    beside = os.path.join(os.path.dirname(repo), "shared", "tools", "ruffle-oracle", "ruffle-oracle")
    return beside if os.access(beside, os.X_OK) else None


def have_chromium():
    env = os.environ.get("RUFFLE_ORACLE_CHROMIUM")
    if env:
        return os.access(env, os.X_OK)
    return bool(shutil.which("chromium") or shutil.which("chromium-browser"))


def have_node():
    """The oracle runs on Node.js 20 or newer."""
    node = shutil.which("node")
    if not node:
        return False
    try:
        version = subprocess.run([node, "--version"], capture_output=True, text=True, timeout=30).stdout
        return int(version.lstrip("v").split(".")[0]) >= 20
    except (OSError, ValueError, subprocess.SubprocessError):
        return False


def read_png(path):
    """(width, height, rows of RGBA tuples) of an 8-bit RGB or RGBA PNG, stdlib only."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + " is not a PNG")
    pos, idat, head = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            head = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = head
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(path + ": only 8-bit RGB/RGBA, non-interlaced")
    bpp = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line) if bpp == 4 else bytes(
            v for i in range(width) for v in (*line[i * 3:i * 3 + 3], 255)))
        prev = line
    return width, height, rows


def pixel(png, x, y):
    return tuple(png[2][y][x * 4:x * 4 + 3])


def difference(a, b, tolerance=48):
    """(share of pixels whose channels differ by more than tolerance, mean channel difference)."""
    if a[:2] != b[:2]:
        return 1.0, 255.0
    bad, total = 0, 0
    for ra, rb in zip(a[2], b[2]):
        for i in range(0, len(ra), 4):
            d = max(abs(ra[i] - rb[i]), abs(ra[i + 1] - rb[i + 1]), abs(ra[i + 2] - rb[i + 2]))
            total += d
            bad += d > tolerance
    n = a[0] * a[1]
    return bad / n, total / n


class Check:
    def __init__(self):
        self.failed = 0

    def expect(self, ok, what):
        print(("ok   " if ok else "FAIL ") + what)
        self.failed += not ok


def run(cmd):
    p = subprocess.run(cmd, capture_output=True, text=True)
    return p.returncode, p.stdout, p.stderr


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--swfbuild", required=True)
    ap.add_argument("--movies", required=True, help="folder with menu.movie and cube.movie")
    ap.add_argument("--swfrender")
    ap.add_argument("--work")
    args = ap.parse_args()

    oracle = find_oracle()
    if not oracle:
        print("skipped: no ruffle-oracle")
        return SKIP
    if not have_chromium():
        print("skipped: ruffle-oracle has no Chromium here")
        return SKIP
    if not have_node():
        print("skipped: ruffle-oracle needs Node.js 20 or newer")
        return SKIP

    work = args.work or tempfile.mkdtemp(prefix="movies-")
    os.makedirs(work, exist_ok=True)
    check = Check()
    menu, probe, cube = (os.path.join(work, n) for n in ("menu.swf", "menu_probe.swf", "cube.swf"))
    for src, out, extra in (("menu.movie", menu, []), ("menu.movie", probe, ["--probe-buttons"]),
                            ("cube.movie", cube, [])):
        rc, _, err = run([args.swfbuild, *extra, os.path.join(args.movies, src), out])
        if rc != 0:
            print("FAIL swfbuild " + src + ": " + err.strip())
            return 1

    def oracle_run(movie, png, *more):
        rc, out, err = run([oracle, movie, "--out", png, "--trace", "-", *more])
        warnings = [l for l in err.splitlines() if "WARN" in l or "ERROR" in l]
        return rc, out.splitlines(), warnings

    # The menu: compass callback, needle turned east by compass("90").
    east, north = os.path.join(work, "menu_east.png"), os.path.join(work, "menu_north.png")
    rc, lines, warns = oracle_run(menu, east, "--wait-ms", "300", "--call", "compass", "90")
    check.expect(rc == 0 and not warns, "menu plays in the oracle without warnings " + repr(warns))
    check.expect(lines == ['[return] "90"'], "compass(\"90\") answers \"90\": " + repr(lines))
    rc, lines, _ = oracle_run(menu, north, "--wait-ms", "300")
    check.expect(rc == 0 and lines == [], "menu makes no call by itself: " + repr(lines))
    e, n = read_png(east), read_png(north)
    red = lambda p: p[0] > 180 and p[1] < 120 and p[2] < 120
    check.expect(red(pixel(e, 540, 570)) and not red(pixel(e, 512, 540)), "compass 90: needle points east")
    check.expect(red(pixel(n, 512, 540)) and not red(pixel(n, 540, 570)), "compass unset: needle points north")

    # The buttons and the slider, through the probe variant.
    rc, lines, warns = oracle_run(probe, os.path.join(work, "menu_probe.png"), "--wait-ms", "300")
    want = ['[call] menu("continue")', '[call] menu("exit")']
    check.expect(rc == 0 and lines[:2] == want, "Continue and Exit call menu(): " + repr(lines))
    slider = lines[2] if len(lines) > 2 else ""
    value = slider[len('[call] brightness("'):-2] if slider.startswith('[call] brightness("') else ""
    check.expect(value.isdigit() and 0 <= int(value) <= 200 and len(lines) == 3,
                 "the slider calls brightness(\"0..200\"): " + repr(lines[2:]))

    # The cube movie moves: two moments differ.
    early, late = os.path.join(work, "cube_early.png"), os.path.join(work, "cube_late.png")
    rc1, _, w1 = oracle_run(cube, early, "--wait-ms", "150")
    rc2, _, w2 = oracle_run(cube, late, "--wait-ms", "400")
    check.expect(rc1 == 0 and rc2 == 0 and not w1 + w2, "cube movie plays in the oracle without warnings")
    a, b = read_png(early), read_png(late)
    check.expect((a[0], a[1]) == (240, 190), "cube movie is 240 x 190")
    check.expect(difference(a, b, 8)[0] > 0.01, "cube movie moves")

    # Our player against the oracle.
    if args.swfrender:
        for movie, reference, frames, name in ((menu, north, 1, "menu"), (cube, early, 24, "cube")):
            out = os.path.join(work, "ours_" + name)
            os.makedirs(out, exist_ok=True)
            rc, _, err = run([args.swfrender, movie, "--frames", str(frames), "--out", out])
            if rc != 0:
                check.expect(False, "swfrender plays the " + name + " movie: " + err.strip())
                continue
            ref = read_png(reference)
            # The oracle's moment is not an exact frame: take our closest frame.
            best = min(difference(read_png(os.path.join(out, "frame-%04d.png" % i)), ref)
                       for i in range(1, frames + 1))
            check.expect(best[0] < 0.02 and best[1] < 6,
                         "our %s picture matches the oracle's (%.2f%% pixels off, mean %.1f)"
                         % (name, best[0] * 100, best[1]))
        if os.path.exists(os.path.join(work, "ours_cube", "frame-0002.png")):
            f1 = read_png(os.path.join(work, "ours_cube", "frame-0001.png"))
            f2 = read_png(os.path.join(work, "ours_cube", "frame-0002.png"))
            check.expect(difference(f1, f2, 8)[0] > 0.005, "our player moves the cube movie every frame")

    print("%d check(s) failed" % check.failed if check.failed else "all checks passed")
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if check.failed else 0


if __name__ == "__main__":
    sys.exit(main())
