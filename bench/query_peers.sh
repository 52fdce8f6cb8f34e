#!/usr/bin/env bash
# Whole-process timings of the query commands next to DuckDB on the generated
# census (../shared/bench): frequency of AGE, SEX by five-year age group, and
# the persons of province 07, district 003. Each answer is checked against the
# census's truth.json before it is timed. Needs `zpdb new` (to propose the load
# dictionary of census_flat.txt) and `zpdb build`,
# hyperfine, and the DuckDB peer: installed beside the generator
# (bash ../shared/bench/peers.sh --install), or, with --install, into
# bench/work/peers/ (a copy of the peer script and npm install there).
#
#   bash bench/query_peers.sh [--zpdb PATH] [--persons N] [--seed S] [--runs R] [--install]
#
# Where the time goes is measured by three extra commands: `zpdb --version`
# (process start), `zpdb area DB PROVINCE` (start plus opening the database and
# reading a handful of codes), and the tasks themselves (plus decoding and counting);
# inside one command, ZPDB_TIMING=1 prints the processor time of each phase.
set -euo pipefail
RUNS=10
HELP_LINES=2,17p
# shellcheck source=bench/peer_options.sh
source "$(dirname "${BASH_SOURCE[0]}")/peer_options.sh" "$@"
for c in new build; do
  "$Z" "$c" --help >/dev/null 2>&1 || { echo "zpdb $c is not available in this build yet" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "hyperfine is needed (apt-get install hyperfine)" >&2; exit 1; }
PEER=$(duckdb_peer) ||
  { echo "the DuckDB peer is not installed (--install, or bash $PEERS/peers.sh --install)" >&2; exit 1; }

WORK="$HERE/work/query_${PERSONS}_s${SEED}"
DATA="$WORK/census"
DB="$WORK/db"
mkdir -p "$WORK"
[ -s "$DATA/truth.json" ] || python3 "$PEERS/gen_census.py" --persons "$PERSONS" --seed "$SEED" --out "$DATA" --quiet
if [ ! -d "$DB" ]; then
  "$Z" new "$DATA/census_flat.txt" --layout "$DATA/census_flat.ddf" \
    --levels PROV:PROVINCE,DIST:DISTRICT,DWNUM:DWELLING,HHNUM:HOUSEHOLD --leaf PERSON -o "$WORK/census.dic"
  "$Z" build "$WORK/census.dic" -o "$DB" --quiet
fi
[ -s "$WORK/duckdb.parquet" ] || node "$PEER/peer_duckdb.mjs" ingest "$DATA/census_flat.txt" "$WORK/duckdb.parquet" >/dev/null

AGEGROUPS=$(seq 0 5 110 | awk '{printf "%s%d-%d=%d", (NR>1?",":""), $1, $1+4, $1}')
ZAGE="$Z freq $DB PERSON.AGE --csv --unweighted --labels codes"
ZSEXAGE="$Z table $DB PERSON.SEX PERSON.AGE --recode 'PERSON.AGE=$AGEGROUPS' --csv --unweighted --percent none"
ZCOUNT="$Z area $DB DISTRICT 07.003 --json"
DUCK="node $PEER/peer_duckdb.mjs"

# Answers in the forms the peers' checker reads (missing and unknown ages as 999).
answer() {
  case "$1" in
    age) sh -c "$ZAGE" | awk -F, 'NR>1 && $4!="" {c=$2; gsub(/"/,"",c); if ($4!="valid") c=999; n[c]+=$5} END {for (k in n) print k, n[k]}' ;;
    sexage) sh -c "$ZSEXAGE" | awk -F, 'NR>1 {r=$2; c=$4; gsub(/"/,"",r); gsub(/"/,"",c);
              if (r=="total" || c=="total") next; if (c=="missing" || c=="notappl") c=999; n[r" "c]+=$6} END {for (k in n) print k, n[k]}' ;;
    count) sh -c "$ZCOUNT" | python3 -c 'import json,sys; print(json.load(sys.stdin)["elements"][0]["population"]["PERSON"])' ;;
  esac
}
for t in age sexage count; do
  answer "$t" > "$WORK/zpdb_$t.answer"
  echo "zpdb $t answer matches truth: $(cd "$PEERS" && python3 peers_report.py check "$t" "$WORK/zpdb_$t.answer" "$DATA/truth.json")"
done

hyperfine --style basic --runs "$RUNS" --warmup 1 --export-json "$WORK/timings.json" \
  -n "zpdb start" "$Z --version" \
  -n "zpdb open" "$Z area $DB PROVINCE" \
  -n "zpdb age" "$ZAGE" -n "duckdb age" "$DUCK age $WORK/duckdb.parquet" \
  -n "zpdb sexage" "$ZSEXAGE" -n "duckdb sexage" "$DUCK sexage $WORK/duckdb.parquet" \
  -n "zpdb count" "$ZCOUNT" -n "duckdb count" "$DUCK count $WORK/duckdb.parquet"
python3 - "$WORK/timings.json" <<'PY'
import json, statistics, sys
r = {x["command"]: statistics.median(x["times"]) for x in json.load(open(sys.argv[1]))["results"]}
for t in ("age", "sexage", "count"):
    z, d = r[f"zpdb {t}"], r[f"duckdb {t}"]
    print(f"{t:7} zpdb {z*1000:8.1f} ms   duckdb {d*1000:8.1f} ms   ratio {d/z:6.1f}x")
print(f"process start {r['zpdb start']*1000:.1f} ms, open + a few codes {r['zpdb open']*1000:.1f} ms")
PY
