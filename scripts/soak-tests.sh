#!/usr/bin/env bash
# Runs the whole suite the given number of times (5 unless given) while every core is kept busy
# by spinning shell loops, and prints each test that failed in any run with its count, and how long
# each run took. Not part of CI: it takes minutes. It finds the tests whose outcome depends on how
# fast the machine is rather than on what the program does.
#   scripts/soak-tests.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-5}"
case "$runs" in
  '' | *[!0-9]* | 0) echo "usage: scripts/soak-tests.sh [runs]   (runs: a whole number, 1 or more)" >&2; exit 2 ;;
esac
jobs="$(nproc)"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs" >/dev/null

work="$(mktemp -d)"
load_pids=()
cleanup() {
  for pid in "${load_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# One spinning loop a core, at the suite's own priority.
for _ in $(seq "$jobs"); do
  bash -c 'while :; do :; done' &
  load_pids+=("$!")
done

total_tests=0
for run in $(seq "$runs"); do
  start=$(date +%s.%N)
  (cd build && QT_QPA_PLATFORM=offscreen ctest -j"$jobs" --timeout 120 >"$work/run$run.log" 2>&1) || true
  end=$(date +%s.%N)
  tests=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$work/run$run.log")
  failed=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of.*/\1/p' "$work/run$run.log")
  total_tests=${tests:-0}
  printf 'run %d: %s tests, %s failed, %.1f s\n' "$run" "${tests:-?}" "${failed:-?}" "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')"
  # ctest lists each failure as "<number> - <name> (Failed|Timeout|...)" after its summary.
  sed -n '/The following tests FAILED:/,$p' "$work/run$run.log" |
    sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (\(.*\))$/\1 (\2)/p' >>"$work/failures"
done

echo "runs: $runs, tests a run: $total_tests, cores kept busy: $jobs"
if [ -s "$work/failures" ]; then
  echo "failed (count, test):"
  sort "$work/failures" | uniq -c | sort -rn
  exit 1
fi
echo "no test failed"
