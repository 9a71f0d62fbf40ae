#!/usr/bin/env bash
# The Debian packages: built from the tree without its test suite (the suite is running
# right now), unpacked into a temporary root with dpkg -x, and checked there:
#  - every file that CMake installs is in a package (man pages compressed; the Python
#    module, which CMake puts under python3.N for the build's prefix, in python3's folder),
#  - every program has its man page, and the page's title names it,
#  - the installed opl gives the same summary and member list as the build tree's opl,
#    and the installed module the same data sets as the build tree's opl.
# Usage: deb_package_test.sh SOURCE_DIR BUILD_DIR OPL [SAMPLE...]; exits 77 (skipped)
# where the Debian tools or the package's build dependencies are missing.
set -euo pipefail
src=$1 build=$2 opl=$3
shift 3

skip() { echo "SKIPPED: $*"; exit 77; }
for tool in dpkg-buildpackage dpkg-checkbuilddeps dpkg-deb dh; do
  command -v "$tool" >/dev/null || skip "no $tool here (Debian's dpkg-dev and debhelper build the package)"
done
export DEB_BUILD_OPTIONS=nocheck DEB_BUILD_PROFILES=nocheck
(cd "$src" && dpkg-checkbuilddeps >/dev/null 2>&1) ||
  skip "build dependencies missing: $(cd "$src" && dpkg-checkbuilddeps 2>&1 || true)"

work="$build/package-test"
rm -rf "$work"
mkdir -p "$work"
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 4 ] || jobs=4
OPL_DEB_NO_INSTALL=1 bash "$src/tools/build_deb.sh" "$work/out" "$jobs" > "$work/build.log" 2>&1 || {
  tail -n 60 "$work/build.log"; echo "FAILED: package build (log: $work/build.log)"; exit 1; }
grep -A50 '^build_deb.sh: lintian' "$work/build.log" || echo "lintian not present: not run"

deb=$(ls "$work"/out/opl_*.deb)
root="$work/root"
dpkg -x "$deb" "$root"
module_deb=$(ls "$work"/out/python3-pelmor_*.deb 2>/dev/null || true)
[ -z "$module_deb" ] || dpkg -x "$module_deb" "$root"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# What CMake installs, under the same prefix as the package.
staged="$work/staged"
cmake --install "$build" --prefix "$staged/usr" > /dev/null
count=0
while IFS= read -r file; do
  rel=${file#"$staged"/}
  [[ "$rel" =~ ^usr/lib/python3\.[0-9]+/dist-packages/(.*)$ ]] && rel="usr/lib/python3/dist-packages/${BASH_REMATCH[1]}"
  count=$((count + 1))
  case "$rel" in
    usr/share/man/*) [ -f "$root/$rel.gz" ] || [ -f "$root/$rel" ] || fail "$rel is not in the package" ;;
    *) [ -f "$root/$rel" ] || fail "$rel is not in the package" ;;
  esac
done < <(find "$staged" -type f | sort)
[ "$count" -gt 0 ] || fail "CMake installs nothing"

for program in "$root"/usr/bin/*; do
  name=$(basename "$program")
  [ -x "$program" ] || fail "usr/bin/$name is not executable"
  page="$root/usr/share/man/man1/$name.1.gz"
  if [ -f "$page" ]; then
    title=$(gzip -dc "$page" | grep -m1 '^\.TH ' || true)
    upper=$(printf '%s' "$name" | tr '[:lower:]' '[:upper:]')
    case "$title" in ".TH $upper 1 "*) ;; *) fail "$name.1.gz has the title '$title'" ;; esac
  else
    fail "no man page usr/share/man/man1/$name.1.gz for usr/bin/$name"
  fi
done
[ -x "$root/usr/bin/opl" ] || fail "usr/bin/opl is not in the package"

for sample in "$@"; do
  [ -f "$sample" ] || { echo "note: $sample is absent, not run"; continue; }
  for mode in -s -l; do
    expected=$("$opl" "$mode" "$sample" 2>&1) && want=0 || want=$?
    got=$("$root/usr/bin/opl" "$mode" "$sample" 2>&1) && status=0 || status=$?
    [ "$status" = "$want" ] || fail "installed opl $mode $sample: status $status, build tree's $want"
    [ "$got" = "$expected" ] || fail "installed opl $mode $sample differs from the build tree's:
$(diff <(echo "$expected") <(echo "$got") | head -20)"
    case "$got" in "ORL010I Orvane Pelmor - version "*) ;; *) fail "installed opl $mode $sample: no banner" ;; esac
  done
done

modules="$root/usr/lib/python3/dist-packages"
if [ -d "$modules/pelmor" ]; then
  for sample in "$@"; do
    [ -f "$sample" ] || continue
    expected=$("$opl" -l -json "$sample" 2>/dev/null | /usr/bin/python3 -c 'import json, sys; print([(d["number"], d["dsn"], len(d.get("members", []))) for d in json.load(sys.stdin)["dataSets"]])') ||
      { fail "build tree's opl -l -json $sample"; continue; }
    got=$(PYTHONPATH="$modules" /usr/bin/python3 -c 'import pelmor, sys; print([(d.number, d.dsn, len(d.members or [])) for d in pelmor.open(sys.argv[1]).datasets])' "$sample") ||
      { fail "installed module cannot read $sample"; continue; }
    [ "$got" = "$expected" ] || fail "installed module on $sample: $got, build tree's opl: $expected"
  done
elif [ -f "$build/python/pelmor/__init__.py" ]; then
  fail "the build has the Python module, the packages do not"
fi

[ "$failures" = 0 ] || exit 1
echo "package $(basename "$deb"): $count installed files, programs and man pages checked"
