#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the project and starts the example viewer in its working
# directory (which holds ./content and the two movies).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)"
cd build/example/run
exec ../../bin/Quorbel_Example
