#!/bin/sh
# Builds the movie fuzz target with clang, AddressSanitizer and UndefinedBehaviorSanitizer and
# runs it for a bounded time through CTest. A crash or sanitizer report fails the run and leaves
# the input under <build>/player/render/fuzz/artifacts/.
#   usage: run_fuzz.sh [SECONDS] [BUILD_DIR]
set -eu
src=$(cd "$(dirname "$0")/../../.." && pwd)
seconds=${1:-60}
build=${2:-$src/build-fuzz}
cmake -S "$src" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQBL_BUILD_FUZZ=ON -DQBL_SANITIZE=ON -DQBL_BUILD_BENCH=OFF -DQBL_FUZZ_SECONDS="$seconds"
cmake --build "$build" -j8 --target fuzz_movie
cd "$build" && ctest -R '^fuzz_movie$' --output-on-failure
