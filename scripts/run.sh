#!/usr/bin/env bash
# Installs what is missing, builds and installs the Linux program, and starts it on the settings
# file of the folder given (default: the current folder).
#   bash scripts/run.sh [FOLDER]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -n "${1:-}" ] && [ ! -d "$1" ]; then
  echo "run.sh: no such folder: $1" >&2
  exit 2
fi
folder=$(cd "${1:-$PWD}" && pwd)

bash "$root/scripts/install-deps.sh"
cmake --preset linux -S "$root" >/dev/null
# Everything that the install takes (the program, its icons, the man pages), not the program alone.
cmake --build "$root/build/linux" -j "$(nproc)"
cmake --install "$root/build/linux" --prefix "$root/build/linux/install" >/dev/null

cd "$folder"
exec "$root/build/linux/install/bin/VantoConfig"
