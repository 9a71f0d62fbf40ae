#!/usr/bin/env bash
# Builds the Debian package from this source tree: tools/build_deb.sh OUT_DIR [JOBS]
#
# dpkg-buildpackage builds in the tree it is given and writes the package beside it, in
# the parent folder. So the tree is copied to OUT_DIR/src/pelmor-VERSION first (without
# build folders and version control): nothing is written above the checkout or into it,
# and the package, .buildinfo and .changes end up in OUT_DIR.
# Build dependencies that are missing are installed with apt-get when running as root.
# DEB_BUILD_OPTIONS / DEB_BUILD_PROFILES pass through (nocheck skips the test suite).
# OPL_DEB_NO_INSTALL=1 never installs anything (the test suite's package test).
set -euo pipefail

out=${1:?usage: build_deb.sh OUT_DIR [JOBS]}
jobs=${2:-$(nproc 2>/dev/null || echo 2)}
top=$(cd "$(dirname "$0")/.." && pwd)

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"
  elif command -v sudo >/dev/null; then sudo "$@"
  else echo "build_deb.sh: run as root (or install sudo) to install: $*" >&2; return 1
  fi
}

updated=
apt_install() {
  if [ -n "${OPL_DEB_NO_INSTALL:-}" ]; then echo "build_deb.sh: missing: $*" >&2; return 1; fi
  [ -n "$updated" ] || { as_root apt-get update -q; updated=yes; }
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$@"
}

command -v dpkg-buildpackage >/dev/null || apt_install dpkg-dev
[ -n "${OPL_DEB_NO_INSTALL:-}" ] || command -v lintian >/dev/null || apt_install lintian
if ! (cd "$top" && dpkg-checkbuilddeps >/dev/null 2>&1); then
  if [ -n "${OPL_DEB_NO_INSTALL:-}" ]; then (cd "$top" && dpkg-checkbuilddeps); exit 1; fi
  [ -n "$updated" ] || { as_root apt-get update -q; updated=yes; }
  (cd "$top" && as_root env DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -q --no-install-recommends ./)
fi

version=$(cd "$top" && dpkg-parsechangelog -S Version)
mkdir -p "$out"
out=$(cd "$out" && pwd)
src="$out/src/pelmor-$version"
rm -rf "$out/src"
mkdir -p "$src"
# Build folders live inside the checkout (build/, build-asan/, or any OUT_DIR there).
excludes=(--exclude-vcs --exclude='./build' --exclude='./build-*' --exclude='./obj-*'
          --exclude='./fuzz-out' --exclude='./debian/opl' --exclude='./debian/python3-pelmor'
          --exclude='./debian/tmp' --exclude='./debian/.debhelper')
case "$out" in "$top"/*) excludes+=(--exclude="./${out#"$top"/}") ;; esac
tar -C "$top" "${excludes[@]}" -cf - . | tar -C "$src" -xf -

(cd "$src" && DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -us -uc -b)

rm -f "$out"/*.deb "$out"/*.buildinfo "$out"/*.changes
mv "$out"/src/*.deb "$out"/src/*.buildinfo "$out"/src/*.changes "$out"/
rm -rf "$out/src"
changes=$(ls "$out"/*.changes)
echo "build_deb.sh: package in $out:"
ls "$out"/*.deb
if command -v lintian >/dev/null; then
  echo "build_deb.sh: lintian $changes"
  lintian --info "$changes"
fi
