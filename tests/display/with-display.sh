#!/bin/sh
# Runs a command on a private X display, as the real-display tests need it:
#   tests/display/with-display.sh [--wm openbox|fluxbox|none] [--size WxH] CMD [ARG...]
# It starts Xvfb on a free display number, a window manager (openbox unless
# told otherwise), and a private D-Bus session bus on which the accessibility
# bus (at-spi2-core) comes up on demand; Qt's bridge is switched on for every
# application started from CMD. Everything is stopped again when CMD ends,
# also when it fails or the script is interrupted; CMD's exit code is kept.
# Works as root without any display, as in CI.
set -eu

wm=openbox
size=1280x1024
while [ $# -gt 0 ]; do
  case "$1" in
    --wm) wm=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--wm openbox|fluxbox|none] [--size WxH] CMD [ARG...]" >&2; exit 2; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/lexidrift-display.XXXXXX")
xvfb_pid=""
wm_pid=""
bus_pid=""
cleanup() {
  for pid in $wm_pid $bus_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in $wm_pid $bus_pid $xvfb_pid; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# Wait for a file to get content, at most about 30 s: a slow, loaded machine
# may take a while to start a server.
wait_for_content() {
  i=0
  while [ ! -s "$1" ]; do
    i=$((i + 1))
    [ $i -le 300 ] || { echo "with-display: $2 did not start" >&2; exit 1; }
    sleep 0.1
  done
}

# -displayfd: the server picks a free display number and writes it here.
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$tmp/display" \
  >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
wait_for_content "$tmp/display" Xvfb
DISPLAY=:$(head -n 1 "$tmp/display")
export DISPLAY

mkdir -m 700 "$tmp/runtime"
export XDG_RUNTIME_DIR="$tmp/runtime"
export HOME="${HOME:-$tmp}"

# A private session bus; the accessibility bus launcher is activated on it
# by the first client that asks for it.
dbus-daemon --session --nofork --nopidfile --print-address=4 \
  4>"$tmp/bus" </dev/null >"$tmp/bus.log" 2>&1 &
bus_pid=$!
wait_for_content "$tmp/bus" dbus-daemon
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$tmp/bus")
export DBUS_SESSION_BUS_ADDRESS

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export QT_ACCESSIBILITY=1
export NO_AT_BRIDGE=0
export QT_QPA_PLATFORM=xcb
export LEXIDRIFT_DISPLAY_WM="$wm"

# Fluxbox reads and writes its settings under HOME and sets a background
# image at start; here it gets a clean configuration of its own in the
# temporary folder: no background setter, no menus or keys of the user's.
fluxbox_config() {
  mkdir -p "$tmp/fluxbox"
  : >"$tmp/fluxbox/keys"
  : >"$tmp/fluxbox/apps"
  printf 'background: none\n' >"$tmp/fluxbox/overlay"
  cat >"$tmp/fluxbox/init" <<EOF
session.screen0.rootCommand:
session.screen0.toolbar.visible: false
session.screen0.slit.autoHide: true
session.styleOverlay: $tmp/fluxbox/overlay
session.keyFile: $tmp/fluxbox/keys
session.appsFile: $tmp/fluxbox/apps
session.menuFile: $tmp/fluxbox/menu
session.screen0.windowMenu: $tmp/fluxbox/windowmenu
session.screen0.focusModel: ClickFocus
session.screen0.focusNewWindows: true
session.configVersion: 13
EOF
}

case "$wm" in
  none) ;;
  openbox | fluxbox)
    if [ "$wm" = fluxbox ]; then
      fluxbox_config
      fluxbox -rc "$tmp/fluxbox/init" >"$tmp/wm.log" 2>&1 &
    else
      openbox >"$tmp/wm.log" 2>&1 &
    fi
    wm_pid=$!
    # The window manager is up once it has claimed the screen.
    i=0
    until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
      i=$((i + 1))
      [ $i -le 300 ] || { echo "with-display: $wm did not start" >&2; cat "$tmp/wm.log" >&2; exit 1; }
      kill -0 "$wm_pid" 2>/dev/null || { echo "with-display: $wm ended" >&2; cat "$tmp/wm.log" >&2; exit 1; }
      sleep 0.1
    done
    ;;
  *) echo "with-display: unknown window manager '$wm'" >&2; exit 2 ;;
esac

status=0
"$@" || status=$?
exit $status
