#!/usr/bin/env bash
# Draws the editor's background picture: 1200 x 1400 (twice the 600 x 700 editor), opaque RGBA,
# 3780 pixels per metre. Needs ImageMagick and Debian's Lato fonts (scripts/setup.sh).
# Usage: make-background.sh [output.png]   (default: background.png beside this script)
# Coordinates below are picture pixels: twice the editor's.
set -euo pipefail
output=$(realpath -m "${1:-$(dirname "$0")/background.png}")

fonts=/usr/share/fonts/truetype/lato
ground='rgb(194,33,22)'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Places white text with a soft shadow so that its ink is centred on x and starts at y.
place() { # canvas font size kerning centreX top text
  convert -background none -fill white -font "$2" -pointsize "$3" -kerning "$4" label:"$7" -trim +repage "$work/ink.png"
  local width height
  width=$(identify -format '%w' "$work/ink.png")
  height=$(identify -format '%h' "$work/ink.png")
  convert "$work/ink.png" -gravity center -background none -extent "$((width + 40))x$((height + 40))" \
      -channel A -blur 0x4 -evaluate multiply 0.7 +channel -fill black -colorize 100% "$work/shadow.png"
  local left=$(( $5 - width / 2 )) top=$6
  convert "$1" "$work/shadow.png" -geometry "+$((left - 20))+$((top - 17))" -composite \
      "$work/ink.png" -geometry "+${left}+${top}" -composite "$1"
}

canvas="$work/canvas.png"
convert -size 1200x1400 "xc:$ground" "$canvas"

# Illustration between the knobs, above the sliders: the dry line with a voice below and above it.
python3 - "$work/waves.mvg" <<'PY'
import math, sys
lines = []
def wave(y0, amplitude, cycles, width, opacity, x0=250, x1=950):
    points = []
    for i in range(0, 401):
        x = x0 + (x1 - x0) * i / 400
        fade = math.sin(math.pi * i / 400) ** 1.5
        points.append("%.1f,%.1f" % (x, y0 + amplitude * fade * math.sin(2 * math.pi * cycles * i / 400)))
    lines.append("stroke-opacity %.2f stroke-width %.1f fill none polyline %s" % (opacity, width, " ".join(points)))
lines.append("stroke white stroke-linecap round stroke-linejoin round")
wave(820, 70, 2.5, 5, 0.35)    # low voice
wave(820, 55, 5.0, 7, 0.95)    # dry
wave(820, 40, 7.5, 5, 0.55)    # high voice
open(sys.argv[1], "w").write("\n".join(lines) + "\n")
PY
convert "$canvas" -draw "$(cat "$work/waves.mvg")" "$canvas"

# Title block, centred on the editor's x = 300.
place "$canvas" "$fonts/Lato-Bold.ttf" 26 8 600 34 "ZU AUDIO"
place "$canvas" "$fonts/Lato-Black.ttf" 96 14 600 100 "HARLOX"
place "$canvas" "$fonts/Lato-Regular.ttf" 30 3 600 198 "Two-voice harmoniser"

# Captions under their controls (centres: twice the controls' centres in the editor).
place "$canvas" "$fonts/Lato-Bold.ttf" 34 3 182 564 "Low Interval"
place "$canvas" "$fonts/Lato-Bold.ttf" 34 3 1018 564 "High Interval"
place "$canvas" "$fonts/Lato-Regular.ttf" 30 0 427 490 "Low Volume"
place "$canvas" "$fonts/Lato-Regular.ttf" 30 0 775 490 "High Volume"
place "$canvas" "$fonts/Lato-Light.ttf" 26 4 214 1336 "In"
place "$canvas" "$fonts/Lato-Light.ttf" 26 4 600 1336 "Mix"
place "$canvas" "$fonts/Lato-Light.ttf" 26 4 986 1336 "Out"

convert "$canvas" -background "$ground" -flatten -alpha set -alpha opaque \
    -units PixelsPerCentimeter -density 37.8 -define png:exclude-chunks=date,time "PNG32:$output"
echo "wrote $output"
