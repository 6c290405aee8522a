# Sourced by scripts/demo.sh and measure/measure_network.sh: a network of development nodes run
# in the background of the calling shell, the first address the block maker.
#   start_devnet DEVNODE LOGDIR ADDR... [-- FLAGS...]
#       starts one node per ADDR (each with every other as --peer, the first as
#       --block-maker, blocks every 100 ms; the last also with FLAGS), its output in
#       LOGDIR/nodeI.log, and waits for each "listening on" line; the pids go into the array
#       devnet_pids, in the order of the addresses; the array devnet_flags, when the caller
#       sets it, holds flags for every node
#   stop_devnet                      stops every node still running and waits for it
devnet_pids=()
devnet_flags=()

start_devnet() {
  local devnode=$1 logs=$2
  shift 2
  local addrs=() extra=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do addrs+=("$1"); shift; done
  [ $# -gt 0 ] && shift && extra=("$@")
  local i j
  for i in "${!addrs[@]}"; do
    local peers=() own=()
    for j in "${!addrs[@]}"; do [ "$j" = "$i" ] || peers+=(--peer "${addrs[$j]}"); done
    [ "$i" = $((${#addrs[@]} - 1)) ] && own=("${extra[@]}")
    "$devnode" --listen "${addrs[$i]}" --block-maker "${addrs[0]}" --block-ms 100 \
      "${peers[@]}" "${devnet_flags[@]}" "${own[@]}" >"$logs/node$i.log" 2>&1 &
    devnet_pids+=($!)
  done
  for i in "${!addrs[@]}"; do
    for _ in $(seq 100); do
      grep -q '^listening on ' "$logs/node$i.log" && break
      sleep 0.1
    done
    grep -q '^listening on ' "$logs/node$i.log" ||
      { echo "devnet: the node on ${addrs[$i]} did not start" >&2; return 1; }
  done
}

stop_devnet() {
  local pid
  for pid in "${devnet_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  devnet_pids=()
}
