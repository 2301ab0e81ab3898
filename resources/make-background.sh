#!/usr/bin/env bash
# Draws an editor's background picture: 1200 x 1400 (twice the 600 x 700 editor), opaque RGBA,
# 3780 pixels per metre. Needs ImageMagick and Debian's Lato fonts (scripts/setup.sh).
# Usage: make-background.sh [harlox|key] [output.png]
#   harlox (the default): Harlox's picture, background.png beside this script by default;
#   key: Harlox Key's, key-background.png beside this script by default.
# Coordinates below are picture pixels: twice the editor's.
set -euo pipefail
product=${1:-harlox}
case "$product" in
  harlox) default=background.png ;;
  key) default=key-background.png ;;
  *) echo "usage: $0 [harlox|key] [output.png]" >&2; exit 2 ;;
esac
output=$(realpath -m "${2:-$(dirname "$0")/$default}")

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

# The illustration: the dry line with a voice below and above it, centred on the height y.
waves() { # canvas y
  python3 - "$work/waves.mvg" "$2" <<'PY'
import math, sys
lines = []
y = float(sys.argv[2])
def wave(y0, amplitude, cycles, width, opacity, x0=250, x1=950):
    points = []
    for i in range(0, 401):
        x = x0 + (x1 - x0) * i / 400
        fade = math.sin(math.pi * i / 400) ** 1.5
        points.append("%.1f,%.1f" % (x, y0 + amplitude * fade * math.sin(2 * math.pi * cycles * i / 400)))
    lines.append("stroke-opacity %.2f stroke-width %.1f fill none polyline %s" % (opacity, width, " ".join(points)))
lines.append("stroke white stroke-linecap round stroke-linejoin round")
wave(y, 70, 2.5, 5, 0.35)    # low voice
wave(y, 55, 5.0, 7, 0.95)    # dry
wave(y, 40, 7.5, 5, 0.55)    # high voice
open(sys.argv[1], "w").write("\n".join(lines) + "\n")
PY
  convert "$1" -draw "$(cat "$work/waves.mvg")" "$1"
}

# The maker's name above the product's, and a line under it, centred on the editor's x = 300.
title() { # canvas name line
  place "$1" "$fonts/Lato-Bold.ttf" 26 8 600 34 "ZU AUDIO"
  place "$1" "$fonts/Lato-Black.ttf" 96 14 600 100 "$2"
  place "$1" "$fonts/Lato-Regular.ttf" 30 3 600 198 "$3"
}

# The voices' knob captions: both editors put each voice's large and small knob at the same x.
voiceCaptions() { # canvas largeTop smallTop lowLarge highLarge lowSmall highSmall
  place "$1" "$fonts/Lato-Bold.ttf" 34 3 182 "$2" "$4"
  place "$1" "$fonts/Lato-Bold.ttf" 34 3 1018 "$2" "$5"
  place "$1" "$fonts/Lato-Regular.ttf" 30 0 427 "$3" "$6"
  place "$1" "$fonts/Lato-Regular.ttf" 30 0 775 "$3" "$7"
}

# The three sliders' captions, where both editors put the sliders.
sliderCaptions() { # canvas in mix out
  place "$1" "$fonts/Lato-Light.ttf" 26 4 214 1336 "$2"
  place "$1" "$fonts/Lato-Light.ttf" 26 4 600 1336 "$3"
  place "$1" "$fonts/Lato-Light.ttf" 26 4 986 1336 "$4"
}

canvas="$work/canvas.png"
convert -size 1200x1400 "xc:$ground" "$canvas"

# Captions under their controls (centres: twice the controls' centres in the editor).
case "$product" in
  harlox)
    waves "$canvas" 820
    title "$canvas" "HARLOX" "Two-voice harmoniser"
    voiceCaptions "$canvas" 564 490 "Low Interval" "High Interval" "Low Volume" "High Volume"
    sliderCaptions "$canvas" "In" "Mix" "Out"
    ;;
  key)
    # The notes' panel (the editor's 180, 140, 240 x 122), with its three columns' captions.
    convert "$canvas" -fill 'rgba(0,0,0,0.22)' -stroke 'rgba(255,255,255,0.45)' -strokewidth 2 \
        -draw "roundrectangle 360,280 839,523 24,24" "$canvas"
    place "$canvas" "$fonts/Lato-Bold.ttf" 22 3 440 302 "Low"
    place "$canvas" "$fonts/Lato-Bold.ttf" 22 3 600 302 "Heard"
    place "$canvas" "$fonts/Lato-Bold.ttf" 22 3 760 302 "High"
    waves "$canvas" 1104
    title "$canvas" "HARLOX KEY" "Harmony in key"
    place "$canvas" "$fonts/Lato-Bold.ttf" 34 3 216 516 "Key"
    place "$canvas" "$fonts/Lato-Bold.ttf" 34 3 984 516 "Scale"
    voiceCaptions "$canvas" 964 888 "Low Step" "High Step" "Low Vol" "High Vol"
    sliderCaptions "$canvas" "Input" "Mix" "Output"
    ;;
esac

convert "$canvas" -background "$ground" -flatten -alpha set -alpha opaque \
    -units PixelsPerCentimeter -density 37.8 -define png:exclude-chunks=date,time "PNG32:$output"
echo "wrote $output"
