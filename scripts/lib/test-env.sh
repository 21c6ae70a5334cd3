# Sourced inside a fresh network namespace (unshare -n): brings loopback up and starts what the
# tests need: an Xvfb display and two PulseAudio daemons, each with a null sink "cast_sink" as its
# default sink (see below). Exports DISPLAY, XDG_RUNTIME_DIR, PULSE_SERVER, QN_SOUND_CARD and
# QN_TEST_TMP. Everything stops on exit. Nothing started here listens beyond the namespace's own
# interfaces.

ip link set lo up

QN_TEST_TMP=$(mktemp -d /tmp/qn-test.XXXXXX)
export QN_TEST_TMP
export XDG_RUNTIME_DIR="$QN_TEST_TMP/xdg"
mkdir -p -m 700 "$XDG_RUNTIME_DIR" "$QN_TEST_TMP/home"

qn_env_pids=()
qn_env_stop() {
  for p in "${qn_env_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$QN_TEST_TMP"
}
trap qn_env_stop EXIT

# A free display number. The X socket folder and lock files are shared with the host and with any
# other suite running beside this one (in another namespace), so a number seen free here can be
# taken by the time the server starts: the server is ours once its lock file names its process,
# and when another server won the number, the next one is tried.
disp=90
xvfb_pid=
while [ "$disp" -lt 190 ]; do
  if [ -e "/tmp/.X11-unix/X$disp" ] || [ -e "/tmp/.X$disp-lock" ]; then disp=$((disp + 1)); continue; fi
  Xvfb ":$disp" -screen 0 1920x1080x24 -noreset -nolisten tcp >"$QN_TEST_TMP/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 200); do
    kill -0 "$xvfb_pid" 2>/dev/null || break
    if [ -e "/tmp/.X11-unix/X$disp" ] && [ "$(tr -dc 0-9 <"/tmp/.X$disp-lock" 2>/dev/null)" = "$xvfb_pid" ]; then
      break 2
    fi
    sleep 0.05
  done
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
  disp=$((disp + 1))
done
[ -n "$xvfb_pid" ] || { cat "$QN_TEST_TMP/xvfb.log" >&2; echo "test-env: Xvfb did not start" >&2; exit 1; }
qn_env_pids+=("$xvfb_pid")
export DISPLAY=":$disp"

# The sound card (QN_SOUND_CARD) is where the sound tests play and listen: they hold ctest's
# resource lock "pulse-default-sink", so one runs at a time, and reach the card through
# tests/with-sound-card.sh. Every other process gets the spare (PULSE_SERVER, also the runtime
# folder's default socket): what a test plays there without the lock (the program playing a
# receiver's sound, a media tile) never reaches a sink that a test listens to.
qn_env_pulse() { # <runtime folder>: a daemon on <runtime folder>/pulse/native
  mkdir -p -m 700 "$1"
  XDG_RUNTIME_DIR="$1" HOME="$QN_TEST_TMP/home" DBUS_SESSION_BUS_ADDRESS="unix:path=$QN_TEST_TMP/no-bus" \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --log-target="file:$1/pa.log" \
    -L "module-native-protocol-unix auth-anonymous=1" \
    -L "module-null-sink sink_name=cast_sink rate=48000 channels=2" -L module-always-sink &
  qn_env_pids+=($!)
  local server="unix:$1/pulse/native"
  for _ in $(seq 100); do pactl -s "$server" info >/dev/null 2>&1 && break; sleep 0.05; done
  pactl -s "$server" info >/dev/null 2>&1 || { cat "$1/pa.log" >&2; echo "test-env: PulseAudio did not start" >&2; exit 1; }
  pactl -s "$server" set-default-sink cast_sink
}
qn_env_pulse "$XDG_RUNTIME_DIR"
qn_env_pulse "$QN_TEST_TMP/sound-card"
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
export QN_SOUND_CARD="unix:$QN_TEST_TMP/sound-card/pulse/native"
