#!/usr/bin/env bash
# Installs what is missing, builds and installs the Linux program, and starts it on the settings
# file of the folder given (default: the current folder).
#   bash scripts/run.sh [FOLDER]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder=$(cd "${1:-$PWD}" && pwd)

bash "$root/scripts/install-deps.sh"
cmake --preset linux -S "$root" >/dev/null
cmake --build "$root/build/linux" --target VantoConfig
cmake --install "$root/build/linux" --prefix "$root/build/linux/install" >/dev/null

cd "$folder"
exec "$root/build/linux/install/bin/VantoConfig"
