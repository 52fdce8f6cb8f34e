#!/usr/bin/env bash
# Fails when an include points up the module order: a module may include only
# itself and the modules before it. Usage: check_layers.sh <root> <module>...
# with the modules lowest first (CTest passes the list set in CMakeLists.txt).
# A file's module is its folder under include/zpdb/ or src/; an include names
# a module as "zpdb/<module>/..." or "<module>/..." (private headers in src/).
set -euo pipefail
root=${1:?usage: check_layers.sh <root> <module>...}
shift
[ $# -gt 0 ] || { echo "check_layers: no module order given" >&2; exit 64; }

dirs=()
for m in "$@"; do
  for dir in "$root/include/zpdb/$m" "$root/src/$m"; do [ -d "$dir" ] && dirs+=("$dir"); done
done
[ ${#dirs[@]} -gt 0 ] || { echo "check_layers: no module folder under $root" >&2; exit 1; }

{ grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "${dirs[@]}" || true; } |
  awk -v order="$*" -v root="$root/" '
    BEGIN { n = split(order, names, " "); for (i = 1; i <= n; i++) rank[names[i]] = i }
    {
      split($0, parts, ":")
      file = substr(parts[1], length(root) + 1)
      line = parts[2]
      own = file; sub(/^(include\/zpdb|src)\//, "", own); sub(/\/.*$/, "", own)
      target = $0; sub(/^[^"]*"/, "", target); sub(/^zpdb\//, "", target)
      if (target !~ /\//) next
      sub(/\/.*$/, "", target)
      if (!(target in rank) || !(own in rank)) next
      if (rank[target] > rank[own]) {
        printf "%s:%s: %s includes %s, which comes after it\n", file, line, own, target > "/dev/stderr"
        bad = 1
      }
    }
    END {
      if (bad) exit 1
      print "check_layers: every include follows the order " order
    }'
