#!/usr/bin/env bash
# Fails when an include points up the module order: a module may include only
# itself and the modules before it. Usage: check_layers.sh <root> <module>...
# with the modules lowest first (CTest passes the list from CMakeLists.txt).
# Headers are include/zpdb/<module>/ and src/<module>/; includes are matched
# as "zpdb/<module>/..." or "<module>/..." (private headers under src/).
set -euo pipefail
root=${1:?usage: check_layers.sh <root> <module>...}
shift
[ $# -gt 0 ] || { echo "check_layers: no module order given" >&2; exit 64; }
declare -A rank
i=0
for m in "$@"; do rank[$m]=$i; i=$((i + 1)); done

status=0
for m in "$@"; do
  for dir in "$root/include/zpdb/$m" "$root/src/$m"; do
    [ -d "$dir" ] || continue
    while IFS= read -r hit; do
      file=${hit%%:*}
      rest=${hit#*:}
      line=${rest%%:*}
      target=$(sed -E 's/^[^"]*"(zpdb\/)?([a-z_]+)\/.*$/\2/' <<<"${rest#*:}")
      [ -n "${rank[$target]+set}" ] || continue
      if [ "${rank[$target]}" -gt "${rank[$m]}" ]; then
        echo "${file#"$root"/}:$line: $m includes $target, which comes after it" >&2
        status=1
      fi
    done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$dir" || true)
  done
done
[ $status -eq 0 ] && echo "check_layers: every include follows the order $*"
exit $status
