#!/usr/bin/env bash
# Installs what is missing, builds and starts Vorn. On a machine with neither
# a parallel port nor a sound card it starts Vorn on the simulated bench;
# VORN_PORT and VORN_AUDIO set by the caller are left as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
tools/build.sh build

has_parport() { compgen -G '/dev/parport*' >/dev/null; }
has_soundcard() { [ -r /proc/asound/cards ] && ! grep -q 'no soundcards' /proc/asound/cards && [ -s /proc/asound/cards ]; }

if [ -z "${VORN_PORT+x}" ] && [ -z "${VORN_AUDIO+x}" ] && ! has_parport && ! has_soundcard; then
  export VORN_PORT=simulated VORN_AUDIO=simulated
  echo "No parallel port and no sound card here: starting Vorn on the simulated bench (turntable, microphone and loudspeaker)."
fi
exec build/app/vorn "$@"
