#!/usr/bin/env bash
# Runs a command with DISPLAY set to a private X server on a free display.
# Usage: with_xvfb.sh <command> [arguments...]
set -uo pipefail
command -v Xvfb >/dev/null || { echo "with_xvfb: Xvfb is missing (scripts/setup installs it)"; exit 1; }
WORK="$(mktemp -d)"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
cleanup() {
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
for _ in $(seq 1 75); do
    [ -s "$WORK/display" ] && break
    sleep 0.2
done
DISPLAY_NUM="$(tr -dc '0-9' <"$WORK/display")"
[ -n "$DISPLAY_NUM" ] || { echo "with_xvfb: Xvfb did not start"; cat "$WORK/xvfb.log"; exit 1; }
export DISPLAY=":$DISPLAY_NUM"
unset WAYLAND_DISPLAY
"$@"
