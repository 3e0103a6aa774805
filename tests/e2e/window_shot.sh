#!/usr/bin/env bash
# Starts the built Dorvo under a private X server, waits for its window, checks that a second
# launch hands over to the running one, and takes a screenshot that must not be blank.
# Usage: window_shot.sh <path to Dorvo> <output folder>
set -euo pipefail

DORVO="$1"
OUT="$2"
mkdir -p "$OUT"
SHOT="$OUT/window.png"
rm -f "$SHOT"

for tool in Xvfb xwininfo import identify; do
    command -v "$tool" >/dev/null || { echo "e2e: $tool is missing (scripts/setup installs it)"; exit 1; }
done

WORK="$(mktemp -d)"
XVFB_PID=""
DORVO_PID=""
cleanup() {
    [ -n "$DORVO_PID" ] && kill "$DORVO_PID" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

# Nothing of the user's: own home, settings and runtime folder (which also holds the instance socket).
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share" \
    XDG_CACHE_HOME="$WORK/home/.cache" XDG_RUNTIME_DIR="$WORK/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
unset KEVA_WINDOW KEVA_TAB
# No session bus (so no real keyring is touched) and a service origin that answers nowhere off this machine.
unset DBUS_SESSION_BUS_ADDRESS
export DORVO_ORIGIN="https://127.0.0.1:9"

# Xvfb picks a free display itself and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
for _ in $(seq 1 75); do
    [ -s "$WORK/display" ] && break
    sleep 0.2
done
DISPLAY_NUM="$(tr -dc '0-9' <"$WORK/display")"
[ -n "$DISPLAY_NUM" ] || { echo "e2e: Xvfb did not start"; cat "$WORK/xvfb.log"; exit 1; }
export DISPLAY=":$DISPLAY_NUM"

"$DORVO" >"$WORK/dorvo.log" 2>&1 &
DORVO_PID=$!

# The main window is the one with the class "Dorvo" that is mapped; Qt also makes a 1x1 helper of that name.
find_window() {
    local id
    for id in $(xwininfo -root -tree 2>/dev/null | awk '/"Dorvo": \("[^"]*" "Dorvo"\)/ { print $1 }'); do
        if xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then
            echo "$id"
            return
        fi
    done
}
WIN=""
for _ in $(seq 1 150); do
    WIN="$(find_window)"
    [ -n "$WIN" ] && break
    kill -0 "$DORVO_PID" 2>/dev/null || { echo "e2e: Dorvo exited early"; cat "$WORK/dorvo.log"; exit 1; }
    sleep 0.2
done
[ -n "$WIN" ] || { echo "e2e: no Dorvo window appeared"; cat "$WORK/dorvo.log"; exit 1; }
echo "e2e: window $WIN"
xwininfo -id "$WIN" | grep -E 'Width|Height|Map State'

# A second launch hands over to the running one and ends by itself.
if ! timeout 20 "$DORVO" >"$WORK/second.log" 2>&1; then
    echo "e2e: the second launch did not end cleanly"; cat "$WORK/second.log"; exit 1
fi
kill -0 "$DORVO_PID" 2>/dev/null || { echo "e2e: the first Dorvo is gone"; exit 1; }
[ "$(find_window)" = "$WIN" ] || { echo "e2e: the window went away"; exit 1; }

# Give the first frame time to be painted, then take the window's picture.
for _ in $(seq 1 50); do
    import -window "$WIN" "$SHOT" 2>/dev/null || true
    COLOURS="$(identify -format '%k' "$SHOT" 2>/dev/null || echo 0)"
    [ "${COLOURS:-0}" -gt 1 ] && break
    sleep 0.2
done
echo "e2e: screenshot $SHOT has ${COLOURS:-0} colours"
[ "${COLOURS:-0}" -gt 1 ] || { echo "e2e: the window is blank"; cat "$WORK/dorvo.log"; exit 1; }
