#!/usr/bin/env bash
# Installs the Debian packages Quorl needs to build and run
# (scripts/packages.txt) and, with --tests, those only its tests use
# (scripts/test-packages.txt: the programs people change files with, which
# the tests run against the program).
# Fast on a second call: apt-get runs only when something is missing.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
lists=("$here/packages.txt")
if [ "${1:-}" = "--tests" ]; then
  lists+=("$here/test-packages.txt")
fi
mapfile -t wanted < <(cat "${lists[@]}" | grep -vE '^\s*(#|$)' | awk '{print $1}')

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
