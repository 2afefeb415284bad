#!/bin/sh
# install_test.sh BUILD: installs BUILD into a temporary DESTDIR and checks
# what is there, and uninstalls it; installs it into a temporary prefix and
# runs the editor from an empty folder with the installed WENJU.INI, with
# the user's own, and from a moved tree; opens a file through the desktop's
# menu entry; uninstalls from a prefix of its own and from a shared one;
# and checks the launcher's new-document names.
set -u
build=$(cd "$1" && pwd)
t=$(mktemp -d /tmp/wenjuinstXXXXXX)
fails=0
# An install writes its manifest and the list of the folders it made into
# the build tree, where make uninstall reads them: the user's own are kept
# aside and put back.
manifest=$build/install_manifest.txt
dirs=$build/install_dirs.txt
for f in "$manifest" "$dirs"; do
	[ -e "$f" ] && cp "$f" "$t/${f##*/}.kept"
done
cleanup() {
	for f in "$manifest" "$dirs"; do
		if [ -e "$t/${f##*/}.kept" ]; then cp "$t/${f##*/}.kept" "$f"; else rm -f "$f"; fi
	done
	rm -rf "$t"
}
trap cleanup EXIT
uninstall() {
	cmake -DMANIFEST="$manifest" -DDIRS="$dirs" -P "$(dirname "$0")/../../desktop/uninstall.cmake" >"$t/log" 2>&1 ||
		{ cat "$t/log"; fail "uninstall"; }
}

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
grep -qx 'Exec=/usr/bin/wenju-open %f' "$d/share/applications/wenju.desktop" ||
	fail "the menu entry does not start /usr/bin/wenju-open: $(grep Exec "$d/share/applications/wenju.desktop")"
for p in wenju wenju-convert wenju-mkfont wenju-prnview wenju-gbtext wenju-open; do
	page=$d/share/man/man1/$p.1.gz
	[ -r "$page" ] || { fail "no manual page $page"; continue; }
	warn=$(gzip -dc "$page" | groff -ww -z -man 2>&1)
	[ -z "$warn" ] || fail "$page: $warn"
done
# The Chinese page: groff reads it as UTF-8 (preconv), as man does.
page=$d/share/man/zh_CN/man1/wenju.1.gz
if [ -r "$page" ]; then
	warn=$(gzip -dc "$page" | groff -k -Tutf8 -ww -z -man 2>&1)
	[ -z "$warn" ] || fail "$page: $warn"
	# As man shows it on a Chinese desktop: no space after a Chinese
	# punctuation mark, before one, or between two Chinese characters
	# (where groff would put one for a line end of the source).
	if command -v man >/dev/null 2>&1 && command -v col >/dev/null 2>&1; then
		MANPATH=$d/share/man MANWIDTH=80 LANG=zh_CN.UTF-8 man -L zh_CN wenju 2>"$t/man.err" | LC_ALL=C.UTF-8 col -b >"$t/man.txt"
		[ -s "$t/man.txt" ] && [ ! -s "$t/man.err" ] || fail "man -L zh_CN wenju: $(cat "$t/man.err")"
		stray=$(LC_ALL=C.UTF-8 grep -nP \
			'[\x{3000}-\x{303f}\x{ff00}-\x{ffef}”] +[^ ]|[\x{4e00}-\x{9fff}] +[\x{4e00}-\x{9fff}]|[^ ] +[，。、；：！？）」》]' \
			"$t/man.txt" 2>&1)
		[ -z "$stray" ] || fail "the Chinese page, as man shows it, has stray spaces: $stray"
	else
		echo "SKIP: the Chinese page as man shows it: no man (Debian's man-db has it)"
	fi
else
	fail "no manual page $page"
fi
[ -r "$d/share/doc/wenju/copyright" ] && gzip -t "$d/share/doc/wenju/changelog.gz" ||
	fail "no copyright or changelog.gz in $d/share/doc/wenju"
meta=$d/share/metainfo/wenju.metainfo.xml
grep -q '<launchable type="desktop-id">wenju.desktop</launchable>' "$meta" ||
	fail "the metainfo does not launch wenju.desktop"
if command -v appstreamcli >/dev/null 2>&1; then
	appstreamcli validate --no-net "$meta" >"$t/log" 2>&1 || { cat "$t/log"; fail "the metainfo does not validate"; }
else
	echo "install: appstreamcli missing, the metainfo not validated (sh scripts/setup test installs it)"
fi
# A package's install leaves the caches to its triggers.
[ ! -e "$d/share/applications/mimeinfo.cache" ] || fail "an install under DESTDIR made mimeinfo.cache"
DESTDIR=$t/dest uninstall
left=$(find "$t/dest" -mindepth 1)
[ -z "$left" ] || fail "uninstall left $left"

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
# The installed catalogue: the launcher's and the editor's words in
# Chinese under zh_CN.UTF-8, in English under C, from the moved tree too.
[ -r "$t/moved/share/locale/zh_CN/LC_MESSAGES/wenju.mo" ] || fail "no catalogue in $t/moved/share/locale"
if locale -a 2>/dev/null | grep -qix 'zh_CN.utf-\{0,1\}8'; then
	for c in "zh_CN.UTF-8|wenju-open: $t/moved 是文件夹，不是文档" "C|wenju-open: $t/moved is a folder, not a document"; do
		(unset DISPLAY WAYLAND_DISPLAY LC_ALL LC_MESSAGES LANGUAGE; LANG=${c%%|*} "$t/moved/bin/wenju-open" "$t/moved") >"$t/got" 2>&1
		[ "$(cat "$t/got")" = "${c#*|}" ] || fail "launcher under ${c%%|*}: got '$(cat "$t/got")', wanted '${c#*|}'"
	done
else
	echo "SKIP: the launcher in Chinese: no zh_CN.UTF-8 locale here (Debian's locales-all has it)"
fi

# --- the desktop's "Open with", the prefix's bin off PATH ---
# The install brought the prefix's caches up to date; GIO lists the entry
# for plain text, and the entry opens a file with the editor.
for p in update-desktop-database gtk-update-icon-cache gio; do
	command -v $p >/dev/null 2>&1 || echo "install: $p missing, its checks skipped (sh scripts/setup test installs it)"
done
cmake --install "$build" --prefix "$t/open" >"$t/log" 2>&1 || { cat "$t/log"; fail "install into a prefix"; }
command -v update-desktop-database >/dev/null 2>&1 && { grep -q '^text/plain=.*wenju.desktop' "$t/open/share/applications/mimeinfo.cache" ||
	fail "the install did not update mimeinfo.cache"; }
command -v gtk-update-icon-cache >/dev/null 2>&1 && { [ -s "$t/open/share/icons/hicolor/icon-theme.cache" ] ||
	fail "the install did not update the icon cache"; }
if command -v gio >/dev/null 2>&1; then
	mkdir -p "$t/gio/home" "$t/gio/docs"
	gioenv="HOME=$t/gio/home XDG_DATA_HOME=$t/gio/home/.local XDG_CONFIG_HOME=$t/gio/home/.config
		XDG_DATA_DIRS=$t/open/share:/usr/share PATH=/usr/bin:/bin"
	env -i $gioenv gio mime text/plain >"$t/gio/mime" 2>&1
	grep -q 'wenju\.desktop' "$t/gio/mime" || fail "gio mime text/plain does not list wenju.desktop: $(cat "$t/gio/mime")"
	printf 'text opened\nkey 19\nkey 27\n' >"$t/gio/save.script"
	env -i $gioenv WENJU_SCRIPT="$t/gio/save.script" \
		gio launch "$t/open/share/applications/wenju.desktop" "$t/gio/docs/NEW.TXT" >"$t/gio/out" 2>&1 ||
		fail "gio launch: $(cat "$t/gio/out")"
	# The launch does not wait for the editor.
	n=0
	while [ "$(cat "$t/gio/docs/NEW.TXT" 2>/dev/null)" != "opened" ] && [ $n -lt 100 ]; do
		sleep 0.1
		n=$((n + 1))
	done
	[ "$(cat "$t/gio/docs/NEW.TXT" 2>/dev/null)" = "opened" ] ||
		fail "the menu entry did not open and save the file: $(cat "$t/gio/out")"
fi

# --- make uninstall: the folders the install made go, the others stay ---
# A prefix that already holds another program's entry and icon keeps them,
# with caches that no longer name ours; a prefix made by the install goes.
mkdir -p "$t/shared/share/applications" "$t/shared/share/icons/hicolor/16x16/apps"
printf '[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %%f\nMimeType=text/plain;\n' \
	>"$t/shared/share/applications/other.desktop"
cp "$t/open/share/icons/hicolor/16x16/apps/wenju.png" "$t/shared/share/icons/hicolor/16x16/apps/other.png"
uninstall
[ ! -e "$t/open" ] || fail "uninstall left $(find "$t/open")"
cmake --install "$build" --prefix "$t/shared" >"$t/log" 2>&1 || { cat "$t/log"; fail "install into a shared prefix"; }
uninstall
left=$(cd "$t/shared" && find . -type d | sort | tr '\n' ' ')
[ "$left" = ". ./share ./share/applications ./share/icons ./share/icons/hicolor ./share/icons/hicolor/16x16 \
./share/icons/hicolor/16x16/apps " ] || fail "uninstall from a shared prefix left the folders $left"
[ -e "$t/shared/share/applications/other.desktop" ] && [ -e "$t/shared/share/icons/hicolor/16x16/apps/other.png" ] ||
	fail "uninstall from a shared prefix removed another program's files"
left=$(find "$t/shared" -name '*wenju*')
[ -z "$left" ] || fail "uninstall from a shared prefix left $left"
grep -q wenju "$t/shared/share/applications/mimeinfo.cache" 2>/dev/null &&
	fail "mimeinfo.cache still names wenju.desktop after uninstall"

# --- the launcher's new documents ---
mkdir -p "$t/lb" "$t/docs"
cp "$t/moved/bin/wenju-open" "$t/lb/"
printf '#!/bin/sh\necho "$PWD $1"\n[ "$1" != --alert ] || { echo "$2" >&2; exit 1; }\n' >"$t/lb/wenju"
printf '#!/bin/sh\necho "$DOCS"\n' >"$t/lb/xdg-user-dir"
chmod +x "$t/lb/wenju" "$t/lb/xdg-user-dir"
day=$(date +%Y-%m-%d)
for want in "WENJU-$day.TXT" "WENJU-$day-2.TXT" "WENJU-$day-3.TXT"; do
	got=$(PATH=$t/lb:$PATH DOCS=$t/docs HOME=$t/home "$t/lb/wenju-open")
	[ "$got" = "$t/docs $want" ] || fail "launcher: got '$got', wanted '$t/docs $want'"
	: >"$t/docs/${got##* }"
done
# A link to nothing holds the day's name as a file does: the editor would
# write through it.
mkdir -p "$t/linked"
ln -s "$t/nowhere" "$t/linked/WENJU-$day.TXT"
got=$(PATH=$t/lb:$PATH DOCS=$t/linked HOME=$t/home "$t/lb/wenju-open")
[ "$got" = "$t/linked WENJU-$day-2.TXT" ] || fail "launcher beside a dangling link: got '$got'"
# No documents folder, or one that xdg-user-dir names but that is not
# there: the home folder.
for docs in "" "$t/gone"; do
	got=$(PATH=$t/lb:$PATH DOCS=$docs HOME=$t/home "$t/lb/wenju-open")
	[ "$got" = "$t/home WENJU-$day.TXT" ] || fail "launcher with the documents folder '$docs': got '$got'"
done
got=$(PATH=$t/lb:$PATH HOME=$t/home "$t/lb/wenju-open" "$t/docs/A B.TXT")
[ "$got" = "$t/docs A B.TXT" ] || fail "launcher with a file: got '$got'"
mkdir -p "$t/docs/-odd dir"
got=$(PATH=$t/lb:$PATH HOME=$t/home "$t/lb/wenju-open" "$t/docs/-odd dir/-n.txt")
[ "$got" = "$t/docs/-odd dir ./-n.txt" ] || fail "launcher with names that begin with -: got '$got'"
(cd "$t/docs" && PATH=$t/lb:$PATH HOME=$t/home "$t/lb/wenju-open" "-odd dir/-n.txt") >"$t/got" 2>&1
[ "$(cat "$t/got")" = "$t/docs/-odd dir ./-n.txt" ] || fail "launcher with a relative name that begins with -: got '$(cat "$t/got")'"
for bad in "$t/docs" ""; do
	if PATH=$t/lb:$PATH HOME=$t/home "$t/lb/wenju-open" "$bad" >"$t/got" 2>&1; then
		fail "launcher started the editor on '$bad': $(cat "$t/got")"
	fi
	grep -q -- "--alert" "$t/got" && grep -q "^wenju-open: " "$t/got" ||
		fail "launcher refused '$bad' without the editor's message: $(cat "$t/got")"
done
if (unset HOME; PATH=$t/lb:$PATH DOCS= "$t/lb/wenju-open") >"$t/got" 2>&1; then
	fail "launcher without HOME started the editor: $(cat "$t/got")"
fi
grep -q -- "--alert" "$t/got" && grep -q "^wenju-open: .*HOME" "$t/got" ||
	fail "launcher without HOME did not say so through the editor: $(cat "$t/got")"

[ $fails = 0 ] && echo "install: all good"
exit $fails
