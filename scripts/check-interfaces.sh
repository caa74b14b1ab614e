#!/usr/bin/env bash
# Lists the names that the "Interfaces" sections of Markdown design documents give and that no
# header under src/ declares, Part by Part, and fails when there is any.
#   scripts/check-interfaces.sh [--list] [--src FOLDER] DOCUMENT.md...
# A Part starts at a "# Part N.M" heading; its Interfaces section runs from a line that begins
# with "**Interfaces" to the next line that begins with "**" (or the next "# " heading). Taken
# from that section:
#   - table rows: every `Name` of the first column;
#   - bullet items ("- " or "* "): every `Name` of the run the item opens with (names joined by
#     ",", "/", "and" or "or", each perhaps followed by "(arguments)" and "→ result", whose names
#     count too), and every `Name` anywhere in the item that is followed by "(" (one blank allowed
#     between).
# A Part numbered 0.N only says what its document needs of another subsystem, whose own Parts
# give those names: it is skipped. `Class.Method` is checked as Method. Not checked: names of
# fewer than four characters, names without a small letter (constants, macros), the Windows
# facilities and argument names in the list below, and the leading underscore of a name C++
# reserves (`_CreateMasks` is checked as CreateMasks).
# A name counts as declared when it occurs as a whole word in a header under src/ (or the folder
# --src gives), or is the name of such a header (a unit).
# The report gives a count line, then "DOCUMENT PART: names" for each Part with absent names, in
# document order; it exits 1 when a name is absent, 2 on a usage error.
# With --list it prints every name it checks, one per line (as the document writes it), and
# checks nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
list=false
src=$root/src
docs=()
while (($#)); do
    case $1 in
    --list) list=true ;;
    --src)
        [ $# -ge 2 ] || { echo "--src needs a folder" >&2; exit 2; }
        src=$2
        shift
        ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) docs+=("$1") ;;
    esac
    shift
done
if ((${#docs[@]} == 0)); then
    echo "usage: scripts/check-interfaces.sh [--list] [--src FOLDER] DOCUMENT.md..." >&2
    exit 2
fi
for d in "${docs[@]}"; do
    [ -f "$d" ] || { echo "no such document: $d" >&2; exit 2; }
done
[ -d "$src" ] || { echo "no such folder: $src" >&2; exit 2; }

# Names a Part only calls (a Windows facility) or that name an argument.
not_asked="GetDpiForWindow LibName ProcName"

ids=$(mktemp)
trap 'rm -f "$ids"' EXIT
{
    echo # never empty, so that the documents are never taken for the list of names
    find "$src" -name '*.h' -exec basename {} .h \;
    find "$src" -name '*.h' -exec cat {} + | grep -oE '[A-Za-z_][A-Za-z0-9_]*' || true
} | LC_ALL=C sort -u >"$ids"

# One line per mention: "L<TAB>name", and for an absent one also
# "A<TAB>order of its Part<TAB>DOCUMENT PART<TAB>name"; at the end "M<TAB>mentions".
report=$(LC_ALL=C awk -v notAsked="$not_asked" '
function reset() { part = ""; inif = 0 }
# Every `Name` of text, scanned left to right as a regular-expression search finds them one after
# another; with paren, only those followed by an optional blank and "(".
function names(text, paren, out,    n, i, rest, m, whole) {
    n = 0
    i = 1
    while (i <= length(text)) {
        rest = substr(text, i)
        if (substr(rest, 1, 1) == "`") {
            if (paren)
                m = match(rest, /^`[A-Za-z_][A-Za-z0-9_.]*`[ \t]?\(/)
            else
                m = match(rest, /^`[A-Za-z_][A-Za-z0-9_.]*`/)
            if (m) {
                whole = RLENGTH
                match(rest, /^`[A-Za-z_][A-Za-z0-9_.]*`/)
                out[++n] = substr(rest, 2, RLENGTH - 2)
                i += whole
                continue
            }
        }
        i++
    }
    return n
}
# The opening run of names of a bullet item: the text it spans (empty when the item does not
# open with a name).
function opening(line,    rest, start, span) {
    if (!match(line, /^[ \t]*[-*][ \t]+/))
        return ""
    rest = substr(line, RLENGTH + 1)
    start = rest
    while (match(rest, /^`[A-Za-z_][A-Za-z0-9_.]*`/)) {
        rest = substr(rest, RLENGTH + 1)
        if (match(rest, /^[ \t]*\([^)]*\)/))
            rest = substr(rest, RLENGTH + 1)
        if (match(rest, /^[ \t]*→[^,;\/]*/))
            rest = substr(rest, RLENGTH + 1)
        sub(/^[ \t]*/, "", rest)
        if (match(rest, /^(,|\/|and|or)/))
            rest = substr(rest, RLENGTH + 1)
        sub(/^[ \t]*/, "", rest)
    }
    span = length(start) - length(rest)
    return substr(start, 1, span)
}
function check(name,    last) {
    last = name
    sub(/^.*\./, "", last)
    if (last ~ /^_[A-Z]/)
        last = substr(last, 2)
    if (length(last) < 4 || (last ~ /[A-Z]/ && last !~ /[a-z]/) || (last in skip))
        return
    mentions++
    print "L\t" name
    if (!(last in declared)) {
        key = doc " " part
        if (!(key in order))
            order[key] = ++parts
        print "A\t" order[key] "\t" key "\t" name
    }
}
BEGIN { n = split(notAsked, a, " "); for (i = 1; i <= n; i++) skip[a[i]] = 1 }
FNR == NR { declared[$0] = 1; next }
FNR == 1 { doc = FILENAME; sub(/^.*\//, "", doc); reset() }
{
    line = $0
    sub(/\r$/, "", line)
    if (match(line, /^# Part [0-9]+\.[0-9]+/)) {
        part = substr(line, 8, RLENGTH - 7)
        if (part ~ /^0\./)
            part = ""
        inif = 0
        next
    }
    if (substr(line, 1, 2) == "# ") { part = ""; next }
    if (substr(line, 1, 2) == "**") { inif = (substr(line, 1, 12) == "**Interfaces"); next }
    if (!inif || part == "")
        next
    k = 0
    delete found
    if (substr(line, 1, 1) == "|") {
        split(line, cells, "|")
        k = names(cells[2], 0, found)
    } else if (line ~ /^[ \t]*[-*][ \t]/) {
        k = names(opening(line), 0, found)
        delete more
        m = names(line, 1, more)
        for (j = 1; j <= m; j++)
            found[++k] = more[j]
    }
    for (j = 1; j <= k; j++)
        check(found[j])
}
END { print "M\t" mentions + 0 }
' "$ids" "${docs[@]}")

if $list; then
    printf '%s\n' "$report" | awk -F'\t' '$1 == "L" { print $2 }' | LC_ALL=C sort -u
    exit 0
fi
mentions=$(printf '%s\n' "$report" | awk -F'\t' '$1 == "M" { print $2 }')
absent=$(printf '%s\n' "$report" | awk -F'\t' -v OFS='\t' '$1 == "A" { print $2, $3, $4 }' |
    LC_ALL=C sort -t$'\t' -k1,1n -k3,3 -u)
count=$(printf '%s' "$absent" | grep -c . || true)
echo "$count listed names absent from headers (of $mentions mentions)"
[ "$count" -eq 0 ] && exit 0
printf '%s\n' "$absent" | awk -F'\t' '
$1 != last { if (NR > 1) print line; line = $2 ": " $3; last = $1; next }
{ line = line ", " $3 }
END { print line }'
exit 1
