#!/usr/bin/env python3
"""Plays a movie with PLAYER MOVIE --frames 1 --trace and compares the log with the expected file."""
import subprocess
import sys

player, movie, expected = sys.argv[1:4]
actual = subprocess.run([player, movie, "--frames", "1", "--trace"], capture_output=True, timeout=60).stdout.decode()
want = open(expected, encoding="utf-8").read()
if actual != want:
    import difflib
    sys.stdout.writelines(difflib.unified_diff(want.splitlines(True), actual.splitlines(True), "expected", "actual"))
    sys.exit(1)
