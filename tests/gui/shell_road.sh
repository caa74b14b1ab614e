#!/usr/bin/env bash
# shell_road.sh PROGRAM XSHOT OUTDIR: drives the main window's own roads under Xvfb as a user does,
# with keys and clicks, and keeps a picture of every step in OUTDIR:
#   the debug keys (Ctrl+F10 on, Ctrl+F8 off, on again, then Shift+F12): the report's title names
#   the support address once, and Yes opens the report; with the log off, OK in a report's box
#   switches it on, once a run; the legend of a scan at 96 and 144 dpi, from its top down to the
#   bottom of the screen; "/fullscreen", which shows the window over the whole screen (no window
#   manager runs here to maximise it); and the input box of the translation mode.
# It starts an Xvfb of its own (a screen of 1600x1000). A fresh home holds the demo machine and the
# settings; the desktop's opener is a script that notes what it was asked to open.
set -u
program=$1
xshot=$2
out=$3
# shellcheck source=road_lib.sh
. "$(dirname "$0")/road_lib.sh"
mkdir -p "$home/bin"
cat > "$home/bin/xdg-open" << EOF
#!/bin/sh
printf '%s\n' "\$1" >> "$home/opened.txt"
EOF
chmod +x "$home/bin/xdg-open"
export PATH=$home/bin:$PATH

# The names of the program's windows, one a line, line breaks inside a name shown as "|".
names() { for w in $(xdotool search --name 'Corvenna' 2>/dev/null); do xdotool getwindowname "$w" | tr '\r\n' '|'; echo; done; }
caption() { xdotool getwindowname "$main" 2>/dev/null; }
# The main window's caption once it reads $1 (waited for at most 20 s), else as it stays.
caption_becomes() {
    for _ in $(seq 1 100); do
        [ "$(caption)" = "$1" ] && break
        sleep 0.2
    done
    caption
}
# --- The debug keys ------------------------------------------------------------------------------
if start keys; then
    click 400 540 # an empty part of the home page has the focus
    shot 01-home
    for key in ctrl+F10 ctrl+F8 ctrl+F10; do
        xdotool key "$key"
        box=$(wait_dialog 30) || fail "$key showed no box"
        shot "02-$key"
        xdotool key Return
        [ -z "$box" ] || wait_gone "$box" || fail "Enter left the box of $key open"
    done
    [ "$(caption_becomes "Corvenna 11.3 (DEBUG LOG)")" = "Corvenna 11.3 (DEBUG LOG)" ] ||
        fail "the caption after on, off, on is \"$(caption)\""
    xdotool key shift+F12
    wait_dialog 30 > /dev/null || fail "Shift+F12 showed no report"
    shot 03-report
    report=$(names | grep 'Please send this report')
    [ -n "$report" ] || fail "the report's box does not name the support address: $(names | tr '\n' ';')"
    [ "$(grep -o 'Please send this report' <<< "$report" | wc -l)" = 1 ] ||
        fail "the report's title names the support address more than once: $report"
    xdotool key Return # Yes: open the report
    for _ in $(seq 1 50); do
        [ -s "$home/opened.txt" ] && break
        sleep 0.2
    done
    shot 04-report-opened
    opened=$(cat "$home/opened.txt" 2>/dev/null)
    case "$opened" in
        */debug.txt) [ -s "$opened" ] || fail "the report opened (\"$opened\") is no file" ;;
        *) fail "Yes in the report's box opened \"$opened\", not the report" ;;
    esac
    close_program "the debug keys"
fi

# --- OK in a report's box with the log off switches it on, once a run ------------------------------
if start ok; then
    click 400 540
    # Each key's box is answered with Enter once it shows, and gone before the next key.
    answer() {
        local box
        xdotool key "$1"
        box=$(wait_dialog 30) || { fail "$1 showed no box"; return 1; }
        shot "$2"
        xdotool key Return
        wait_gone "$box" || fail "Enter left the box of $1 open"
    }
    answer shift+F12 05-report-log-off # the log is off: the box has OK only
    [ "$(caption_becomes "Corvenna 11.3 (DEBUG LOG)")" = "Corvenna 11.3 (DEBUG LOG)" ] ||
        fail "OK did not switch the log on: \"$(caption)\""
    answer ctrl+F8 05b-log-off
    [ "$(caption_becomes "Corvenna 11.3")" = "Corvenna 11.3" ] || fail "Ctrl+F8 did not switch the log off"
    answer shift+F12 05c-report-again
    # What is checked is that the caption does not change: it is read once the window has drawn what
    # the answer did.
    settle 30 || fail "the window did not settle after the second report"
    [ "$(caption)" = "Corvenna 11.3" ] || fail "a second OK switched the log on again: \"$(caption)\""
    shot 06-log-stays-off
    close_program "the OK road"
fi

# --- The legend at 96 and 144 dpi ------------------------------------------------------------------
for dpi in 96 144; do
    scale=1
    [ "$dpi" = 144 ] && scale=1.5
    export QT_SCALE_FACTOR=$scale
    export XDG_DATA_HOME=$home/data-$dpi # each dpi from the legend's default placement
    start "legend-$dpi" || continue
    # The window's coordinates in device pixels: the clicks scale with the window.
    s() { awk -v v="$1" -v f="$scale" 'BEGIN { printf "%d", v * f }'; }
    click "$(s 200)" "$(s 100)" # the scan-and-fix tile
    # The page is there when its Next button is drawn enabled.
    enabled "$(s 140)" "$(s 522)" "$(s 80)" "$(s 24)" 60 || fail "$dpi dpi: the page's Next button did not come"
    click "$(s 178)" "$(s 534)" # Next: the scan
    if done=$(wait_dialog 180); then
        xdotool key Return # "The scan has finished"
        wait_gone "$done" || fail "$dpi dpi: Enter left the end of the scan's box open"
    else
        fail "$dpi dpi: the scan did not end within 3 minutes"
    fi
    # The results are drawn and the Legend button with them, enabled.
    settle 30 || fail "$dpi dpi: the page did not settle after the scan"
    enabled "$(s 765)" "$(s 103)" "$(s 70)" "$(s 18)" 60 || fail "$dpi dpi: the Legend button was not enabled"
    click "$(s 797)" "$(s 112)" # Legend
    legend=$(window '^Legend$' 30)
    if [ -z "$legend" ]; then
        fail "$dpi dpi: no legend window"
    else
        eval "$(xdotool getwindowgeometry --shell "$legend")"
        echo "legend at $dpi dpi: ${WIDTH}x${HEIGHT} at $X,$Y"
        top=$(s 20)
        [ "$Y" = "$top" ] || fail "$dpi dpi: the legend's top is $Y, not $top"
        [ $((Y + HEIGHT)) -ge 995 ] || fail "$dpi dpi: the legend ends at $((Y + HEIGHT)), not at the screen's bottom"
        shot "07-legend-$dpi"
        xdotool mousemove $((X + WIDTH / 4)) $((Y + HEIGHT / 2)) click 1 # the legend has the focus
        xdotool key Escape
        wait_gone "$legend" || fail "$dpi dpi: Esc left the legend open"
    fi
    close_program "the legend at $dpi dpi"
done
unset QT_SCALE_FACTOR
export XDG_DATA_HOME=$home/data

# --- A folder of 300 characters, at 96 and 144 dpi: typed on the backup page and as the undo file of
# the scan-and-fix page. The refusal's box lies within the screen and the window keeps its width.
long_name="C:\\$(printf 'x%.0s' $(seq 1 300))"
# The box of a refusal after the step $1 ($2 names its picture): within the screen, answered, gone;
# then the window as wide as it was ($3).
refusal_fits() {
    local box
    box=$(wait_dialog 30) || { fail "$1: no box"; return 1; }
    eval "$(xdotool getwindowgeometry --shell "$box")"
    echo "$1: the box is ${WIDTH}x${HEIGHT} at $X,$Y"
    [ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le 1600 ] && [ $((Y + HEIGHT)) -le 1000 ] ||
        fail "$1: the box (${WIDTH}x${HEIGHT} at $X,$Y) is not within the screen"
    shot "$2-box"
    xdotool key Return
    wait_gone "$box" || fail "$1: Enter left the box open"
    settle
    shot "$2"
    eval "$(xdotool getwindowgeometry --shell "$main")"
    [ "$WIDTH" = "$3" ] || fail "$1: the window is ${WIDTH} wide, not $3"
}
for dpi in 96 144; do
    scale=1
    [ "$dpi" = 144 ] && scale=1.5
    export QT_SCALE_FACTOR=$scale
    export XDG_DATA_HOME=$home/data-long-$dpi
    s() { awk -v v="$1" -v f="$scale" 'BEGIN { printf "%d", v * f }'; }
    start "backup-long-$dpi" /fullbackup || continue
    width=${size%x*}
    click "$(s 394)" "$(s 125)" # the Folder field
    xdotool key ctrl+a
    xdotool type --delay 2 "$long_name"
    click "$(s 140)" "$(s 540)" # Start backup
    refusal_fits "the backup page at $dpi dpi" "10-backup-long-folder-$dpi" "$width"
    close_program "the backup page at $dpi dpi"
    # The refused folder was not taken, neither by Start nor by the program's end.
    iconv -f utf-16 -t utf-8 "$(find "$XDG_DATA_HOME" -name CVN.ini | head -1)" 2>/dev/null |
        grep -q '^FullBackupPath=C:\\xxx' && fail "the backup page at $dpi dpi: the refused folder was stored"
    export XDG_DATA_HOME=$home/data-undo-$dpi
    start "undo-long-$dpi" || continue
    click "$(s 200)" "$(s 100)" # the scan-and-fix tile
    enabled "$(s 140)" "$(s 522)" "$(s 80)" "$(s 24)" 60 || fail "$dpi dpi: the page's Next button did not come"
    click "$(s 178)" "$(s 534)" # Next: the scan
    if done=$(wait_dialog 180); then
        xdotool key Return # "The scan has finished"
        wait_gone "$done" || fail "$dpi dpi: Enter left the end of the scan's box open"
    fi
    enabled "$(s 140)" "$(s 522)" "$(s 80)" "$(s 24)" 60 || fail "$dpi dpi: Next was not enabled after the scan"
    # Next: the fix step, where the button reads Fix.
    click_until "$(s 178)" "$(s 534)" "$(s 140)" "$(s 522)" "$(s 80)" "$(s 24)" 60 "$dpi dpi: Next to the fix step"
    enabled "$(s 140)" "$(s 522)" "$(s 80)" "$(s 24)" 60 || fail "$dpi dpi: Fix was not enabled"
    click "$(s 600)" "$(s 435)" # the undo file
    xdotool key ctrl+a
    xdotool type --delay 2 "$long_name\\undo.reg"
    click "$(s 178)" "$(s 534)" # Fix
    refusal_fits "the undo file at $dpi dpi" "11-undo-long-folder-$dpi" "$width"
    # Home again: Back, Back, then Close.
    for step in 1 2 3; do
        click_until "$(s 64)" "$(s 534)" 0 0 "${size%x*}" "$(s 80)" 60 "$dpi dpi: back $step"
        [ "$step" = 3 ] || enabled "$(s 20)" "$(s 522)" "$(s 90)" "$(s 24)" 60 || fail "$dpi dpi: Back $step"
    done
    settle
    close_program "the undo file at $dpi dpi"
done
unset QT_SCALE_FACTOR
export XDG_DATA_HOME=$home/data

# --- /fullscreen -----------------------------------------------------------------------------------
if start fullscreen /fullscreen; then
    shot 08-fullscreen
    [ "$X,$Y $size" = "0,0 1600x1000" ] || fail "/fullscreen shows the window at $X,$Y $size, not over the screen"
    close_program "/fullscreen"
    state=$(iconv -f utf-16 -t utf-8 "$(find "$XDG_DATA_HOME" -name CVN.ini | head -1)" 2>/dev/null | tr -d '\r' |
        grep -E '^Form(Width|Height|WindowState)=' | tr '\n' ' ')
    case "$state" in
        *"FormWidth=1600"* | *"FormHeight=1000"*) fail "the screen's size was stored as the normal size: $state" ;;
        *"FormWindowState=2"*) ;;
        *) fail "the maximised state was not stored: $state" ;;
    esac
fi

# --- The input box of the translation mode -------------------------------------------------------
# From a fresh home: the start before stored the window maximised, and the clicks are those of the
# window's normal size.
export XDG_DATA_HOME=$home/data-translate
if start translate /translate; then
    click 200 100 # the scan-and-fix tile
    enabled 140 522 80 24 60 || fail "translation mode: the page's Next button did not come"
    xdotool keydown ctrl
    click 120 57 # the step's text
    xdotool keyup ctrl
    box=$(window '^Translation mode$' 30)
    if [ -z "$box" ]; then
        fail "Ctrl+click in translation mode shows no input box"
    else
        shot 09-input-box
        xdotool key Escape
        wait_gone "$box" || fail "Esc left the translation mode's input box open"
    fi
    look "$home/page.png" 0 0 "${size%x*}" 200
    click 64 534 # Back: home
    changed "$home/page.png" 0 0 "${size%x*}" 200 30 || fail "Back did not lead home"
    close_program "the translation mode"
fi

echo "pictures in $out"
exit "$failed"
