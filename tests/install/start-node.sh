# Sourced by the install checks: starts an installed program as a headless node
# on a random local port and waits for it. Sets node_pid and node_port.
#   start_node <executable> <config home> <log file>
start_node() {
  local executable=$1 config_home=$2 log=$3
  node_port=$((20000 + RANDOM % 30000))
  mkdir -p "$config_home"
  env -u OVRANA_APP_ROOT XDG_CONFIG_HOME="$config_home" OVRANA_LOCAL_PORT=$node_port \
    "$executable" --headless >"$log" 2>&1 &
  node_pid=$!
  for _ in $(seq 300); do
    grep -q "headless tool node running" "$log" && return 0
    kill -0 "$node_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$log" >&2
  return 1
}
