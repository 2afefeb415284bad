#!/bin/sh
# oldsample_test.sh BUILD: the demo's old-version document converts to the
# text that scripts/mkold holds, every character in its place.
set -u
build=$(cd "$1" && pwd)
here=$(dirname "$0")
t=$(mktemp -d /tmp/wenjuoldXXXXXX)
trap 'rm -rf "$t"' EXIT
sh "$here/../../scripts/mkold" "$t/OLD.TXT" || exit 1
"$build/converter" "$t/OLD.TXT" || { echo "FAIL: the converter refused OLD.TXT"; exit 1; }
"$build/gbtext" --to-utf8 "$t/OLD.GB" "$t/got" || exit 1
# The text as mkold writes it, between its printf and the iconv.
sed -n "/^printf '%s\\\\n' \\\\\$/,/|\$/p" "$here/../../scripts/mkold" |
	sed -n "s/^	'\\(.*\\)'.*/\\1/p" >"$t/want"
[ -s "$t/want" ] || { echo "FAIL: no text found in scripts/mkold"; exit 1; }
cmp -s "$t/got" "$t/want" || { echo "FAIL: OLD.TXT converts to"; cat "$t/got"; echo "instead of"; cat "$t/want"; exit 1; }
grep -q "$(printf '\r')" "$t/OLD.TXT" || { echo "FAIL: OLD.TXT has no DOS line ends"; exit 1; }
echo "old sample: all good"
