#!/usr/bin/env bash
# Fails when a tracked C or C++ file differs from the house format (.clang-format) or has a warning of the
# house checks (.clang-tidy). Run `git ls-files '*.c' '*.cpp' '*.h' | xargs clang-format -i` to apply the
# format; `run-clang-tidy -p build-test -fix` applies the fixes tidy knows.
set -euo pipefail
cd "$(dirname "$0")/.."

git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
echo "format: every C and C++ file follows .clang-format"

# Tidy reads the compile database of the test build (scripts/test.sh) when there is one, else of a tree
# of its own; configuring is enough (no header of the tree is generated) and brings the file list up to date.
db=build-test
[ -f "$db/CMakeCache.txt" ] || db=build-tidy
cmake -S . -B "$db" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
run-clang-tidy -p "$db" -j "$(nproc)" -quiet "^$PWD/(bench|example|library|platform|player|tools)/" \
    >"$db/tidy.log" 2>&1 || {
    sed 's/\x1b\[[0-9;]*m//g' "$db/tidy.log" | grep -E '(warning|error): ' | sort -u
    echo "tidy: the warnings above break .clang-tidy (whole log: $db/tidy.log)"
    exit 1
}
echo "tidy: every C++ file passes .clang-tidy"
