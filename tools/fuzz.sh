#!/usr/bin/env bash
# Builds the whole tree with clang-14 and warnings as errors (libFuzzer
# coverage, ASan, UBSan), so CI compiles every library and test with clang
# too (the tests run in the GCC build), then runs each fuzz target for its
# share of a bounded time on a scratch copy of its seed corpus under
# fuzz/corpus/: the document reader, the simulated port file, the settings file.
# Fails on any crash, sanitizer report, timeout or memory blow-up; the input
# that caused it is left in the build folder (crash-*, timeout-*, oom-*).
#   VORN_FUZZ_SECONDS  time for all targets together (default 60)
#   VORN_FUZZ_BUILD_DIR  build folder (default build-fuzz)
#   VORN_JOBS  parallel build jobs (default: all processors)
# Extra arguments go to CMake (e.g. a compiler launcher).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${VORN_FUZZ_BUILD_DIR:-build-fuzz}
seconds=${VORN_FUZZ_SECONDS:-60}
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B "$dir" -G Ninja \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DVORN_FOLDERS= -DVORN_WERROR=ON -DVORN_FUZZ=ON -DVORN_BENCHMARKS=OFF "$@" >/dev/null
targets=(document port settings)
cmake --build "$dir" -j"${VORN_JOBS:-$(nproc)}"

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Leaks count here, whatever the test runs chose.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1
export LSAN_OPTIONS=suppressions=$PWD/fuzz/lsan.supp
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
share=$(( seconds / ${#targets[@]} ))
[ "$share" -ge 1 ] || share=1
for t in "${targets[@]}"; do
  mkdir -p "$scratch/$t"
  echo "fuzz_$t: ${share}s"
  "$dir/fuzz/fuzz_$t" -max_total_time="$share" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/fuzz/" "$scratch/$t" "fuzz/corpus/$t"
done
