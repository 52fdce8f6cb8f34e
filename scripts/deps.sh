#!/usr/bin/env bash
# Installs the Debian packages the project needs; only the missing ones, quietly.
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  libboost-regex-dev libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev libfmt-dev nlohmann-json3-dev libpugixml-dev libfast-float-dev
  libreadstat-dev libshp-dev libsqlite3-dev libglpk-dev
)
# `--fuzz` (used by `make fuzz`): the compiler and runtime of the fuzz targets.
fuzz_packages() {
  packages+=(clang libclang-rt-dev)
}
[ "${1:-}" = "--fuzz" ] && fuzz_packages
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
