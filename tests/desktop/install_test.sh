#!/bin/sh
# install_test.sh BUILD: installs BUILD into a temporary DESTDIR and checks
# what is there; installs it into a temporary prefix and runs the editor
# from an empty folder with the installed WENJU.INI, with the user's own,
# and from a moved tree; checks the launcher's new-document names; and
# uninstalls again.
set -u
build=$(cd "$1" && pwd)
t=$(mktemp -d /tmp/wenjuinstXXXXXX)
fails=0
# An install writes its manifest into the build tree, where make uninstall
# reads it: the user's own is kept aside and put back.
manifest=$build/install_manifest.txt
[ -e "$manifest" ] && cp "$manifest" "$t/manifest.kept"
cleanup() {
	if [ -e "$t/manifest.kept" ]; then cp "$t/manifest.kept" "$manifest"; else rm -f "$manifest"; fi
	rm -rf "$t"
}
trap cleanup EXIT

fail() {
	echo "FAIL: $*" >&2
	fails=$((fails + 1))
}

# --- into a DESTDIR, as a package build does ---
DESTDIR=$t/dest cmake --install "$build" --prefix /usr >"$t/log" 2>&1 || { cat "$t/log"; fail "install into DESTDIR"; }
d=$t/dest/usr
for p in wenju wenju-convert wenju-mkfont wenju-prnview wenju-gbtext wenju-open; do
	[ -x "$d/bin/$p" ] || fail "no program $d/bin/$p"
done
[ "$(stat -c %s "$d/share/wenju/FONT" 2>/dev/null)" = 258688 ] || fail "the font is not 258,688 bytes"
head -c 6 "$d/share/wenju/WENJU.INI" 2>/dev/null | grep -q '^FONT' || fail "WENJU.INI does not name FONT"
desktop-file-validate "$d/share/applications/wenju.desktop" || fail "the desktop file does not validate"
for px in 16 32 48 64 128; do
	icon=$d/share/icons/hicolor/${px}x$px/apps/wenju.png
	# The PNG's width and height, from its header.
	size=$(od -An -tu1 -j16 -N8 "$icon" 2>/dev/null | tr -s ' ' | sed 's/^ //')
	[ "$size" = "0 0 0 $px 0 0 0 $px" ] || fail "icon $icon is not $px pixels square ($size)"
done
for p in wenju wenju-convert wenju-mkfont wenju-prnview wenju-gbtext wenju-open; do
	page=$d/share/man/man1/$p.1
	[ -r "$page" ] || { fail "no manual page $page"; continue; }
	warn=$(groff -ww -z -man "$page" 2>&1)
	[ -z "$warn" ] || fail "$page: $warn"
done
DESTDIR=$t/dest cmake -DMANIFEST="$manifest" -P "$(dirname "$0")/../../desktop/uninstall.cmake" >/dev/null ||
	fail "uninstall"
left=$(find "$t/dest" -type f)
[ -z "$left" ] || fail "uninstall left $left"
[ ! -e "$d/share/wenju" ] || fail "uninstall left the folder $d/share/wenju"

# --- into a prefix, run from an empty folder ---
cmake --install "$build" --prefix "$t/pfx" >"$t/log" 2>&1 || { cat "$t/log"; fail "install into a prefix"; }
mkdir -p "$t/empty" "$t/home"
printf 'shot s.png\nkey 27\n' >"$t/empty/go.script"
# run NAME: the installed editor in the empty folder; its output in NAME.out.
run() {
	(cd "$t/empty" && HOME=$t/home WENJU_SCRIPT=go.script "$t/${bin:-pfx}/bin/wenju" DOC.TXT \
		>"$t/$1.out" 2>&1)
	echo $? >"$t/$1.rc"
	[ -e "$t/empty/s.png" ] && mv "$t/empty/s.png" "$t/$1.png"
}
unset XDG_CONFIG_HOME
run installed
[ "$(cat "$t/installed.rc")" = 0 ] && [ -e "$t/installed.png" ] ||
	fail "the editor did not run with the installed WENJU.INI: $(cat "$t/installed.out")"

# The user's WENJU.INI comes first; its relative font path is read beside it.
export XDG_CONFIG_HOME=$t/xdg
mkdir -p "$t/xdg/wenju"
printf 'NOFONT\r\n' >"$t/xdg/wenju/WENJU.INI"
run nofont
grep -q "WENJU.INI or $t/xdg/wenju/NOFONT not found" "$t/nofont.out" ||
	fail "the user's WENJU.INI was not read first: $(cat "$t/nofont.out")"
printf 'MYFONT\r\n' >"$t/xdg/wenju/WENJU.INI"
head -c 258688 /dev/zero >"$t/xdg/wenju/MYFONT"
run mine
[ "$(cat "$t/mine.rc")" = 0 ] && [ -e "$t/mine.png" ] ||
	fail "the editor did not run with the user's WENJU.INI: $(cat "$t/mine.out")"
cmp -s "$t/mine.png" "$t/installed.png" && fail "the user's blank font was not the one drawn"
unset XDG_CONFIG_HOME

# Nothing anywhere: the message names the folders looked in.
mkdir -p "$t/bare/bin"
cp "$t/pfx/bin/wenju" "$t/bare/bin/"
bin=bare run none
grep -q "looked for WENJU.INI in the current folder, in $t/home/.config/wenju/" "$t/none.out" ||
	fail "no folders named: $(cat "$t/none.out")"

# A moved tree finds its own data.
mv "$t/pfx" "$t/moved"
bin=moved run moved
cmp -s "$t/moved.png" "$t/installed.png" || fail "the moved tree did not run as before: $(cat "$t/moved.out")"

# --- the launcher's new documents ---
mkdir -p "$t/lb" "$t/docs"
cp "$t/moved/bin/wenju-open" "$t/lb/"
printf '#!/bin/sh\necho "$PWD $1"\n' >"$t/lb/wenju"
printf '#!/bin/sh\necho "$DOCS"\n' >"$t/lb/xdg-user-dir"
chmod +x "$t/lb/wenju" "$t/lb/xdg-user-dir"
day=$(date +%Y-%m-%d)
for want in "WENJU-$day.TXT" "WENJU-$day-2.TXT" "WENJU-$day-3.TXT"; do
	got=$(PATH=$t/lb:$PATH DOCS=$t/docs HOME=$t/home "$t/lb/wenju-open")
	[ "$got" = "$t/docs $want" ] || fail "launcher: got '$got', wanted '$t/docs $want'"
	: >"$t/docs/${got##* }"
done
got=$(PATH=$t/lb:$PATH DOCS= HOME=$t/home "$t/lb/wenju-open")
[ "$got" = "$t/home WENJU-$day.TXT" ] || fail "launcher without a documents folder: got '$got'"
got=$(PATH=$t/lb:$PATH HOME=$t/home "$t/lb/wenju-open" "$t/docs/A B.TXT")
[ "$got" = "$t/docs A B.TXT" ] || fail "launcher with a file: got '$got'"

[ $fails = 0 ] && echo "install: all good"
exit $fails
