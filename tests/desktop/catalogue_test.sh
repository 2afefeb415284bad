#!/bin/sh
# catalogue_test.sh: every message that the sources look up has its
# translation in each po/LANG.po, none of them fuzzy, no entry is left
# over from messages the sources no longer have, and the format of each
# translation takes the arguments of its English text.  Exit 77: gettext's
# tools are not installed.
set -u
src=$(cd "$(dirname "$0")/../.." && pwd)
for tool in xgettext msgcmp msgattrib msgfmt; do
	command -v $tool >/dev/null 2>&1 || { echo "SKIP: no $tool (Debian's gettext has it)"; exit 77; }
done
t=$(mktemp -d /tmp/wenjupoXXXXXX)
trap 'rm -rf "$t"' EXIT
fails=0
fail() {
	echo "FAIL: $*" >&2
	fails=$((fails + 1))
}
sh "$src/po/extract" "$t/wenju.pot" || { echo "FAIL: the messages could not be extracted" >&2; exit 1; }
for po in "$src"/po/*.po; do
	lang=$(basename "$po" .po)
	# Every message of the sources translated (msgcmp counts an
	# untranslated or fuzzy entry as missing) ...
	msgcmp "$po" "$t/wenju.pot" >"$t/log" 2>&1 || { cat "$t/log"; fail "$lang: messages without a translation"; }
	# ... and every entry of the catalogue a message of the sources.
	msgcmp --use-untranslated "$t/wenju.pot" "$po" >"$t/log" 2>&1 ||
		{ cat "$t/log"; fail "$lang: entries for messages the sources do not have"; }
	[ -z "$(msgattrib --only-fuzzy "$po")" ] || fail "$lang: fuzzy entries"
	[ -z "$(msgattrib --only-obsolete "$po")" ] || fail "$lang: obsolete entries"
	msgfmt --check -o /dev/null "$po" >"$t/log" 2>&1 || { cat "$t/log"; fail "$lang: msgfmt --check"; }
done
[ $fails = 0 ] && echo "catalogue: all good"
exit $fails
