#!/usr/bin/env bash
# Starts the services the tests need and prints the environment to use them:
#   eval "$(bash scripts/test-services.sh start)"   ...   bash scripts/test-services.sh stop
# Xvfb on a free display, and a PulseAudio server of our own whose default
# sink is a null sink (its monitor source lets tests hear what was played).
# The sink runs at the voice's own rate, 8000 Hz mono, so what is heard is
# the very samples played: a resampling server filters the highest sounds
# of speech, and a test could not tell that from voice gone missing.
set -euo pipefail
STATE_DIR=${TVR_SERVICES_DIR:-/tmp/tevrin-test-services}

start() {
  mkdir -p "$STATE_DIR"
  chmod 700 "$STATE_DIR"
  local display=99
  while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1920x1200x24 -nolisten tcp -noreset >"$STATE_DIR/xvfb.log" 2>&1 &
  echo $! >"$STATE_DIR/xvfb.pid"
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done

  local runtime="$STATE_DIR/pulse-runtime"
  mkdir -p "$runtime"
  chmod 700 "$runtime"
  start_pulse
  echo "export DISPLAY=:$display"
  echo "export PULSE_SERVER=unix:$runtime/native"
  echo "export TVR_NULL_SINK=tvr_null"
}

# Kills the PulseAudio server as a crash would (the players must say the
# sound is gone), and starts it again at the same address (they must find it
# by themselves):  bash scripts/test-services.sh kill-pulse | start-pulse
kill_pulse() {
  local runtime="$STATE_DIR/pulse-runtime"
  if [ -f "$runtime/pulse/pid" ]; then kill -KILL "$(cat "$runtime/pulse/pid")" 2>/dev/null || true; fi
  # A killed daemon nobody reaps still looks alive to the next one.
  rm -f "$runtime/pulse/pid"
}

start_pulse() {
  local runtime="$STATE_DIR/pulse-runtime"
  XDG_RUNTIME_DIR="$runtime" HOME="$STATE_DIR" pulseaudio --daemonize=yes --exit-idle-time=-1 \
    --disallow-exit=no -n --log-target=file:"$STATE_DIR/pulse.log" \
    --load="module-native-protocol-unix socket=$runtime/native auth-anonymous=1" \
    --load="module-null-sink sink_name=tvr_null rate=8000 channels=1 format=s16le sink_properties=device.description=TevrinNull" \
    --load="module-always-sink" >/dev/null 2>&1 || true
  for _ in $(seq 100); do
    PULSE_SERVER="unix:$runtime/native" pactl info >/dev/null 2>&1 && break
    sleep 0.05
  done
  PULSE_SERVER="unix:$runtime/native" pactl set-default-sink tvr_null >/dev/null 2>&1 || true
}

stop() {
  local runtime="$STATE_DIR/pulse-runtime"
  PULSE_SERVER="unix:$runtime/native" pactl exit >/dev/null 2>&1 || true
  if [ -f "$STATE_DIR/xvfb.pid" ]; then kill "$(cat "$STATE_DIR/xvfb.pid")" 2>/dev/null || true; rm -f "$STATE_DIR/xvfb.pid"; fi
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  kill-pulse) kill_pulse ;;
  start-pulse) start_pulse ;;
  *) echo "usage: $0 start|stop|kill-pulse|start-pulse" >&2; exit 2 ;;
esac
