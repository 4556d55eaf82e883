#!/usr/bin/env bash
# Installs what is missing, then builds and tests every configuration:
# x86-64 release, x86-64 with ASan+UBSan, 32-bit ARM under qemu-arm, ThreadSanitizer over the
# threaded tests, and the libFuzzer targets built with clang, each run briefly (DZ_FUZZ_SECONDS,
# default 60) over its seed corpus; a finding fails the run unless DZ_FUZZ_STRICT=0.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh || { echo "dependency install failed"; exit 1; }

jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))  # a shared machine: 8 cores at most
status=0
declare -A results

# CTEST_ARGS, when set, narrows the tests a configuration runs.
run_config() {
  local name=$1; shift
  local dir=build/$name
  echo "=== $name ==="
  if ! cmake -S . -B "$dir" -G Ninja -DDZ_BENCH=OFF "$@" >"$dir.configure.log" 2>&1; then
    cat "$dir.configure.log"; results[$name]="configure failed"; status=1; return
  fi
  if ! cmake --build "$dir" -j "$jobs" >"$dir.build.log" 2>&1; then
    tail -n 80 "$dir.build.log"; results[$name]="build failed"; status=1; return
  fi
  if ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600 ${CTEST_ARGS:-} >"$dir.test.log" 2>&1; then
    results[$name]="passed"
  else
    results[$name]="FAILED"; status=1
    grep -v -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed' "$dir.test.log" | tail -n 200
  fi
  grep -E 'tests passed|tests failed' "$dir.test.log" | sed "s/^/$name: /"
}

# The fuzz configuration has no ctest entries: its targets run for a bounded time instead.
run_fuzz() {
  local dir=build/fuzz
  echo "=== fuzz ==="
  if ! CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDZ_FUZZ=ON \
       -DDZ_TESTS=OFF -DDZ_BENCH=OFF >"$dir.configure.log" 2>&1; then
    cat "$dir.configure.log"; results[fuzz]="configure failed"; status=1; return
  fi
  if ! cmake --build "$dir" -j "$jobs" >"$dir.build.log" 2>&1; then
    tail -n 80 "$dir.build.log"; results[fuzz]="build failed"; status=1; return
  fi
  tests/fuzz/make_corpus.sh "$dir/corpus" >"$dir.corpus.log" 2>&1
  if BUILD=$PWD/$dir tests/fuzz/run.sh "${DZ_FUZZ_SECONDS:-60}" | tee "$dir.run.log"; then
    results[fuzz]="passed"
  elif [ "${DZ_FUZZ_STRICT:-1}" = 1 ]; then
    results[fuzz]="FAILED"; status=1
  else
    results[fuzz]="findings reported (DZ_FUZZ_STRICT=0)"
  fi
}

mkdir -p build
run_config release -DCMAKE_BUILD_TYPE=Release
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_config asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDZ_SANITIZE=ON
run_config arm -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
# The programs whose tests start threads; a report fails the test that caused it.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 CTEST_ARGS="-L threaded" \
  run_config tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDZ_TSAN=ON
run_fuzz

echo "=== summary ==="
for name in release asan arm tsan fuzz; do echo "$name: ${results[$name]:-not run}"; done
exit $status
