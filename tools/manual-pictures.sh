#!/usr/bin/env bash
# Refreshes the pictures of the manual (Manual/img) from the pictures the
# tests of a build left in its test-output folder:
#   tools/manual-pictures.sh [BUILD_DIR]      (default: build)
# Run the tests of that build first. Each line of the map names a picture of
# the manual and, after it, the pictures of test-output that show the same
# window, best first (app.ManualPictures leaves manual-<picture>, the window
# in use; the other tests' pictures show it empty); the first one present is
# copied. Pictures for which none is present are listed at the end and keep
# their old contents; the script then exits with 1.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
from=$build/test-output
to=Manual/img

map='
glowne.png      manual-glowne.png window-FrmMain.png
dokumenty.png   manual-dokumenty.png
serie.png       manual-serie.png window-FrmSerie.png
ustawienia.png  manual-ustawienia.png window-FrmGraphSettings.png graphset-page1.png
opcje.png       manual-opcje.png window-FrmOpcje.png
generator.png   manual-generator.png window-FrmGenerator.png
miernik.png     manual-miernik.png window-FrmMeter.png
stolik.png      manual-stolik.png window-FrmStolikKontrol.png turntable-window.png
parametry.png   manual-parametry.png window-FrmParametry.png
pomiar.png      manual-pomiar.png window-FrmPomiar.png
drukuj.png      manual-drukuj.png window-FrmPrint.png
podglad.png     manual-podglad.png window-FrmPodglad.png
oprogramie.png  manual-oprogramie.png window-FrmAbout.png
portmon.png     manual-portmon.png window-portmon-LPTForm.png portmon-window.png
'

if [ ! -d "$from" ]; then
  echo "$from: no such folder (build and run the tests first)" >&2
  exit 1
fi

missing=()
while read -r target sources; do
  [ -n "$target" ] || continue
  copied=
  for source in $sources; do
    if [ -f "$from/$source" ]; then
      cp "$from/$source" "$to/$target"
      echo "$to/$target <- $from/$source"
      copied=1
      break
    fi
  done
  [ -n "$copied" ] || missing+=("$target (looked for: $sources)")
done <<<"$map"

if [ ${#missing[@]} -gt 0 ]; then
  echo "Not found in $from, left as they were:" >&2
  printf '  %s\n' "${missing[@]}" >&2
  exit 1
fi
