#!/usr/bin/env bash
# Fails when a tracked C or C++ file differs from the house format (.clang-format).
# Run `git ls-files '*.c' '*.cpp' '*.h' | xargs clang-format -i` to apply it.
set -euo pipefail
cd "$(dirname "$0")/.."

git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
echo "format: every C and C++ file follows .clang-format"
