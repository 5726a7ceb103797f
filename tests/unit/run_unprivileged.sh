#!/bin/sh
# Runs a test program as the unprivileged user nobody when started as root (permission bits
# stop nothing for root), from a folder that user owns; otherwise runs it as it is.
#   run_unprivileged.sh PROGRAM [ARGUMENTS...]
set -eu
program=$1
shift
if [ "$(id -u)" -ne 0 ]; then
  exec "$program" "$@"
fi
folder=$(mktemp -d /tmp/vanto-unprivileged-XXXXXX)
trap 'rm -rf "$folder"' EXIT
cp "$program" "$folder/"
chown -R 65534:65534 "$folder"
cd "$folder"
setpriv --reuid=65534 --regid=65534 --clear-groups \
  env HOME="$folder" TMPDIR="$folder" "$folder/$(basename "$program")" "$@"
