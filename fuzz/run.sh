#!/bin/sh
# Builds the fuzz targets with clang and libFuzzer, runs each one for a set
# time over a copy of its seed corpus, and prints executions, coverage and
# findings per target.
#
#   fuzz/run.sh [seconds per target] [worker processes per target]
#
# Defaults: 60 seconds, one worker. The targets run at the same time;
# QUIPSET_FUZZ_TARGETS names a few of them instead of all.
# The build goes to QUIPSET_FUZZ_BUILD_DIR (default: build-fuzz in the
# source tree); each target's corpus, log and findings stay in
# <build>/fuzz-runs/<target>, so a later run goes on from the corpus an
# earlier one grew. Exits 1 when this run found anything.
set -eu

seconds=${1:-60}
workers=${2:-1}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${QUIPSET_FUZZ_BUILD_DIR:-$source_dir/build-fuzz}
targets="${QUIPSET_FUZZ_TARGETS:-source_convert quipset_show round_trip fortune_import \
  source_check pick mail_tagline}"

CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -DQUIPSET_FUZZ=ON \
  -DQUIPSET_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
for target in $targets; do
  cmake --build "$build_dir" --parallel --target "${target}_fuzzer" >/dev/null
done

for target in $targets; do
  work=$build_dir/fuzz-runs/$target
  # Findings of the run before are kept aside; those counted are this run's.
  rm -rf "$work/findings.before"
  if [ -d "$work/findings" ]; then mv "$work/findings" "$work/findings.before"; fi
  mkdir -p "$work/corpus" "$work/findings"
  cp "$source_dir/fuzz/corpus/$target/"* "$work/corpus/"
  if [ "$workers" -gt 1 ]; then parallel="-fork=$workers"; else parallel=""; fi
  # Run inside the work directory: nothing a target does lands elsewhere.
  (cd "$work" && "$build_dir/fuzz/${target}_fuzzer" $parallel -max_total_time="$seconds" \
     -max_len=4096 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
     -artifact_prefix="$work/findings/" corpus >log 2>&1 || true) &
done
wait

status=0
printf '%-16s %12s %10s %9s\n' target executions coverage findings
for target in $targets; do
  work=$build_dir/fuzz-runs/$target
  log=$work/log
  # The last status line: "#<executions> ... cov: <edges> ..." in either mode.
  executions=$(grep -E '^#[0-9]+' "$log" | tail -n 1 | sed -E 's/^#([0-9]+).*/\1/')
  coverage=$(grep -E '^#[0-9]+.*cov: [0-9]+' "$log" | tail -n 1 | sed -E 's/.*cov: ([0-9]+).*/\1/')
  findings=$(find "$work/findings" -type f \
    \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  printf '%-16s %12s %10s %9s\n' "$target" "${executions:-?}" "${coverage:-?}" "$findings"
  if [ "$findings" -ne 0 ]; then
    status=1
    find "$work/findings" -type f \
      \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) \
      -exec echo "  {}" \;
  fi
done
exit $status
