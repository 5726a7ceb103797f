#!/usr/bin/env bash
# Installs what building and running the Linux program need (install-run-deps.sh), builds the
# programs alone (preset linux-programs: no tests, no benchmarks), installs them into
# build/linux-programs/install and starts VantoConfig on the settings file of the folder given
# (default: the current folder).
#   bash scripts/run.sh [FOLDER]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -n "${1:-}" ] && [ ! -d "$1" ]; then
  echo "run.sh: no such folder: $1" >&2
  exit 2
fi
folder=$(cd "${1:-$PWD}" && pwd)

bash "$root/scripts/install-run-deps.sh"
build=$root/build/linux-programs
cmake --preset linux-programs -S "$root" >/dev/null
# Everything that the install takes (the programs, their icons, the man pages).
cmake --build "$build" -j "$(nproc)"
cmake --install "$build" --prefix "$build/install" >/dev/null

cd "$folder"
exec "$build/install/bin/VantoConfig"
