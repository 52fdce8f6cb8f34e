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

# The folder of the DuckDB peer (peer_duckdb.mjs and node/node_modules):
# beside the generator, else the local copy in bench/work/peers/, which
# --install makes (a copy of the peer script and npm install there). Fails
# when neither is installed.
duckdb_peer() {
  local peer
  for peer in "$PEERS" "$HERE/work/peers"; do
    node -e "require('$peer/node/node_modules/@duckdb/node-api')" 2>/dev/null && { echo "$peer"; return 0; }
  done
  [ "$INSTALL" = 1 ] || return 1
  peer="$HERE/work/peers"
  mkdir -p "$peer/node"
  cp "$PEERS/peer_duckdb.mjs" "$peer/"
  cp "$PEERS/node/package.json" "$PEERS/node/.npmrc" "$peer/node/"
  chmod -R u+w "$peer"
  (cd "$peer/node" && npm install --no-audit --no-fund >/dev/null) || return 1
  echo "$peer"
}
