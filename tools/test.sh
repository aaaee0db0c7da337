#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
# Tests run off-screen and with HOME and the XDG folders in a scratch folder,
# so they touch nothing of the user's.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
dir=${VORN_BUILD_DIR:-build}
tools/build.sh "$dir" "$@"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/run" "$scratch/config" "$scratch/data"
chmod 700 "$scratch/run"
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" \
       XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
       QT_QPA_PLATFORM=offscreen
ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$(nproc)" ${VORN_CTEST_ARGS:-}
