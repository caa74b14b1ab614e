#!/bin/bash
# The first restore point of a machine, whose maker was stopped after the point's folder took its name
# and before its index was written (no index.txt at all, the maker's note naming the point): the next
# opening lists the point, without a word about it, and the note goes. An opening of a machine without
# any restore point makes no restore-point folder and no index.
. "$(dirname "$0")/common.sh"
cp -a "$demo" "$work/m"
m=$work/m
points=$m/restorepoints

rm -rf "$points"
"$dev" hive restorepoints --machine "$m" > "$work/out.txt" 2> "$work/err.txt" ||
    { echo "no points: listing failed: $(cat "$work/err.txt")"; fail=1; }
[ -s "$work/out.txt" ] && { echo "no points: listed $(cat "$work/out.txt")"; fail=1; }
[ -e "$points" ] && { echo "no points: an opening made $points"; fail=1; }

"$dev" hive restorepoint --machine "$m" > "$work/out.txt" 2> "$work/err.txt" ||
    { echo "the point was not made: $(cat "$work/err.txt")"; fail=1; }
grep -q "^restore point	1	" "$work/out.txt" || { echo "not point 1: $(cat "$work/out.txt")"; fail=1; }
first=$("$dev" hive restorepoints --machine "$m" 2> /dev/null)

# As the maker leaves it when it is stopped there.
rm -f "$points/index.txt"
printf 'RP1\n' > "$points/making.txt"
"$dev" hive restorepoints --machine "$m" > "$work/out.txt" 2> "$work/err.txt" ||
    { echo "listing after the stop failed: $(cat "$work/err.txt")"; fail=1; }
[ "$(cat "$work/out.txt")" = "$first" ] ||
    { echo "point 1 is not listed as before: '$(cat "$work/out.txt")', want '$first'"; fail=1; }
[ -e "$points/making.txt" ] && { echo "making.txt is left"; fail=1; }
[ -f "$points/index.txt" ] || { echo "no index was written"; fail=1; }
grep -q "RP1" "$work/err.txt" && { echo "the point the user asked for was told: $(cat "$work/err.txt")"; fail=1; }

# Entered once: it can be put back, and the next point is point 2.
"$dev" hive restorepoint --machine "$m" 1 > "$work/out.txt" 2> "$work/err.txt" ||
    { echo "point 1 cannot be put back: $(cat "$work/err.txt")"; fail=1; }
"$dev" hive restorepoints --machine "$m" > /dev/null 2>&1
"$dev" hive restorepoint --machine "$m" > "$work/out.txt" 2> "$work/err.txt"
grep -q "^restore point	2	" "$work/out.txt" || { echo "the next point is not 2: $(cat "$work/out.txt")"; fail=1; }
exit $fail
