#!/bin/sh
# words_test.sh BUILD: the tools' errors and usage on standard error (and
# the usage on standard output) in Chinese under zh_CN.UTF-8, found in the
# build tree's catalogue, and in English, as ever, under C.  Exit 77: the
# locale is not there.
set -u
build=$(cd "$1" && pwd)
locale -a 2>/dev/null | grep -qix 'zh_CN.utf-\{0,1\}8' ||
	{ echo "SKIP: no zh_CN.UTF-8 locale here (Debian's locales-all has it)"; exit 77; }
t=$(mktemp -d /tmp/wenjuwordsXXXXXX)
trap 'rm -rf "$t"' EXIT
cd "$t" || exit 1
fails=0
fail() {
	echo "FAIL: $*" >&2
	fails=$((fails + 1))
}
: >empty.prn
printf 'a\377\n' >bad.txt
# says LANG WANT PROGRAM ARGS...: PROGRAM's output holds the line WANT;
# PROGRAM is in the folder at.
at=$build
says() {
	lang=$1 want=$2
	shift 2
	env -u LC_ALL -u LC_MESSAGES -u LC_CTYPE -u LANGUAGE LANG="$lang" "$at/$@" >"$t/got" 2>&1
	grep -qxF -- "$want" "$t/got" || fail "$lang $*: no line '$want' in: $(cat "$t/got")"
}
says zh_CN.UTF-8 "converter：无法打开 NOFILE：没有那个文件或目录" converter NOFILE
says C "converter: cannot open NOFILE: No such file or directory" converter NOFILE
says zh_CN.UTF-8 "gbtext：bad.txt：第 1 行第 2 列：字节 FF 不是 UTF-8" gbtext --from-utf8 bad.txt out.txt
says C "gbtext: bad.txt: line 1, column 2: byte FF not UTF-8" gbtext --from-utf8 bad.txt out.txt
says zh_CN.UTF-8 "gbtext：未知或重复的选项 --bogus" gbtext --bogus
says C "gbtext: unknown or repeated option --bogus" gbtext --bogus
says zh_CN.UTF-8 "mkfont：NOFILE：无法打开：没有那个文件或目录" mkfont NOFILE out.bin
says C "mkfont: NOFILE: cannot open: No such file or directory" mkfont NOFILE out.bin
says zh_CN.UTF-8 "prnview：empty.prn：空数据流；无法从开头的字节判断打印机类型（请给出 --hp 或 --epson）" prnview empty.prn page
says C "prnview: empty.prn: empty stream; cannot tell the printer from the first bytes (give --hp or --epson)" prnview empty.prn page
says zh_CN.UTF-8 "用法：prnview [--hp | --epson] [--paper a4 | letter] 数据流 输出前缀" prnview --help
says C "usage: prnview [--hp | --epson] [--paper a4 | letter] STREAM OUTPREFIX" prnview --help
# A locale whose language has no catalogue is English.
says de_DE.UTF-8 "converter: cannot open NOFILE: No such file or directory" converter NOFILE
# Called by the names they are installed as, the programs say theirs.
mkdir bin
for p in "editor wenju" "converter wenju-convert" "gbtext wenju-gbtext" "mkfont wenju-mkfont" \
	"prnview wenju-prnview"; do
	ln -s "$build/${p% *}" "bin/${p#* }"
done
at=$t/bin
says zh_CN.UTF-8 "wenju-convert：无法打开 NOFILE：没有那个文件或目录" wenju-convert NOFILE
says C "wenju-gbtext: unknown or repeated option --bogus" wenju-gbtext --bogus
says C "usage: wenju-gbtext --to-utf8 IN OUT" wenju-gbtext --help
says zh_CN.UTF-8 "      wenju-gbtext --from-utf8 [--replace] 输入 输出" wenju-gbtext --help
says C "wenju-mkfont: NOFILE: cannot open: No such file or directory" wenju-mkfont NOFILE out.bin
says C "usage: wenju-mkfont [OPTION]... SOURCE OUTPUT" wenju-mkfont --help
says C "wenju-prnview: unknown option --bogus" wenju-prnview --bogus
says zh_CN.UTF-8 "      wenju-prnview [--hp | --epson] [--paper a4 | letter] --show 数据流" wenju-prnview --help
says C "Usage: wenju FILE" wenju --help
want="wenju: no window: no display to open a window on (WENJU_VIDEO=none runs without one)"
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u LC_ALL LANG=C WENJU_VIDEO=window "$at/wenju" DOC.TXT \
	>"$t/got" 2>&1
grep -qxF -- "$want" "$t/got" || fail "wenju without a display: no line '$want' in: $(cat "$t/got")"
# The editor's --help names every environment variable that the README's
# table of settings and its account of --help name.
src=$(cd "$(dirname "$0")/../.." && pwd)
LANG=C "$build/editor" --help >help.txt 2>&1
vars=$( { sed -n '/^## Settings/,/^### /p' "$src/README.md" | grep -o '^| `[A-Z_]*`';
	sed -n '/^name is opened as `.\/--help`). `--help` names/,/^$/p' "$src/README.md" | grep -o '`[A-Z][A-Z_]*`'; } |
	tr -d '|` ' | sort -u)
[ -n "$vars" ] || fail "no environment variables found in the README"
for v in $vars; do
	grep -q "\b$v\b" help.txt || fail "editor --help does not name $v"
done
[ -e out.txt ] && fail "gbtext wrote out.txt"
[ $fails = 0 ] && echo "words: all good"
exit $fails
