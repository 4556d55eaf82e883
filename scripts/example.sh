#!/usr/bin/env bash
# Builds the library (release) and runs the example program when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release
if [ -x build/release/examples/dorva_example ]; then
  build/release/examples/dorva_example "$@"
else
  echo "built build/release/libdorvaagifencoderKV.so"
fi
