#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# runs the whole test suite, then runs each fuzz target (clang, libFuzzer) for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQBL_SANITIZE=ON
cmake --build build-test -j "$jobs"
ctest --test-dir build-test --output-on-failure -j "$jobs"

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQBL_BUILD_FUZZ=ON -DQBL_SANITIZE=ON -DQBL_BUILD_BENCH=OFF
cmake --build build-fuzz -j "$jobs" --target fuzz_movie fuzz_actions fuzz_library fuzz_abc
ctest --test-dir build-fuzz --output-on-failure -R '^fuzz_'
