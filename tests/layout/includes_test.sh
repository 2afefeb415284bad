#!/bin/sh
# includes_test.sh SOURCE - the arrows of the tree's includes run one way:
# no two folders of the programs include each other, however roundabout
# (a folder is a top-level folder, or one of tools/), the headers of a
# folder's inside/ are included only by the platform's folders (dos,
# window, lpt), which find them by their bare names, and a tool's folder is
# included by nothing outside it: what the programs share is a library of
# its own at the top of the tree (print/, wholefile/, words/ ...), not a
# part of a tool.  The links follow the includes: a folder's targets link
# only the targets of folders it includes (a library linked for nothing
# else would sit above or beside it all the same).  Says every arrow of a
# circle, every file that reaches where it may not, and every link that no
# include asks for.
set -u
cd "$1" || exit 2
fail=0
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT

folder() {	# the folder a path belongs to
	case $1 in
	tools/*) echo "$1" | cut -d/ -f1-2 ;;
	*) echo "$1" | cut -d/ -f1 ;;
	esac
}

for f in $(find . -path ./tests -prune -o -path ./bench -prune -o -path './build*' -prune -o \
	-path ./.git -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | sed 's#^\./##' | sort); do
	from=$(folder "$f")
	for inc in $(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$f"); do
		case $inc in
		*/*) to=$(folder "$inc") ;;
		*)
			if [ -e "$(dirname "$f")/$inc" ] || [ "${inc##*.}" = inc ]; then
				to=$from
			else
				to=
				for d in dos window lpt; do
					[ -e "$d/inside/$inc" ] && to=$d
				done
				if [ -z "$to" ]; then
					echo "$f: $inc is in no folder's inside/"
					fail=1
					continue
				fi
				case $from in
				dos | window | lpt) ;;
				*)
					echo "$f: includes $to/inside/$inc, which is inside the platform's folders only"
					fail=1
					;;
				esac
			fi
			;;
		esac
		case $inc in
		*/inside/*)
			echo "$f: includes $inc by its path; inside headers are found by their bare names"
			fail=1
			;;
		esac
		case $to in
		tools/*)
			if [ "$to" != "$from" ]; then
				echo "$f: includes $inc, a part of the tool $to; what programs share belongs in a library"
				fail=1
			fi
			;;
		esac
		[ "$to" != "$from" ] && echo "$from $to $f" >>"$edges"
	done
done

# tsort names the folders of any circle on its standard error.
if ! cut -d' ' -f1-2 "$edges" | sort -u | tsort >/dev/null 2>"$edges.loop"; then
	echo "the includes between these folders go round in a circle:"
	sed -n 's/^tsort: //p' "$edges.loop" | grep -v 'input contains a loop'
	fail=1
fi
rm -f "$edges.loop"

# The targets of each folder's CMakeLists.txt and what they link, as
# "T target folder" and "L target linked" lines (a call may span lines;
# platformfolder makes NAME and NAMEinside).
for f in $(find . -path ./tests -prune -o -path ./bench -prune -o -path './build*' -prune -o \
	-path ./.git -prune -o -name CMakeLists.txt -print | sed 's#^\./##' | grep / | sort); do
	sed 's/#.*//' "$f" | tr '\n' ' ' | awk -v dir="$(folder "$f")" '{
		s = $0
		while (match(s, /(add_library|add_executable|platformfolder|target_link_libraries)\([^)]*\)/)) {
			call = substr(s, RSTART, RLENGTH)
			s = substr(s, RSTART + RLENGTH)
			kind = substr(call, 1, index(call, "(") - 1)
			gsub(/^[^(]*\(|\)$/, "", call)
			n = split(call, w, /[ \t]+/)
			k = 1
			while (k <= n && w[k] == "")
				k++
			if (kind == "target_link_libraries") {
				for (i = k + 1; i <= n; i++)
					if (w[i] != "" && w[i] !~ /^(PUBLIC|PRIVATE|INTERFACE)$/)
						print "L", w[k], w[i]
			} else {
				print "T", w[k], dir
				if (kind == "platformfolder")
					print "T", w[k] "inside", dir
			}
		}
	}'
done >"$edges.cmake"
cut -d' ' -f1-2 "$edges" | sort -u >"$edges.pairs"
awk 'NR == FNR { if ($1 == "T") at[$2] = $3; next }
	$1 == "L" && ($3 in at) && at[$2] != at[$3] { print at[$2], at[$3], $2, $3 }' \
	"$edges.cmake" "$edges.cmake" | sort -u >"$edges.links"
while read -r from to target linked; do
	if ! grep -qx "$from $to" "$edges.pairs"; then
		echo "$target ($from) links $linked ($to), but nothing in $from includes a header of $to"
		fail=1
	fi
done <"$edges.links"
rm -f "$edges.cmake" "$edges.pairs" "$edges.links"
exit $fail
