# Starting and stopping what a test script starts, shared by the end-to-end and install
# scripts. Source it after `set -euo pipefail`; it takes the script's EXIT trap.
#
# Everything a script starts or makes is registered here and undone at exit, newest first:
# processes are stopped by their PID (asked to end, killed after a grace period, reaped),
# temporary folders removed. A script never kills anything by name.

fail() { echo "FAIL: $*" >&2; exit 1; }

# Deadlines of every wait, scaled for a busy machine in one place: VELLACOR_TEST_TIME_FACTOR
# (a whole number, 1 by default) multiplies the tries of each polling loop.
time_factor=${VELLACOR_TEST_TIME_FACTOR:-1}
[[ "$time_factor" =~ ^[1-9][0-9]*$ ]] || time_factor=1
# The number of tries of a loop that polls every 0.1 s for at most seconds (times the factor).
tries_for() { echo $(($1 * 10 * time_factor)); }

_at_exit_commands=()
# Runs the command (one string, evaluated) at exit, before those registered earlier.
at_exit() { _at_exit_commands+=("$1"); }
_run_at_exit() {
  local status=$? i
  for ((i = ${#_at_exit_commands[@]} - 1; i >= 0; i--)); do eval "${_at_exit_commands[i]}" || true; done
  return "$status"
}
trap _run_at_exit EXIT

# Stops a process the script started: asks it to end, kills it after 2 s (a hung program
# must not hang the test), and reaps it. Does nothing when it has ended already.
stop_pid() {
  local pid=$1
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# Starts a command in the background with its output appended to log, stops it at exit,
# and sets started_pid to its PID: `start_process LOG COMMAND ARGS...`.
start_process() {
  local log=$1
  shift
  "$@" >>"$log" 2>&1 &
  started_pid=$!
  at_exit "stop_pid $started_pid"
}

# Makes a temporary folder removed at exit and stores its path in the variable named.
make_temp_dir() {
  local -n folder=$1
  folder=$(mktemp -d)
  at_exit "rm -rf '$folder'"
}
