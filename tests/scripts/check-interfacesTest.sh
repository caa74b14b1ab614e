#!/usr/bin/env bash
# Runs scripts/check-interfaces.sh on a small design document and source tree made here, and
# fails, showing the difference, when its report, its exit code or its list is not the expected one.
set -euo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-interfaces.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src/unit"

cat >"$work/design.md" <<'DOC'
# Overview

**Interfaces**

| name | meaning |
|---|---|
| `OutsideAnyPart` | before the first Part: not read |

# Part X0.4: What this document needs of another subsystem

**Interfaces**
- `ServiceOfOthers`: given by that subsystem's own Parts

# Part X1.101: Tables

**Data model**

| field | meaning |
|---|---|
| `FieldOfTheDataModel` | not in an Interfaces section |

**Interfaces**

| operation | meaning |
|---|---|
| `TThing.Create` | a Class.Method name is checked as its method |
| `TThing.MissingMethod` (x) | absent |
| `DeclaredFunction`, `AlsoMissing` | every name of the first cell |
| plain text | `NotInTheFirstColumn` |
| `ABCD_CONST` | no small letter: not checked |
| `abc` | too short: not checked |

# Part X1.102: Bullet lists

**Interfaces**
- `OpensTheItem` (`ArgumentName`): a text with `InTheText` and `CalledInTheText` (x).
- `First` → a result, `Second` / `Third` and `Fourth` or `Fifth`: the run of opening names
- `_ReservedName`: checked without its underscore
* `StarItem`: a star opens an item too
  - `NestedItem`: and so does an indented dash
- an item opening with text, then `CallWithoutBlank`(1), `NoCall` and `CallAfterBlank` (2)
- `GetDpiForWindow` (`LibName`, `ProcName`): what a Part only calls, and argument names
Plain text with `CallInAParagraph` (x) is no item.
## A subheading does not end the section
- `UnderSubheading`: still read

**Algorithms**
- `AfterTheSection` (x): not read

# Part X1.103: A Part whose names are all there

**Interfaces**
- `DeclaredFunction`: declared
- `unit`: the name of a header counts as declared
DOC

# The headings are written with a mark after "Part" that is taken out here, so that the numbers in
# this file read as no document's own.
sed -i 's/^# Part X/# Part /' "$work/design.md"

cat >"$work/src/unit.h" <<'HDR'
#pragma once
class TThing
{
public:
    TThing(); // Create
    void Create();
    void StarItem();
};
void DeclaredFunction();
int OpensTheItem(int ArgumentName);
void First(); void Third(); void Fifth();
HDR
cat >"$work/src/unit/more.h" <<'HDR'
#pragma once
// ReservedName, UnderSubheading and CallAfterBlank are named in comments only: that still counts.
void CallAfterBlank();
HDR

fail=0
expect() { # what, expected text, actual text
    if [ "$2" != "$3" ]; then
        echo "$1 differs:" >&2
        diff <(echo "$2") <(echo "$3") >&2 || true
        fail=1
    fi
}

set +e
report=$("$script" --src "$work/src" "$work/design.md")
rc=$?
set -e
# Sorted by byte value, as the names are compared: "CallW" comes before "Calle".
expect "report" "7 listed names absent from headers (of 21 mentions)
design.md 1.101: AlsoMissing, TThing.MissingMethod
design.md 1.102: CallWithoutBlank, CalledInTheText, Fourth, NestedItem, Second" "$report"
expect "exit code" 1 "$rc"

expect "list" "AlsoMissing
ArgumentName
CallAfterBlank
CallWithoutBlank
CalledInTheText
DeclaredFunction
Fifth
First
Fourth
NestedItem
OpensTheItem
Second
StarItem
TThing.Create
TThing.MissingMethod
Third
UnderSubheading
_ReservedName
unit" "$("$script" --list --src "$work/src" "$work/design.md")"

# With every name declared: a zero count and success.
cat >>"$work/src/unit/more.h" <<'HDR'
void AlsoMissing(); void CalledInTheText(); void CallWithoutBlank(); void Fourth(); void Second();
struct TThing2 { void MissingMethod(); void NestedItem(); };
HDR
set +e
report=$("$script" --src "$work/src" "$work/design.md")
rc=$?
set -e
expect "report when complete" "0 listed names absent from headers (of 21 mentions)" "$report"
expect "exit code when complete" 0 "$rc"

# Usage errors.
for args in "" "--src" "--bogus $work/design.md" "$work/missing.md" "--src $work/none $work/design.md"; do
    set +e
    # shellcheck disable=SC2086 # the arguments are split on purpose
    "$script" $args >/dev/null 2>&1
    rc=$?
    set -e
    expect "exit code of '$args'" 2 "$rc"
done
exit $fail
