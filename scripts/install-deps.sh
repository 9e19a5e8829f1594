#!/usr/bin/env bash
# Installs the Debian packages that building and testing Quarn need, and
# only those that are missing, so that a machine that has everything pays
# nothing.  Runs as root or through sudo.
set -euo pipefail

packages=(
  g++ make cmake   # compiler and build
  clang libclang-rt-14-dev  # the fuzz targets: clang with libFuzzer and the sanitizer runtimes
  bison            # the template grammar
  libgtest-dev     # unit and request tests
  libsqlite3-dev   # the embedded shop database (linked statically)
  libpq-dev        # the PostgreSQL module
  libcrypt-dev     # password hashes
  libmd-dev        # MD5 for %%crypt (linked statically)
  postgresql       # the server the PostgreSQL test suites start
  chromium         # pages checked in a real browser (headless)
  lighttpd         # serves the demo shop (make demo, the browser test)
  libfcgi-dev      # FastCGI mode of quarn (fcgiapp.h, linked statically)
  spawn-fcgi       # the demo's FastCGI shop started on its own socket
)

# Node.js and npm run the browser driver.  A machine may have them from
# another source than Debian (whose npm would conflict): ask for Debian's
# only when the commands are missing.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  sudo=
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  # The package lists of a fresh machine may be stale or absent: update only
  # when an install from the present lists fails.
  $sudo apt-get install -y --no-install-recommends "${missing[@]}" ||
    { $sudo apt-get update && $sudo apt-get install -y --no-install-recommends "${missing[@]}"; }
fi

# The browser driver (playwright-core, the version in the lock file) for
# the tests that look at pages in Chromium; it uses Debian's Chromium and
# downloads no browser of its own.
browser_dir=$(dirname "$0")/../tests/browser
if [ ! -f "$browser_dir/node_modules/playwright-core/package.json" ] ||
   [ "$browser_dir/package-lock.json" -nt "$browser_dir/node_modules/.package-lock.json" ]; then
  echo "Installing the browser driver (npm ci in tests/browser)"
  (cd "$browser_dir" && npm ci --no-audit --no-fund)
fi
