#!/usr/bin/env bash
# pictures.sh PROGRAM OUTDIR: pictures of the home page, the settings dialog and every page at 96
# and 144 dpi, taken by the program itself (--screenshot) on the offscreen platform, on a fresh
# home with the demo machine. Every picture must be made; looking at them is the user's part.
set -u
program=$1
out=$2
mkdir -p "$out"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data WINEPREFIX= QT_QPA_PLATFORM=offscreen
failed=0
for dpi in 96 144; do
    scale=1
    [ "$dpi" = 144 ] && scale=1.5
    for entry in home: settings:/showsettings regfix:/regscan search:/regsearch restore:/restwizard \
        plugins:/regmanage compact:/regdefrag snapshots:/regsnapwizard fullbackup:/fullbackup \
        fullrestore:/fullrestore; do
        name=${entry%%:*}
        switch=${entry#*:}
        file=$out/$name-$dpi.png
        rm -f "$file"
        # shellcheck disable=SC2086
        if ! QT_SCALE_FACTOR=$scale timeout 120 "$program" $switch --screenshot "$file" > "$out/$name-$dpi.log" 2>&1 ||
            [ ! -s "$file" ]; then
            echo "no picture of $name at $dpi dpi (see $out/$name-$dpi.log)"
            failed=1
        fi
    done
done
[ "$failed" = 0 ] && echo "pictures in $out"
exit "$failed"
