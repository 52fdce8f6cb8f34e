#!/usr/bin/env bash
# Whole-process timings of `zpdb build` on the generated census (../shared/bench):
# the flat file (census_flat.txt, one line per person) and the multi-record
# file (census_h.txt), next to DuckDB's ingest of the flat file when that peer
# is installed (bash ../shared/bench/peers.sh --install, or --install for a
# local copy in bench/work/peers/). Each database's
# element counts (and a few value counts) are checked against the census's
# truth.json before the timings count. Wall, user and system time and the peak
# resident memory come from GNU time; the best of R runs is kept.
#
#   bash bench/build_peers.sh [--zpdb PATH] [--persons N] [--seed S] [--runs R] [--install]
set -euo pipefail
RUNS=3
HELP_LINES=2,11p
# shellcheck source=bench/peer_options.sh
source "$(dirname "${BASH_SOURCE[0]}")/peer_options.sh" "$@"
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 1; }

WORK="$HERE/work/build_${PERSONS}_s${SEED}"
DATA="$WORK/census"
mkdir -p "$WORK"
[ -s "$DATA/truth.json" ] || python3 "$PEERS/gen_census.py" --persons "$PERSONS" --seed "$SEED" --out "$DATA" --quiet
"$Z" new "$DATA/census_flat.txt" --layout "$DATA/census_flat.ddf" \
  --levels PROV:PROVINCE,DIST:DISTRICT,DWNUM:DWELLING,HHNUM:HOUSEHOLD --leaf PERSON -o "$WORK/flat.dic" >/dev/null
"$Z" new "$DATA/census_h.txt" --layout "$DATA/census_h.ddf" \
  --levels PROV:PROVINCE,DIST:DISTRICT -o "$WORK/multi.dic" >/dev/null

# The summary of a build checked against truth.json; prints "ok" or the differences.
check() {
  python3 - "$1" "$2" "$DATA/truth.json" <<'PY'
import json, sys
kind, summary, truth = sys.argv[1], open(sys.argv[2]).read().split('\n'), json.load(open(sys.argv[3]))
elements, variables = {}, {}
for line in summary:
    f = line.split()
    if len(f) == 2 and f[1].isdigit():
        elements[f[0]] = int(f[1])
    elif len(f) == 6 and f[3].isdigit():
        variables[f[0]] = (int(f[3]), int(f[4]), int(f[5]))  # valid, missing, n/a
want = {'PROVINCE': truth['provinces'], 'DISTRICT': truth['districts_with_persons'], 'PERSON': truth['persons'],
        'HOUSEHOLD': truth['households']}
want['DWELLING'] = truth['dwellings'] - (truth['empty_dwellings'] if kind == 'flat' else 0)
bad = [f"{k} {elements.get(k)} (truth {v})" for k, v in want.items() if elements.get(k) != v]
literate = variables.get('PERSON.LITERATE', (0, 0, -1))[2]
if literate != truth['literate_blank']:
    bad.append(f"PERSON.LITERATE n/a {literate} (truth {truth['literate_blank']})")
age = variables.get('PERSON.AGE', (0, -1, 0))[1]
if age != truth['age_unknown_999']:
    bad.append(f"PERSON.AGE missing {age} (truth {truth['age_unknown_999']})")
print('ok' if not bad else 'WRONG: ' + '; '.join(bad))
PY
}

# Best of RUNS: "wall user sys peakKB" of the command.
timed() {
  local best="" line
  for _ in $(seq "$RUNS"); do
    line=$(/usr/bin/time -f "%e %U %S %M" "$@" 2>&1 >/dev/null | tail -1)
    if [ -z "$best" ] || awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN{exit !(a < b)}'; then best=$line; fi
  done
  echo "$best"
}

declare -A RESULT CHECK
for kind in flat multi; do
  rm -rf "$WORK/db_$kind"
  "$Z" build "$WORK/$kind.dic" -o "$WORK/db_$kind" > "$WORK/$kind.summary"
  CHECK[$kind]=$(check "$kind" "$WORK/$kind.summary")
  RESULT[$kind]=$(timed sh -c "rm -rf '$WORK/db_$kind' && '$Z' build '$WORK/$kind.dic' -o '$WORK/db_$kind' --quiet")
done
if PEER=$(duckdb_peer); then
  rows=$(node "$PEER/peer_duckdb.mjs" ingest "$DATA/census_flat.txt" "$WORK/duckdb.parquet")
  CHECK[duckdb]=$([ "$rows" = "rows $PERSONS" ] && echo ok || echo "WRONG: $rows")
  RESULT[duckdb]=$(timed node "$PEER/peer_duckdb.mjs" ingest "$DATA/census_flat.txt" "$WORK/duckdb.parquet")
else
  CHECK[duckdb]="not installed (--install, or bash $PEERS/peers.sh --install)"
  RESULT[duckdb]="- - - -"
fi

echo "census: $PERSONS persons, seed $SEED; best of $RUNS runs; $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-34s %8s %8s %8s %10s %12s  %s\n' task wall_s user_s sys_s peak_MB "persons/s" check
row() {
  read -r wall user sys kb <<<"${RESULT[$2]}"
  local mb="-" rate="-"
  [ "$kb" != "-" ] && mb=$(awk -v k="$kb" 'BEGIN{printf "%.1f", k/1024}')
  [ "$wall" != "-" ] && rate=$(awk -v n="$PERSONS" -v w="$wall" 'BEGIN{printf "%.2fM", (w > 0 ? n/w : 0)/1e6}')
  printf '%-34s %8s %8s %8s %10s %12s  %s\n' "$1" "$wall" "$user" "$sys" "$mb" "$rate" "${CHECK[$2]}"
}
row "zpdb build census_flat.txt" flat
row "zpdb build census_h.txt (multi)" multi
row "duckdb ingest census_flat.txt" duckdb
