#!/usr/bin/env bash
# Runs a test program on a desktop of its own: an X server (Xvfb) on a free
# display, the openbox window manager on it, the program on Qt's xcb
# platform. Without Xvfb or openbox the program runs as it is, and its
# desktop tests skip.
set -u
if ! command -v Xvfb >/dev/null || ! command -v openbox >/dev/null; then
    exec "$@"
fi
dir=$(mktemp -d)
xvfb=
wm=
cleanup() {
    [ -n "$wm" ] && kill "$wm" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
# Xvfb picks a free display itself and writes its number when it is ready.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
for ((i = 0; i < 200; i++)); do
    [ -s "$dir/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.05
done
if [ ! -s "$dir/display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$(head -n 1 "$dir/display")"
openbox --sm-disable >"$dir/openbox.log" 2>&1 &
wm=$!
# The window manager has taken the screen once it names itself on the root.
for ((i = 0; i < 200; i++)); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
done
QT_QPA_PLATFORM=xcb VORN_TEST_WINDOW_MANAGER=openbox "$@"
