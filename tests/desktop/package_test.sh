#!/bin/sh
# package_test.sh BUILD: makes the Debian package of BUILD with cpack in a
# temporary folder and checks it as Debian does: lintian reports no error
# and no warning, every dependency is named once and SDL among them (the
# editor opens it with dlopen, so only prnview's link makes dpkg-shlibdeps
# see it), and the programs are stripped.
set -u
build=$(cd "$1" && pwd)
for p in cpack dpkg-deb dpkg-shlibdeps file; do
	command -v $p >/dev/null 2>&1 || { echo "package: $p missing, skipped (sh scripts/setup installs it)"; exit 0; }
done
t=$(mktemp -d /tmp/wenjupkgXXXXXX)
trap 'rm -rf "$t"' EXIT
fails=0
fail() {
	echo "FAIL: $*" >&2
	fails=$((fails + 1))
}
(cd "$build" && cpack -G DEB -B "$t") >"$t/log" 2>&1 || { cat "$t/log"; echo "FAIL: cpack"; exit 1; }
deb=$(ls "$t"/wenju_*.deb)
deps=$(dpkg-deb -f "$deb" Depends)
twice=$(echo "$deps" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | sort | uniq -d)
[ -z "$twice" ] || fail "Depends names $twice more than once: $deps"
echo "$deps" | grep -q 'libsdl2-2\.0-0 (>=' || fail "Depends does not name SDL with its version: $deps"
dpkg-deb -x "$deb" "$t/root"
for f in "$t"/root/usr/bin/*; do
	file "$f" | grep -q 'ELF.*not stripped' && fail "${f##*/} is not stripped"
done
if command -v lintian >/dev/null 2>&1; then
	lintian "$deb" 2>&1 | grep -v 'running with root privileges' >"$t/lintian"
	grep -q '^[EW]: ' "$t/lintian" && { cat "$t/lintian"; fail "lintian"; }
else
	echo "package: lintian missing, not run (sh scripts/setup installs it)"
fi
[ $fails = 0 ] && echo "package: all good"
exit $fails
