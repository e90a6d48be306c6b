#!/usr/bin/env python3
"""Visual conformance: renders each case of a corpus folder with swfrender and compares the frames
with the expected screenshots at the case's tolerance.

A case is a folder with test.swf, test.toml and <name>.expected.png per [image_comparisons.<name>].
Known failures are listed in a file, one per line: "<case> <reason>". A listed case that passes
fails the run, so the list is kept true.

Exit status: 0 when every case passes or fails as listed, 1 otherwise.
"""

import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib


# --- PNG --------------------------------------------------------------------------------------

def read_png(path):
    """Returns (width, height, rgba bytes). Non-interlaced grey+alpha, RGB and RGBA at 8 bits, grey and
    palette images at 1, 2, 4 or 8 bits."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, palette, trns = 8, [], None, None
    width = height = depth = ctype = interlace = None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = body
        elif kind == b"tRNS":
            trns = body
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    packed = ctype in (0, 3) and depth in (1, 2, 4)
    if interlace != 0 or not (depth == 8 or packed):
        raise ValueError("unsupported PNG (colour type %s, depth %s, interlace %s)" % (ctype, depth, interlace))
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
    raw = zlib.decompress(b"".join(idat))
    stride = (width * depth + 7) // 8 if packed else width * channels
    channels = 1 if packed else channels  # the filters' byte distance
    rows, prev, i = [], bytearray(stride), 0
    for _ in range(height):
        ftype = raw[i]
        line = bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = prev[x]
            c = prev[x - channels] if x >= channels else 0
            if ftype == 1:
                line[x] = (line[x] + a) & 0xff
            elif ftype == 2:
                line[x] = (line[x] + b) & 0xff
            elif ftype == 3:
                line[x] = (line[x] + ((a + b) >> 1)) & 0xff
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[x] = (line[x] + pred) & 0xff
        if packed:
            per = 8 // depth
            mask = (1 << depth) - 1
            scale = 255 // mask if ctype == 0 else 1  # grey levels spread over 0..255
            rows.append(bytes(((line[x // per] >> (8 - depth * (x % per + 1))) & mask) * scale
                              for x in range(width)))
        else:
            rows.append(bytes(line))
        prev = line
    pixels = bytearray()
    for line in rows:
        if ctype == 6:
            pixels += line
        elif ctype == 2:
            for x in range(width):
                pixels += line[3 * x:3 * x + 3] + b"\xff"
        elif ctype == 0:
            for v in line:
                pixels += bytes((v, v, v, 255))
        elif ctype == 4:
            for x in range(width):
                v, a = line[2 * x], line[2 * x + 1]
                pixels += bytes((v, v, v, a))
        else:
            for v in line:
                alpha = trns[v] if trns and v < len(trns) else 255
                pixels += palette[3 * v:3 * v + 3] + bytes((alpha,))
    return width, height, bytes(pixels)


def count_outliers(expected, actual, tolerance):
    return sum(1 for e, a in zip(expected, actual) if abs(e - a) > tolerance)


# --- test.toml --------------------------------------------------------------------------------

def parse_case_toml(text):
    """The few keys a visual case uses: frame count, image comparisons, quality, viewport."""
    case = {"frames": 1, "images": {}, "quality": "high", "viewport": None}
    section = None
    for raw in text.splitlines():
        line = raw.split("#", 1)[0].strip() if not raw.strip().startswith("[[") else raw.strip()
        if not line:
            continue
        if line.startswith("[["):
            # [[image_comparisons.<name>.checks]]: one more (tolerance, max_outliers) pair that the
            # image must meet; any other array of tables is not ours.
            im = re.match(r'^\[\[image_comparisons\.(?:"([^"]+)"|([^.\s]+))\.checks\]\]$', line)
            section = "ignored"
            if im:
                check = {}
                case["images"].setdefault(im.group(1) or im.group(2), {}).setdefault("checks", []).append(check)
                section = ("check", check)
            continue
        m = re.match(r"^\[(.+)\]$", line)
        if m:
            section = m.group(1).strip()
            im = re.match(r'^image_comparisons\.(?:"([^"]+)"|(\S+))$', section)
            if im:
                section = ("image", im.group(1) or im.group(2))
                case["images"].setdefault(section[1], {})
            continue
        key, _, value = line.partition("=")
        key, value = key.strip(), value.strip()
        if section is None:
            if key in ("num_frames", "num_ticks"):
                case["frames"] = int(value)
            im = re.match(r'^image_comparisons\.(?:"([^"]+)"|(\w+))\.(\w+)$', key)
            if im:
                case["images"].setdefault(im.group(1) or im.group(2), {})[im.group(3)] = value.strip('"')
        elif isinstance(section, tuple) and section[0] == "check":
            section[1][key] = value.strip('"')
        elif isinstance(section, tuple):
            case["images"][section[1]][key] = value.strip('"')
        elif section == "player_options":
            q = re.search(r'quality\s*=\s*"(\w+)"', value)
            if key == "with_renderer" and q:
                case["quality"] = q.group(1)
            if key == "viewport_dimensions":
                w = re.search(r"width\s*=\s*(\d+)", value)
                h = re.search(r"height\s*=\s*(\d+)", value)
                if w and h:
                    case["viewport"] = (int(w.group(1)), int(h.group(1)))
    return case


def read_known_failures(path):
    known = {}
    if path and os.path.exists(path):
        with open(path) as f:
            for line in f:
                line = line.strip()
                if line and not line.startswith("#"):
                    name, _, reason = line.partition(" ")
                    known[name] = reason.strip()
    return known


# --- running ----------------------------------------------------------------------------------

def run_case(swfrender, folder, workdir):
    """Returns None when the case passes, else a one-line reason."""
    with open(os.path.join(folder, "test.toml")) as f:
        case = parse_case_toml(f.read())
    if not case["images"]:
        return "no image comparison in test.toml"
    triggers = {}
    for name, opts in case["images"].items():
        trigger = opts.get("trigger", "last_frame")
        if trigger == "last_frame":
            triggers[name] = case["frames"]
        elif trigger.isdigit():
            triggers[name] = int(trigger)
        else:
            return "image %s: trigger %s is not supported by the runner" % (name, trigger)
    frames = max(triggers.values())
    first = os.path.join(folder, "%s.expected.png" % next(iter(case["images"])))
    width, height, _ = read_png(first)
    out = os.path.join(workdir, os.path.basename(folder))
    os.makedirs(out, exist_ok=True)
    cmd = [swfrender, os.path.join(folder, "test.swf"), "--frames", str(frames), "--out", out,
           "--size", "%dx%d" % (width, height), "--quality", case["quality"]]
    if os.path.exists(os.path.join(folder, "input.json")):
        cmd += ["--input", os.path.join(folder, "input.json")]
    try:
        proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    except subprocess.TimeoutExpired:
        return "swfrender timed out"
    if proc.returncode != 0:
        msg = proc.stderr.decode(errors="replace").strip().splitlines()
        return "swfrender exit %d: %s" % (proc.returncode, msg[-1] if msg else "")
    problems = []
    for name, frame in sorted(triggers.items()):
        opts = case["images"][name]
        checks = opts.get("checks") or [opts]
        ew, eh, expected = read_png(os.path.join(folder, "%s.expected.png" % name))
        actual_path = os.path.join(out, "frame-%04d.png" % frame)
        if not os.path.exists(actual_path):
            problems.append("%s: frame %d not written" % (name, frame))
            continue
        aw, ah, actual = read_png(actual_path)
        if (aw, ah) != (ew, eh):
            problems.append("%s: size %dx%d, expected %dx%d" % (name, aw, ah, ew, eh))
            continue
        for check in checks:
            tolerance = int(check.get("tolerance", 0))
            max_outliers = int(check.get("max_outliers", 0))
            outliers = count_outliers(expected, actual, tolerance)
            if outliers > max_outliers:
                problems.append("%s: %d channel values off by more than %d (allowed %d)"
                                % (name, outliers, tolerance, max_outliers))
    return "; ".join(problems) if problems else None


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--swfrender", required=True, help="the swfrender program")
    ap.add_argument("--corpus", required=True, help="folder of case folders")
    ap.add_argument("--known-failures", help="file of '<case> <reason>' lines")
    ap.add_argument("--work", help="where frames are written (default: a temporary folder)")
    ap.add_argument("cases", nargs="*", help="only these case names")
    args = ap.parse_args()

    known = read_known_failures(args.known_failures)
    names = sorted(d for d in os.listdir(args.corpus)
                   if os.path.exists(os.path.join(args.corpus, d, "test.toml")))
    if args.cases:
        names = [n for n in names if n in args.cases]
    work = args.work or tempfile.mkdtemp(prefix="visual-")
    passed, failed, bad = 0, 0, 0
    for name in names:
        try:
            reason = run_case(args.swfrender, os.path.join(args.corpus, name), work)
        except (OSError, ValueError, KeyError) as e:
            reason = "runner error: %s" % e
        if reason is None:
            passed += 1
            if name in known:
                bad += 1
                print("UNEXPECTED PASS %s (listed as known failure: %s)" % (name, known[name]))
        else:
            failed += 1
            if name in known:
                print("known failure %s: %s" % (name, reason))
            else:
                bad += 1
                print("FAIL %s: %s" % (name, reason))
    for name in sorted(set(known) - set(names)):
        if not args.cases:
            bad += 1
            print("STALE known failure %s: no such case" % name)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
