#!/usr/bin/env bash
# Installs the Debian packages that building and testing Quarn need, and
# only those that are missing, so that a machine that has everything pays
# nothing.  Runs as root or through sudo.
set -euo pipefail

packages=(
  g++ make cmake   # compiler and build
  bison            # the template grammar
  libgtest-dev     # unit and request tests
  libsqlite3-dev   # the embedded shop database (linked statically)
  libpq-dev        # the PostgreSQL module
  libcrypt-dev     # password hashes
  libmd-dev        # MD5 for %%crypt (linked statically)
  postgresql       # the server the PostgreSQL test suites start
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=
[ "$(id -u)" -eq 0 ] || sudo=sudo
export DEBIAN_FRONTEND=noninteractive
# The package lists of a fresh machine may be stale or absent: update only
# when an install from the present lists fails.
$sudo apt-get install -y --no-install-recommends "${missing[@]}" ||
  { $sudo apt-get update && $sudo apt-get install -y --no-install-recommends "${missing[@]}"; }
