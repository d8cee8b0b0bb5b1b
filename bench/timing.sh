# The one timer and the one statistic of the shell benchmarks in bench/, as bench/BenchTiming.h
# is for the C++ ones: wall seconds of a command, and the best (least) of N rounds (whatever
# else runs on a shared machine only ever adds time to a round). Source it.

# Wall seconds the command takes, its output discarded; fails when the command fails.
elapsed_seconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || return 1
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", (b - a) / 1e9 }'
}

# Keeps the best (least) value under key in the associative array named by the first
# argument: `keep_best best KEY SECONDS`.
keep_best() {
  local -n table=$1
  local key=$2 value=$3
  [ -n "$value" ] || { echo "a timed run under $key failed" >&2; exit 1; }
  if [ -z "${table[$key]:-}" ] || awk -v v="$value" -v b="${table[$key]}" 'BEGIN { exit !(v < b) }'; then
    table[$key]=$value
  fi
}

# The best (least) of the numbers on standard input, one a line.
best_of() { sort -g | head -n 1; }
