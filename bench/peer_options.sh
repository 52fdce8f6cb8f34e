# The options the peer benchmark scripts share, read from the caller's
# arguments: --zpdb PATH, --persons N, --seed S, --runs R, --install, --help.
# The caller sets RUNS (its default) and HELP_LINES (the sed range of its
# usage comment) before sourcing this file with its arguments; afterwards Z
# is the absolute path of an executable zpdb and INSTALL is 0 or 1.
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
PEERS=$(cd "$HERE/../../shared/bench" && pwd)
Z="$HERE/../build/release/zpdb"
PERSONS=1000000
SEED=1
INSTALL=0
while [ $# -gt 0 ]; do
  case "$1" in
    --zpdb) Z=$2; shift ;;
    --persons) PERSONS=$2; shift ;;
    --seed) SEED=$2; shift ;;
    --runs) RUNS=$2; shift ;;
    --install) INSTALL=1 ;;
    -h|--help) sed -n "$HELP_LINES" "$0"; exit 0 ;;
    *) echo "unknown option $1" >&2; exit 64 ;;
  esac
  shift
done
Z=$(cd "$(dirname "$Z")" && pwd)/$(basename "$Z")
[ -x "$Z" ] || { echo "no zpdb at $Z (make build, or --zpdb PATH)" >&2; exit 1; }
