# Sourced by the measuring scripts of measure/: a scratch folder removed on exit, and one server
# (the development node or a stand-in) run in the background of the calling shell.
#   start_server PROGRAM ARGS...   starts it, output in $work/node.log, and waits for its
#                                  "listening on" line
#   stop_server                    stops it and waits for it (it must be this shell's child)
#   server_cpu                     its CPU seconds so far (user + system)
#   server_rss_mib                 its resident memory now, MiB
#   wait_server_idle               waits (up to 20 s) until it spends under 5% of a processor,
#                                  so that a trial does not start on the backlog of the last one
work=$(mktemp -d)
node_pid=
cleanup() {
  if [ -n "$node_pid" ]; then
    kill "$node_pid" 2>/dev/null || true
    wait "$node_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

start_server() {
  "$@" >"$work/node.log" 2>&1 &
  node_pid=$!
  for _ in $(seq 100); do
    grep -q '^listening on ' "$work/node.log" && return 0
    sleep 0.1
  done
  echo "measure: $1 did not start" >&2
  exit 1
}

stop_server() {
  kill "$node_pid"
  wait "$node_pid" || true
  node_pid=
}

server_cpu() {
  awk -v t="$(getconf CLK_TCK)" '{print ($14 + $15) / t}' "/proc/$node_pid/stat"
}

server_rss_mib() { awk '/^VmRSS:/ {printf "%.1f", $2 / 1024}' "/proc/$node_pid/status"; }

wait_server_idle() {
  local before after
  for _ in $(seq 100); do
    before=$(server_cpu)
    sleep 0.2
    after=$(server_cpu)
    awk -v a="$before" -v b="$after" 'BEGIN {exit !((b - a) / 0.2 < 0.05)}' && return 0
  done
  echo "measure: the server stayed busy" >&2
}
