# Sourced by the voice benchmarks: the test services (Xvfb, the PulseAudio
# null sink) for the run, and busy processes started with busy_pids+=(…)
# stopped by stop_busy and when the script ends.
export TVR_SERVICES_DIR=${TVR_SERVICES_DIR:-/tmp/tvr-bench-voice-services}
eval "$(bash scripts/test-services.sh start)"
busy_pids=()
stop_busy() {
  for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  busy_pids=()
}
trap 'stop_busy; bash scripts/test-services.sh stop' EXIT
