#!/usr/bin/env bash
# Builds a generated census of 1,000,000 persons (../shared/bench/gen_census.py)
# in both shapes and checks the element counts and the AGE 999 count against
# the generator's truth.json: the multi-record file (dwelling, household and
# person lines) under PROVINCE > DISTRICT > DWELLING, and the flat file (one
# line per person) under the same codes. Too slow for `make test`; run by hand:
#
#   bash bench/build_census_1m.sh [--zpdb PATH] [--persons N] [--seed S] [--reference] [--keep DIR]
#
# Prints one line per shape (seconds, elements) and exits 1 on any difference.
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
GEN="$HERE/../../shared/bench/gen_census.py"
Z="$HERE/../build/release/zpdb"
PERSONS=1000000
SEED=1
FLAGS=""
KEEP=""
while [ $# -gt 0 ]; do
  case "$1" in
    --zpdb) Z=$2; shift ;;
    --persons) PERSONS=$2; shift ;;
    --seed) SEED=$2; shift ;;
    --reference) FLAGS="--reference" ;;
    --keep) KEEP=$2; shift ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) echo "unknown option $1" >&2; exit 64 ;;
  esac
  shift
done
[ -x "$Z" ] || { echo "no zpdb at $Z (make build, or --zpdb PATH)" >&2; exit 64; }
WORK=${KEEP:-$(mktemp -d)}
[ -n "$KEEP" ] || trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK"
python3 "$GEN" --persons "$PERSONS" --seed "$SEED" --out "$WORK/census" >/dev/null 2>&1
LEVELS=PROV:PROVINCE,DIST:DISTRICT,DWNUM:DWELLING
status=0
for shape in h flat; do
  data="$WORK/census/census_$shape.txt"
  "$Z" new "$data" --layout "$WORK/census/census_$shape.ddf" --levels "$LEVELS" --leaf PERSON \
    -o "$WORK/$shape.dic" >/dev/null
  start=$(date +%s.%N)
  "$Z" build --quiet $FLAGS "$WORK/$shape.dic" -o "$WORK/$shape.db"
  end=$(date +%s.%N)
  python3 - "$WORK/census/truth.json" "$WORK/$shape.db/build-report.json" "$shape" "$start" "$end" <<'PY' || status=1
import json, sys
truth = json.load(open(sys.argv[1]))
report = json.load(open(sys.argv[2]))
shape = sys.argv[3]
elements = {e["entity"]: e["elements"] for e in report["entities"]}
age = next(v for v in report["variables"] if v["variable"] == "AGE")
# Empty dwellings have no person line: the flat file knows only dwellings with persons.
dwellings = truth["dwellings"] - (truth["empty_dwellings"] if shape == "flat" else 0)
expected = {"PROVINCE": truth["provinces"], "DISTRICT": truth["districts_with_persons"] if shape == "flat" else truth["districts"],
            "DWELLING": dwellings, "PERSON": truth["persons"]}
if shape == "h":
    expected["HOUSEHOLD"] = truth["households"]
wrong = {k: (elements.get(k), v) for k, v in expected.items() if elements.get(k) != v}
if age["missing"] != truth["age_unknown_999"]:
    wrong["AGE missing"] = (age["missing"], truth["age_unknown_999"])
seconds = float(sys.argv[5]) - float(sys.argv[4])
print(f"{shape:5} {seconds:7.2f} s  records {report['records']:>9,}  " +
      "  ".join(f"{k} {elements.get(k, 0):,}" for k in expected) + f"  AGE missing {age['missing']:,}")
if wrong:
    print(f"{shape}: differs from truth.json (got, expected): {wrong}", file=sys.stderr)
    sys.exit(1)
PY
done
exit $status
