# road_lib.sh: what the road scripts under Xvfb share, sourced by each of them after it has set
# `program` (the program to start), `xshot` (the picture taker) and `out` (the folder for the
# pictures and the program's output). Each road runs in a fresh home, removed at its end.
# Each road has an X server of its own: Xvfb picks a free display and writes its number when it is
# ready (-displayfd), so two runs side by side never share or guess one. Every wait is for a state
# the road needs (a window shown or gone, a part of the window drawn anew and still, a button drawn
# enabled), never a fixed time; a state that does not come in its time fails the step.
mkdir -p "$out"
rm -f "$out"/*.png "$out"/*.log
home=$(mktemp -d)
failed=0
pid=
main=
wx=0
wy=0
size=
xvfb=
finish() {
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && kill "$pid" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$home"
}
trap finish EXIT
export HOME=$home XDG_DATA_HOME=$home/data WINEPREFIX='' QT_QPA_PLATFORM=xcb
unset XAUTHORITY
"${CVN_XVFB:-Xvfb}" -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3> "$home/display" 2> "$out/xvfb.log" &
xvfb=$!
for _ in $(seq 1 600); do
    grep -qx '[0-9][0-9]*' "$home/display" 2>/dev/null && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
done
grep -qx '[0-9][0-9]*' "$home/display" 2>/dev/null || {
    echo "FAILED: Xvfb did not start (see $out/xvfb.log)"
    exit 1
}
export DISPLAY=:$(cat "$home/display")
echo "Xvfb on $DISPLAY"

fail() { echo "FAILED: $*"; failed=1; }
# The picture taker counts in the screen's pixels, whatever scale the program is given.
xs() { env -u QT_SCALE_FACTOR "$xshot" "$@"; }
shot() { xs "$out/$1.png" 2>/dev/null || fail "no picture $1"; }
# A picture of a part of the main window (coordinates in the window) in the file $1.
look() { xs "$1" $((wx + $2)) $((wy + $3)) "$4" "$5" 2>/dev/null; }
# The same kept among the road's pictures as $1.png.
part() { look "$out/$1.png" "$2" "$3" "$4" "$5"; }
# A click at a point of the main window (coordinates in the window). What it starts is waited for by
# the step that needs it.
click() { xdotool mousemove $((wx + $1)) $((wy + $2)) click 1; }

# Waits until the part $2 $3 $4 $5 of the main window differs from the picture $1 (taken before the
# step with `look`) and then looks the same twice in a row: the step's result is drawn. At most $6 s
# (else 30); false when it did not come.
changed() {
    local end=$((SECONDS + ${6:-30})) now=$home/changed-now.png last=$home/changed-last.png
    rm -f "$last"
    while [ "$SECONDS" -lt "$end" ]; do
        look "$now" "$2" "$3" "$4" "$5"
        if ! cmp -s "$1" "$now"; then
            cmp -s "$now" "$last" && return 0
            mv -f "$now" "$last"
        fi
        sleep 0.2
    done
    return 1
}
# Clicks at $1 $2 and waits until the part $3 $4 $5 $6 of the window is drawn anew (at most $7 s,
# else 30); $8 names the step for the failure.
click_until() {
    look "$home/before.png" "$3" "$4" "$5" "$6"
    click "$1" "$2"
    changed "$home/before.png" "$3" "$4" "$5" "$6" "${7:-30}" || fail "${8:-click at $1,$2}: the window did not change"
}
# Waits until the main window looks the same twice in a row, a moment apart (what the program was
# drawing is drawn); at most $1 s (else 15).
settle() {
    local end=$((SECONDS + ${1:-15})) a=$home/settle-a.png b=$home/settle-b.png
    look "$a" 0 0 "${size%x*}" "${size#*x}"
    while [ "$SECONDS" -lt "$end" ]; do
        sleep 0.3
        look "$b" 0 0 "${size%x*}" "${size#*x}"
        cmp -s "$a" "$b" && return 0
        mv -f "$b" "$a"
    done
    return 1
}
# Waits until the button in the part $1 $2 $3 $4 of the window is drawn enabled (its caption black,
# not grey); at most $5 s (else 30). False when it stayed disabled.
enabled() {
    local end=$((SECONDS + ${5:-30}))
    while [ "$SECONDS" -lt "$end" ]; do
        local dark
        dark=$(xs --dark $((wx + $1)) $((wy + $2)) "$3" "$4" 2>/dev/null)
        [ "${dark:-0}" -gt 10 ] 2>/dev/null && return 0
        sleep 0.2
    done
    return 1
}
ini_file() { find "$home" -name CVN.ini | head -1; }
# The settings file as text, without its line ends' carriage returns.
ini() { iconv -f utf-16 -t utf-8 "$(ini_file)" 2>/dev/null | tr -d '\r'; }

# Waits until a shown window with a name matching $1 is there (at most $2 s, else 20 s) and prints
# its id.
window() {
    local w=
    for _ in $(seq 1 $((${2:-20} * 5))); do
        w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
        [ -n "$w" ] && break
        sleep 0.2
    done
    echo "$w"
}

# A shown window of the program other than the main window and $2 (a dialog), waited for at most
# $1 seconds; prints its id, or nothing when none came.
wait_dialog() {
    local seconds=$1 skip=${2:-}
    for _ in $(seq 1 $((seconds * 5))); do
        for w in $(xdotool search --onlyvisible --name 'Corvenna' 2>/dev/null); do
            [ "$w" = "$main" ] && continue
            [ -n "$skip" ] && [ "$w" = "$skip" ] && continue
            echo "$w"
            return 0
        done
        sleep 0.2
    done
    return 1
}

# Starts the program with the arguments after $1 (its output in program-$1.log) and waits for its
# main window: `pid`, `main`, the window's place `wx`, `wy` and its `size` are set.
start() {
    local name=$1
    shift
    "$program" "$@" > "$out/program-$name.log" 2>&1 &
    pid=$!
    main=$(window '^Corvenna 11\.3' 60)
    [ -n "$main" ] || { fail "start $name: no window"; return 1; }
    # The splash closes 2.5 s after the first idle moment: the main window is then the program's only
    # shown window.
    local w
    for _ in $(seq 1 300); do
        w=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -vx "$main")
        [ -z "$w" ] && break
        sleep 0.2
    done
    [ -z "$w" ] || fail "start $name: the splash stayed"
    eval "$(xdotool getwindowgeometry --shell "$main")"
    wx=$X
    wy=$Y
    size="${WIDTH}x${HEIGHT}"
    settle 30 || fail "start $name: the window did not settle"
}

# Waits at most $2 s (else 30) until the window $1 is gone.
wait_gone() {
    for _ in $(seq 1 $((${2:-30} * 5))); do
        xdotool getwindowname "$1" > /dev/null 2>&1 || return 0
        [ -z "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -x "$1")" ] && return 0
        sleep 0.2
    done
    return 1
}

# Waits until a window of the program other than the main window and $1 (a menu, a box) is shown,
# at most $2 s (else 20); prints its id.
popup() {
    local w
    for _ in $(seq 1 $((${2:-20} * 5))); do
        w=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -vx "$main" | grep -vx "${1:-none}" | head -1)
        [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 0.2
    done
    return 1
}

# Closes through the help menu (its Exit item, E&xit) and waits for the end; $1 names the step.
close_program() {
    click $((${size%x*} - 50)) 20
    popup > /dev/null || fail "$1: the help menu did not open"
    xdotool key x
    for _ in $(seq 1 150); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.2
    done
    if kill -0 "$pid" 2>/dev/null; then
        fail "$1: the program did not end from the help menu's Exit"
        kill "$pid"
        wait "$pid" 2>/dev/null
        return 1
    fi
    wait "$pid" || fail "$1: exit code $?"
}
