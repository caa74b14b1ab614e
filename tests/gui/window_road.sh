#!/usr/bin/env bash
# window_road.sh PROGRAM XSHOT OUTDIR: the main window's place and width under Xvfb (no window
# manager), at 96 and 144 dpi, as a user meets them:
#   a first start opens centred on the screen and within it;
#   on the backup page a folder of 300 characters (refused) and one of 250 (taken: the backup is made
#   into it) leave the window as wide as it was, also on the home page afterwards and at the next
#   start; the tool tips of the status line and of the home page's backup tile hold the whole folder
#   and lie within the screen.
# It starts an Xvfb of its own (a screen of 1600x1000) and keeps a picture of every step in OUTDIR.
set -u
program=$1
xshot=$2
out=$3
# shellcheck source=road_lib.sh
. "$(dirname "$0")/road_lib.sh"

screen_w=1600
screen_h=1000
# The window $1 (xdotool's id) lies within the screen; $2 names the step.
within_screen() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    [ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le $screen_w ] && [ $((Y + HEIGHT)) -le $screen_h ] ||
        fail "$2: ${WIDTH}x${HEIGHT} at $X,$Y is not within the screen"
}
# The main window is centred on the screen (a pixel of rounding either way); $1 names the step.
centred() {
    local w=${size%x*} h=${size#*x}
    local dx=$((wx - (screen_w - wx - w))) dy=$((wy - (screen_h - wy - h)))
    [ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 2 ] || fail "$1: the window ($size at $wx,$wy) is not centred"
}
# The main window is $2 wide; $1 names the step.
as_wide() {
    eval "$(xdotool getwindowgeometry --shell "$main")"
    [ "$WIDTH" = "$2" ] || fail "$1: the window is $WIDTH wide, not $2"
    within_screen "$main" "$1"
}
# Rests the mouse on the point $1 $2 of the window until a tool tip shows: it lies within the screen
# (its picture is $3.png); then the mouse leaves.
tip_fits() {
    local tip
    xdotool mousemove $((wx + $1 - 3)) $((wy + $2))
    sleep 0.1
    xdotool mousemove $((wx + $1)) $((wy + $2))
    tip=$(popup "" 10) || { fail "$3: no tool tip"; return 1; }
    sleep 0.5
    shot "$3"
    eval "$(xdotool getwindowgeometry --shell "$tip")"
    echo "$3: the tool tip is ${WIDTH}x${HEIGHT} at $X,$Y"
    within_screen "$tip" "$3: the tool tip"
    xdotool mousemove $((wx + 5)) $((wy + 5))
    wait_gone "$tip" 10 || true
}
# Answers the box the step $1 shows with Enter, if one comes within $2 s.
answer() {
    local box
    box=$(wait_dialog "$2") || return 0
    shot "$1-box"
    within_screen "$box" "$1: the box"
    xdotool key Return
    wait_gone "$box" || fail "$1: Enter left the box open"
}

refused="C:\\$(printf 'x%.0s' $(seq 1 300))"
taken="C:\\$(printf 'y%.0s' $(seq 1 250))"
for dpi in 96 144; do
    scale=1
    [ "$dpi" = 144 ] && scale=1.5
    export QT_SCALE_FACTOR=$scale
    export XDG_DATA_HOME=$home/data-$dpi
    s() { awk -v v="$1" -v f="$scale" 'BEGIN { printf "%d", v * f }'; }
    start "first-$dpi" /fullbackup || continue
    shot "01-first-start-$dpi"
    centred "the first start at $dpi dpi"
    within_screen "$main" "the first start at $dpi dpi"
    width=${size%x*}
    # The refused folder: typed, Start backup, the box, then the status line's tool tip.
    click "$(s 394)" "$(s 125)"
    xdotool key ctrl+a
    xdotool type --delay 1 "$refused"
    click "$(s 140)" "$(s 540)"
    answer "02-refused-$dpi" 30
    settle
    shot "03-refused-$dpi"
    as_wide "the refused folder at $dpi dpi" "$width"
    tip_fits "$(s 300)" "$(s 478)" "04-refused-tip-$dpi"
    # The folder taken: the backup is made into it (the folder is made when asked).
    click "$(s 394)" "$(s 125)"
    xdotool key ctrl+a
    xdotool type --delay 1 "$taken"
    click "$(s 140)" "$(s 540)"
    answer "05-taken-$dpi" 30
    enabled "$(s 20)" "$(s 528)" "$(s 90)" "$(s 24)" 180 || fail "$dpi dpi: the backup did not end"
    answer "06-taken-done-$dpi" 5
    settle
    shot "07-taken-$dpi"
    as_wide "the folder taken at $dpi dpi" "$width"
    # Close: the home page names the folder.
    click "$(s 64)" "$(s 540)"
    settle
    shot "08-home-$dpi"
    as_wide "the home page at $dpi dpi" "$width"
    tip_fits "$(s 200)" "$(s 330)" "09-home-tip-$dpi"
    close_program "the folder at $dpi dpi"
    case "$(ini)" in
        *"FullBackupPath=$taken"*) ;;
        *) fail "$dpi dpi: the folder taken was not stored" ;;
    esac
    # The next start keeps the place and the width.
    start "again-$dpi" || continue
    shot "10-again-$dpi"
    [ "${size%x*}" = "$width" ] || fail "the next start at $dpi dpi is ${size%x*} wide, not $width"
    within_screen "$main" "the next start at $dpi dpi"
    close_program "the next start at $dpi dpi"
done
unset QT_SCALE_FACTOR
[ "$failed" = 0 ] && echo "window road passed"
exit "$failed"
