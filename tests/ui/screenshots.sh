#!/usr/bin/env bash
# Takes screenshots of the real program under a virtual X server, in light and dark: empty, a picture batch, a
# PDF batch, a media batch and while converting. They are for looking at, not for comparing pixel by pixel.
#
# usage: [THEMES=...] [STATES=...] tests/ui/screenshots.sh [BUILD_DIR]   (needs xvfb-run, imagemagick's import, xdotool and ffmpeg)
# Writes BUILD_DIR/screenshots/<theme>-<state>.png.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
out="$build/screenshots"
inputs="$out/inputs"
rm -rf "$out"
mkdir -p "$inputs"

# Inputs made here: three pictures, two PDFs from the project's fixtures, a clip and a song.
for index in 1 2 3; do
    ffmpeg -hide_banner -loglevel error -f lavfi -i "gradients=size=1600x1200:seed=$index:nb_colors=3" \
        -frames:v 1 -y "$inputs/Holiday $index.jpg"
done
cp tests/fixtures/pdf/report.pdf "$inputs/Quarterly report.pdf"
cp tests/fixtures/pdf/scan.pdf "$inputs/Scanned letter.pdf"
ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc2=size=1280x720:rate=30 \
    -f lavfi -i sine=frequency=440:sample_rate=48000 -t 120 -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
    -c:a aac -y "$inputs/Birthday clip.mp4"
ffmpeg -hide_banner -loglevel error -f lavfi -i sine=frequency=330:sample_rate=44100 -t 20 -ac 2 \
    -c:a libmp3lame -y "$inputs/Voice memo.mp3"

pictures=("$inputs/Holiday 1.jpg" "$inputs/Holiday 2.jpg" "$inputs/Holiday 3.jpg")
pdfs=("$inputs/Quarterly report.pdf" "$inputs/Scanned letter.pdf")
media=("$inputs/Birthday clip.mp4")

# shot THEME STATE CONVERT FILE... : starts the program on FILEs, waits for it to settle, optionally presses
# Ctrl+Return, and saves the screen.
shot() {
    local theme=$1 state=$2 convert=$3
    shift 3
    local home="$out/home-$theme-$state"
    mkdir -p "$home/config/Sorvane" "$home/runtime"
    chmod 700 "$home/runtime"
    printf '[General]\nappearanceMode=%s\n' "$theme" >"$home/config/Sorvane/Sorvane.conf"
    HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime" \
        DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus \
        xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
            out=$1 convert=$2; shift 2
            "$@" &
            program=$!
            sleep 6
            if [[ $convert == yes ]]; then
                # No window manager runs here, so the window is given the focus directly.
                window=$(xdotool search --sync --onlyvisible --name "^Sorvane$" | head -n 1)
                xdotool windowfocus --sync "$window"
                xdotool key ctrl+Return
                sleep 3
                # The progress rows sit under the options; the window is scrolled down to them.
                xdotool mousemove --window "$window" 490 400 click --repeat 15 --delay 50 5
                sleep 2
            fi
            import -window root "$out"
            kill -TERM "$program"
            wait "$program"
        ' shot "$out/$theme-$state.png" "$convert" "$build/bin/sorvane" "$@"
    echo "$out/$theme-$state.png"
}

# THEMES and STATES choose a part of the set, e.g. STATES=converting.
for theme in ${THEMES:-light dark}; do
    for state in ${STATES:-empty pictures pdf media converting}; do
        case $state in
            empty) shot "$theme" empty no ;;
            pictures) shot "$theme" pictures no "${pictures[@]}" ;;
            pdf) shot "$theme" pdf no "${pdfs[@]}" ;;
            media) shot "$theme" media no "${media[@]}" "$inputs/Voice memo.mp3" ;;
            converting) shot "$theme" converting yes "${media[@]}" ;;
        esac
    done
done
