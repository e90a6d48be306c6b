#!/usr/bin/env python3
"""Plays every ActionScript 3 conformance case of a corpus folder and compares its trace log.

The cases are laid out as the AVM1 ones (test.swf, test.toml, output.txt); the reading of
test.toml and the comparison come from the AVM1 runner. Prints one line per unexpected result,
the totals by category and "N passed, M failed"; exits non-zero when a case fails that is not in
the known-failures file, or a listed case passes.
"""
import argparse
import concurrent.futures
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "avm1", "tests", "corpus"))
from run_avm1_corpus import load_known, play, read_toml_subset, report, same_trace  # noqa: E402


def categories(corpus):
    """Category of each case from the folder's own index.tsv (name, category, ...)."""
    cats = {}
    index = os.path.join(corpus, "index.tsv")
    if os.path.exists(index):
        with open(index, encoding="utf-8") as f:
            for line in f:
                cols = line.rstrip("\n").split("\t")
                if len(cols) > 1:
                    cats[cols[0].split("/", 1)[-1]] = cols[1]
    return cats


def run_case(player, case):
    info = read_toml_subset(os.path.join(case, "test.toml"))
    cmd = [player, os.path.join(case, "test.swf"), "--frames", str(info["frames"]), "--trace"]
    actual, crashed, expected = play(cmd, case)
    return (not crashed and same_trace(actual, expected, info["approx"])), crashed, expected, actual


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--player", required=True, help="program run as PLAYER MOVIE --frames N --trace")
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--known-failures")
    ap.add_argument("--only", help="run one case and show its diff")
    ap.add_argument("--jobs", type=int, default=4)
    args = ap.parse_args()

    known = load_known(args.known_failures)
    cats = categories(args.corpus)
    names = sorted(n for n in os.listdir(args.corpus) if os.path.exists(os.path.join(args.corpus, n, "test.swf")))
    if args.only:
        names = [args.only]
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = list(pool.map(lambda n: run_case(args.player, os.path.join(args.corpus, n)), names))
    return report([(n, *r) for n, r in zip(names, results)], known, cats, bool(args.only))


if __name__ == "__main__":
    sys.exit(main())
