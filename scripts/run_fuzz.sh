#!/usr/bin/env bash
# Runs the fuzz targets built in BUILD (see fuzz/README.md), each for SECONDS,
# niced, seeded from fuzz/seeds/<target>/ plus the project's test tables and
# the shared corpus (copied at run time into BUILD/work/<target>/seeds; nothing
# from the corpus enters the repository). New inputs accumulate in
# BUILD/work/<target>/corpus between runs; faults land in
# BUILD/work/<target>/artifacts/. Prints one line of figures per target and
# fails when any target found a fault. With FUZZ_LEDGER=FILE each target's
# figures are also appended to FILE as a tab-separated line (date, commit,
# target, wall and CPU seconds, executions, cov, ft, faults), so that the CPU
# time spent on each target adds up across machines (fuzz/ledger.tsv).
# Usage: scripts/run_fuzz.sh BUILD SECONDS TARGET...
set -uo pipefail
build=$1; seconds=$2; shift 2
timeout=${FUZZ_TIMEOUT:-1}  # seconds of wall time an input may take
# AddressSanitizer keeps up to 256 MB of freed memory in quarantine, which on
# its own passes the 256 MB limit in a long run: a small quarantine keeps the
# limit about what the target holds.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=16
ledger=${FUZZ_LEDGER:-}
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=$root/../shared/corpus

# Test tables and corpus files that seed each target.
seed_files() {
  case $1 in
    sectioned_file) ls "$root"/data/examples/*.ddf "$root"/tests/data/dictionaries/*.d?? "$corpus"/cspro/*.dcf ;;
    layout)         ls "$root"/data/examples/*.ddf "$root"/tests/data/dictionaries/*.ddf ;;
    dictionary)     ls "$root"/tests/data/dictionaries/*.dic ;;
    cspro)          ls "$corpus"/cspro/*.dcf ;;
    csv)            ls "$root"/data/examples/*.txt ;;
    dbase)          ls "$root"/tests/data/dictionaries/*.dbf "$corpus"/dbf/*.dbf ;;
    spss)           ls "$corpus"/spss/*.sav ;;
    stata)          ls "$corpus"/stata/*.dta ;;
  esac 2>/dev/null
}

failed=0
for target in "$@"; do
  binary=$build/fuzz/zpdb_fuzz_$target
  work=$build/work/$target
  mkdir -p "$work"
  # Two runs of one target would share the work folder and mix their figures.
  exec {lock}>"$work/lock"
  if ! flock -n "$lock"; then
    echo "$target: already running in $work; not started" >&2
    exec {lock}>&-
    failed=1
    continue
  fi
  rm -rf "$work/seeds"
  mkdir -p "$work/corpus" "$work/seeds" "$work/artifacts" "$work/earlier"
  # Faults of earlier runs (fixed or not) are not this run's.
  find "$work/artifacts" -type f -exec mv {} "$work/earlier/" \;
  [ -d "$root/fuzz/seeds/$target" ] && cp "$root/fuzz/seeds/$target"/* "$work/seeds/" 2>/dev/null
  for f in $(seed_files "$target"); do cp "$f" "$work/seeds/"; done
  # The test dictionary with the layout and data files it names, in one input.
  if [ "$target" = dictionary ]; then
    d=$root/tests/data/dictionaries
    { cat "$d/census.dic"; for f in census.ddf survey.ddf schools.ddf schools.dbf; do printf '\n@@@ %s\n' "$f"; cat "$d/$f"; done; } \
      >"$work/seeds/census_with_layouts"
  fi
  start=$(date +%s)
  # The CPU time is the figure that counts on a shared machine (the run is niced).
  command -v /usr/bin/time >/dev/null && timer=(/usr/bin/time -f 'cpu %U %S' -a -o "$work/cpu") || timer=()
  rm -f "$work/cpu" "$work/log"
  # libFuzzer's timeout and slow-unit report are wall time: on a loaded
  # machine a niced run can pass them on a quick input. Such an input that
  # replays within the limit in CPU time is moved aside (starved/) instead of
  # counted, and the run goes on for the rest of its time. Likewise its memory
  # limit is on the whole process, whose size creeps up over hundreds of
  # thousands of inputs while its live heap does not: an input reported out of
  # memory that replays cleanly (no leak) within the limit is moved to grown/.
  # A replay is cut off after ten times the limit (at least 10 s), so that a
  # real hang counts as a fault instead of holding the run.
  replay_bound=$(( timeout * 10 > 10 ? timeout * 10 : 10 ))
  status=0
  while :; do
    left=$(( seconds - ($(date +%s) - start) ))
    [ "$left" -ge 5 ] || break
    "${timer[@]}" nice -n 15 "$binary" -max_total_time="$left" -rss_limit_mb=256 -timeout="$timeout" -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" "$work/seeds" >>"$work/log" 2>&1
    status=$?
    for t in "$work"/artifacts/timeout-* "$work"/artifacts/slow-unit-*; do
      [ -f "$t" ] || continue
      used=$(/usr/bin/time -f '%U %S' timeout -k 2 "$replay_bound" "$binary" "$t" 2>&1 >/dev/null | tail -1 | awk '{print $1 + $2}')
      if awk -v u="$used" -v l="$timeout" 'BEGIN {exit !(u < l)}'; then
        mkdir -p "$work/starved" && mv "$t" "$work/starved/"
      fi
    done
    for t in "$work"/artifacts/oom-*; do
      [ -f "$t" ] || continue
      replay=$(/usr/bin/time -f 'peak %M' timeout -k 2 "$replay_bound" "$binary" -rss_limit_mb=256 "$t" 2>&1 >/dev/null)
      replayed=$?
      peak=$(sed -n 's/^peak //p' <<<"$replay" | tail -1)
      if [ "$replayed" -eq 0 ] && [ -n "$peak" ] && [ "$peak" -lt $((256 * 1024)) ]; then
        mkdir -p "$work/grown" && mv "$t" "$work/grown/"
      fi
    done
    [ "$status" -ne 0 ] && [ -z "$(ls -A "$work/artifacts")" ] || break
  done
  cpu=$(awk '/^cpu/ {sum += $2 + $3} END {printf "%.0f", sum}' "$work/cpu" 2>/dev/null)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | awk '{sum += $1} END {print sum}')
  last=$(grep -E '^#[0-9]+' "$work/log" | tail -1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  faults=$(find "$work/artifacts" -type f | wc -l)
  printf '%-15s %5ss (cpu %ss)  execs %-9s cov %-6s ft %-6s faults %s%s\n' "$target" "$(( $(date +%s) - start ))" \
    "${cpu:-?}" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$faults" "$([ "$faults" -ne 0 ] && echo "  (exit $status, see $work/log)")"
  if [ -n "$ledger" ]; then
    [ -s "$ledger" ] || printf 'date\tcommit\ttarget\twall_s\tcpu_s\texecs\tcov\tft\tfaults\n' >"$ledger"
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$(date -u +%Y-%m-%dT%H:%M:%SZ)" \
      "$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo -)" "$target" "$(( $(date +%s) - start ))" \
      "${cpu:--}" "${execs:--}" "${cov:--}" "${ft:--}" "$faults" >>"$ledger"
  fi
  [ "$faults" -ne 0 ] && failed=1
  exec {lock}>&-
done
exit $failed
