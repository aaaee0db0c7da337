#!/usr/bin/env bash
# Installs what is missing, builds and starts Vorn.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
tools/build.sh build
if [ -x build/app/vorn ]; then
  exec build/app/vorn "$@"
fi
echo "Built everything under build/; the main program is not part of the build yet."
