# road_lib.sh: what the road scripts under Xvfb share, sourced by each of them after it has set
# `program` (the program to start), `xshot` (the picture taker) and `out` (the folder for the
# pictures and the program's output). Each road runs in a fresh home, removed at its end.
mkdir -p "$out"
rm -f "$out"/*.png "$out"/*.log
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data WINEPREFIX='' QT_QPA_PLATFORM=xcb
failed=0
pid=
main=
wx=0
wy=0
size=

fail() { echo "FAILED: $*"; failed=1; }
shot() { "$xshot" "$out/$1.png" 2>/dev/null || fail "no picture $1"; }
# A click at a point of the main window (coordinates in the window), then a wait ($3 s, else 1 s).
click() { xdotool mousemove $((wx + $1)) $((wy + $2)) click 1; sleep "${3:-1}"; }
ini_file() { find "$home" -name CVN.ini | head -1; }
# The settings file as text, without its line ends' carriage returns.
ini() { iconv -f utf-16 -t utf-8 "$(ini_file)" 2>/dev/null | tr -d '\r'; }

# Waits until a shown window with a name matching $1 is there (at most $2 s, else 10 s) and prints
# its id.
window() {
    local w=
    for _ in $(seq 1 $((${2:-10} * 5))); do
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
    main=$(window '^Corvenna 11\.3' 30)
    [ -n "$main" ] || { fail "start $name: no window"; return 1; }
    sleep 4 # the splash closes 2.5 s after the first idle moment
    eval "$(xdotool getwindowgeometry --shell "$main")"
    wx=$X
    wy=$Y
    size="${WIDTH}x${HEIGHT}"
}

# Closes through the help menu (its Exit item, E&xit) and waits for the end; $1 names the step.
close_program() {
    click $((${size%x*} - 50)) 20
    xdotool key x
    for _ in $(seq 1 50); do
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
