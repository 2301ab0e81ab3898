#!/usr/bin/env bash
# Draws an editor's background picture at twice the editor's size (Harlox: 1200 x 1400 for its
# 600 x 700; Harlox Key: 1920 x 1280 for its 960 x 640), opaque RGBA, 3780 pixels per metre. Needs ImageMagick and Debian's Lato fonts (scripts/setup.sh).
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

# The illustration: the dry line with a voice below and above it, centred on the height y, from x0
# to x1, its swing scaled.
waves() { # canvas y [x0 x1 scale]
  python3 - "$work/waves.mvg" "$2" "${3:-250}" "${4:-950}" "${5:-1}" <<'PY'
import math, sys
lines = []
y = float(sys.argv[2])
x0, x1, scale = (float(a) for a in sys.argv[3:6])
def wave(y0, amplitude, cycles, width, opacity):
    amplitude *= scale
    width *= max(scale, 0.6)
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

# The maker's name above the product's, and a line under it, centred on x.
title() { # canvas centreX nameSize nameKerning nameTop lineTop name line
  place "$1" "$fonts/Lato-Bold.ttf" 26 8 "$2" 34 "ZU AUDIO"
  place "$1" "$fonts/Lato-Black.ttf" "$3" "$4" "$2" "$5" "$7"
  place "$1" "$fonts/Lato-Regular.ttf" 30 3 "$2" "$6" "$8"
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

# Captions under their controls (centres: twice the controls' centres in the editor); Harlox Key's
# places are its editor's layout (source/harlox-key/KeyEditor.cpp).
case "$product" in
  harlox)
    convert -size 1200x1400 "xc:$ground" "$canvas"
    waves "$canvas" 820
    title "$canvas" 600 96 14 100 198 "HARLOX" "Two-voice harmoniser"
    voiceCaptions "$canvas" 564 490 "Low Interval" "High Interval" "Low Volume" "High Volume"
    sliderCaptions "$canvas" "In" "Mix" "Out"
    ;;
  key)
    convert -size 1920x1280 "xc:$ground" "$canvas"
    # The notes' panel (the editor's 296, 16, 340 x 136); the editor writes its columns.
    convert "$canvas" -fill 'rgba(0,0,0,0.22)' -stroke 'rgba(255,255,255,0.45)' -strokewidth 2 \
        -draw "roundrectangle 592,32 1271,303 24,24" "$canvas"
    title "$canvas" 300 64 9 80 150 "HARLOX KEY" "Harmony in key"
    waves "$canvas" 262 70 530 0.45
    place "$canvas" "$fonts/Lato-Bold.ttf" 34 3 1452 276 "Key"
    place "$canvas" "$fonts/Lato-Bold.ttf" 34 3 1732 276 "Scale"
    # Four voice strips, 232 apart from x = 24: the step knob, then level, pan and formant; thin
    # lines between the strips.
    names=("Low Step" "High Step" "Voice 3 Step" "Voice 4 Step")
    for voice in 0 1 2 3; do
      left=$(( 24 + 232 * voice ))
      place "$canvas" "$fonts/Lato-Bold.ttf" 34 3 $(( 2 * (left + 108) )) 644 "${names[$voice]}"
      place "$canvas" "$fonts/Lato-Regular.ttf" 30 0 $(( 2 * (left + 36) )) 932 "Level"
      place "$canvas" "$fonts/Lato-Regular.ttf" 30 0 $(( 2 * (left + 108) )) 932 "Pan"
      place "$canvas" "$fonts/Lato-Regular.ttf" 30 0 $(( 2 * (left + 180) )) 932 "Formant"
      if (( voice > 0 )); then
        convert "$canvas" -stroke 'rgba(255,255,255,0.3)' -strokewidth 2 \
            -draw "line $(( 2 * (left - 8) )),380 $(( 2 * (left - 8) )),960" "$canvas"
      fi
    done
    # The keyboard's mode and latch, humanize, and the three sliders.
    place "$canvas" "$fonts/Lato-Regular.ttf" 30 0 168 1192 "Harmony"
    place "$canvas" "$fonts/Lato-Regular.ttf" 30 0 428 1192 "Latch"
    place "$canvas" "$fonts/Lato-Regular.ttf" 30 0 648 1192 "Humanize"
    place "$canvas" "$fonts/Lato-Light.ttf" 26 4 934 1156 "Input"
    place "$canvas" "$fonts/Lato-Light.ttf" 26 4 1316 1156 "Mix"
    place "$canvas" "$fonts/Lato-Light.ttf" 26 4 1698 1156 "Output"
    ;;
esac

convert "$canvas" -background "$ground" -flatten -alpha set -alpha opaque \
    -units PixelsPerCentimeter -density 37.8 -define png:exclude-chunks=date,time "PNG32:$output"
echo "wrote $output"
