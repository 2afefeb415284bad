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
# cpack's install writes the manifest and the list of folders made into the
# build tree, where make uninstall would read them: the user's own are kept
# aside and put back.
for f in "$build/install_manifest.txt" "$build/install_dirs.txt"; do
	[ -e "$f" ] && cp "$f" "$t/${f##*/}.kept"
done
cleanup() {
	for f in "$build/install_manifest.txt" "$build/install_dirs.txt"; do
		if [ -e "$t/${f##*/}.kept" ]; then cp "$t/${f##*/}.kept" "$f"; else rm -f "$f"; fi
	done
	rm -rf "$t"
}
trap cleanup EXIT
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
