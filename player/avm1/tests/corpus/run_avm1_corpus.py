#!/usr/bin/env python3
"""Plays every AVM1 conformance case through swfrender and compares its trace log.

Each case folder holds test.swf, test.toml (num_frames or num_ticks, optional [approximations]),
output.txt (the expected trace) and optionally input.json. Prints one line per unexpected
result, the totals by category and "N passed, M failed". Exits non-zero when a case fails that is
not listed in the known-failures file, or a listed case passes (so the list is kept true).
"""
import argparse
import difflib
import math
import os
import re
import subprocess
import sys
import tomllib

# Cases driven by host code rather than a test.toml: their frame count. They run with swfrender's
# test host, which answers and calls the movie through ExternalInterface.
HOSTED = {"external_interface": 2}


def fold_inline_tables(text):
    """TOML 1.1 lets an inline table span lines (with a trailing comma); fold each onto one line so the
    TOML 1.0 reader takes it."""
    out, depth, quote = [], 0, None
    for i, ch in enumerate(text):
        if quote:
            if ch == quote and text[i - 1] != "\\":
                quote = None
        elif ch in "\"'":
            quote = ch
        elif ch == "{":
            depth += 1
        elif ch == "}":
            depth -= 1
            while depth >= 0 and out and out[-1] in " ,\n":
                out.pop()
        elif ch == "\n" and depth > 0:
            while out and out[-1] == " ":
                out.pop()
            if out and out[-1] not in "{,":
                out.append(",")
            out.append(" ")
            continue
        out.append(ch)
    return "".join(out)


def read_toml_subset(path):
    """num_frames/num_ticks, the viewport size and the [approximations] table; the rest is not needed here."""
    info = {"frames": 1, "approx": None, "size": None}
    if not os.path.exists(path):
        return info
    with open(path, encoding="utf-8") as f:
        text = f.read()
    try:
        doc = tomllib.loads(text)
    except tomllib.TOMLDecodeError:
        doc = tomllib.loads(fold_inline_tables(text))
    info["frames"] = int(doc.get("num_frames", doc.get("num_ticks", 1)))
    view = doc.get("player_options", {}).get("viewport_dimensions")
    if isinstance(view, dict) and "width" in view and "height" in view:
        info["size"] = f"{view['width']}x{view['height']}"
    approx = doc.get("approximations")
    if isinstance(approx, dict):
        info["approx"] = {"epsilon": approx.get("epsilon"), "max_relative": approx.get("max_relative"),
                          "bare": approx.get("bare_numbers", False) is True,
                          "patterns": list(approx.get("number_patterns", []))}
    return info


def close(a, b, approx):
    if math.isnan(a) and math.isnan(b):
        return True
    if a == b:
        return True
    if approx["epsilon"] is not None and abs(a - b) <= approx["epsilon"]:
        return True
    if approx["max_relative"] is not None and abs(a - b) <= approx["max_relative"] * max(abs(a), abs(b)):
        return True
    return False


def parse_number(s):
    try:
        return float(s)
    except ValueError:
        return None


def same_trace(actual, expected, approx):
    if approx is None:
        return actual == expected
    al, el = actual.split("\n"), expected.split("\n")
    if len(al) != len(el):
        return False
    for a, e in zip(al, el):
        if a == e:
            continue
        if approx["bare"]:
            x, y = parse_number(a), parse_number(e)
            if x is not None and y is not None and close(x, y, approx):
                continue
        matched = False
        for pat in approx["patterns"]:
            ma, me = re.fullmatch(pat, a), re.fullmatch(pat, e)
            if ma and me and len(ma.groups()) == len(me.groups()):
                nums = [(parse_number(x), parse_number(y)) for x, y in zip(ma.groups(), me.groups())]
                if all(x is not None and y is not None and close(x, y, approx) for x, y in nums):
                    matched = True
                    break
        if not matched:
            return False
    return True


def load_known(path):
    known = {}
    if path and os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.strip()
                if not line or line.startswith("#"):
                    continue
                name, _, reason = line.partition(" ")
                known[name] = reason.strip()
    return known


def categories(corpus):
    index = os.path.join(os.path.dirname(corpus.rstrip("/")), "index.tsv")
    cats = {}
    if os.path.exists(index):
        with open(index, encoding="utf-8") as f:
            for line in f:
                cols = line.rstrip("\n").split("\t")
                if len(cols) > 1 and cols[0].startswith("ruffle-avm1/"):
                    cats[cols[0].split("/", 1)[1]] = cols[1]
    return cats


def play(cmd, case):
    """Runs one case's command; gives its trace, whether it crashed or hung, and the expected trace."""
    try:
        run = subprocess.run(cmd, capture_output=True, timeout=60)
        actual = run.stdout.decode("utf-8", "replace").replace("\0", "").replace("\r\n", "\n")
        crashed = run.returncode < 0
    except subprocess.TimeoutExpired:
        actual, crashed = "", True
    with open(os.path.join(case, "output.txt"), encoding="utf-8", errors="replace") as f:
        expected = f.read().replace("\r\n", "\n")
    return actual, crashed, expected


def report(results, known, cats, show_diff):
    """Prints the unexpected results, the totals by category and overall; the exit status to give."""
    passed, failed, unexpected, by_cat = 0, 0, [], {}
    for name, ok, crashed, expected, actual in results:
        c = by_cat.setdefault(cats.get(name, "other"), [0, 0])
        if ok:
            passed += 1
            c[0] += 1
            if name in known:
                unexpected.append(f"PASSES (remove from known failures): {name}")
        else:
            failed += 1
            c[1] += 1
            if name not in known:
                unexpected.append(f"FAIL: {name} ({'crashed or hung' if crashed else 'trace differs'})")
            if show_diff:
                sys.stdout.writelines(difflib.unified_diff(expected.splitlines(True), actual.splitlines(True),
                                                           "expected", "actual"))
    for line in unexpected:
        print(line)
    for cat in sorted(by_cat):
        p, f = by_cat[cat]
        print(f"  {cat}: {p}/{p + f}")
    print(f"{passed} passed, {failed} failed")
    return 1 if unexpected else 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--swfrender", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--known-failures")
    ap.add_argument("--only", help="run one case and show its diff")
    args = ap.parse_args()

    known = load_known(args.known_failures)
    cats = categories(args.corpus)
    names = sorted(n for n in os.listdir(args.corpus) if os.path.exists(os.path.join(args.corpus, n, "test.swf")))
    if args.only:
        names = [args.only]
    results = []
    for name in names:
        case = os.path.join(args.corpus, name)
        info = read_toml_subset(os.path.join(case, "test.toml"))
        if name in HOSTED:
            info["frames"] = HOSTED[name]
        cmd = [args.swfrender, os.path.join(case, "test.swf"), "--frames", str(info["frames"]), "--trace"]
        if name in HOSTED:
            cmd.append("--test-host")
        if info["size"]:
            cmd += ["--size", info["size"]]
        if os.path.exists(os.path.join(case, "input.json")):
            cmd += ["--input", os.path.join(case, "input.json")]
        actual, crashed, expected = play(cmd, case)
        ok = not crashed and same_trace(actual, expected, info["approx"])
        results.append((name, ok, crashed, expected, actual))
    return report(results, known, cats, bool(args.only))


if __name__ == "__main__":
    sys.exit(main())
