#!/usr/bin/env bash
# Draws the program's images (dark theme) with ImageMagick vector commands and
# writes each one in the three scales the windows choose from: name.png,
# name@120.png and name@150.png. Every drawing is made on a 100 x 100 canvas
# and scaled to the image's logical size. Run it again after changing a drawing
# and commit the PNGs.
set -euo pipefail
cd "$(dirname "$0")"
out=image
mkdir -p "$out"

GREEN='#19C091'
MINT='#39FFC7'
RED='#FE4D45'
REDHOT='#FF6B5E'
GREY='#C4C3C3'
WHITE='#FFFFFF'
DARK='#2F313F'

# img NAME LOGICAL_SIZE MVG
img() {
    local name=$1 size=$2 mvg=$3 suffix factor px s
    for pair in ":1.0" "@120:1.2" "@150:1.5"; do
        suffix=${pair%%:*}
        factor=${pair##*:}
        px=$(awk -v a="$size" -v f="$factor" 'BEGIN { printf "%d", a * f }')
        s=$(awk -v p="$px" 'BEGIN { printf "%.5f", p / 100 }')
        convert -size "${px}x${px}" xc:none -draw "scale $s,$s $mvg" -depth 8 "PNG32:$out/$name$suffix.png"
    done
}

# --- program logo: a lens ring with a red record dot ---
LOGO="fill '$GREEN' stroke none roundrectangle 4,4 96,96 22,22 fill '$DARK' circle 50,50 50,18 fill '$RED' circle 50,50 50,34"
img record-logo 24 "$LOGO"

# The same logo as the desktop icon: the hicolor PNG sizes and a scalable SVG
# drawn from the same shapes.
mkdir -p desktop/icons
for px in 16 22 24 32 48 64 128 256; do
    s=$(awk -v p="$px" 'BEGIN { printf "%.5f", p / 100 }')
    convert -size "${px}x${px}" xc:none -draw "scale $s,$s $LOGO" -depth 8 "PNG32:desktop/icons/$px.png"
done
cat >desktop/icons/scalable.svg <<SVG
<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100">
  <rect x="4" y="4" width="92" height="92" rx="22" ry="22" fill="$GREEN"/>
  <circle cx="50" cy="50" r="32" fill="$DARK"/>
  <circle cx="50" cy="50" r="16" fill="$RED"/>
</svg>
SVG

# --- title bar and dialog buttons ---
cross() { echo "stroke '$1' stroke-width 8 stroke-linecap round line 30,30 70,70 line 70,30 30,70"; }
img close-normal 22 "$(cross "$GREY")"
img close-hover 22 "fill '$RED' stroke none circle 50,50 50,4 $(cross "$WHITE")"
img min-normal 22 "stroke '$GREY' stroke-width 8 stroke-linecap round line 28,52 72,52"
img min-hover 22 "fill '#45474D' stroke none circle 50,50 50,4 stroke '$WHITE' stroke-width 8 stroke-linecap round line 28,52 72,52"

# --- record panel ---
startRing() { echo "fill none stroke '$1' stroke-width 5 circle 50,50 50,4 fill '$2' stroke none circle 50,50 50,14"; }
img start-record-normal 104 "$(startRing "$GREEN" "$GREEN") fill '$WHITE' circle 50,50 50,38"
img start-record-hover 104 "$(startRing "$MINT" "$MINT") fill '$WHITE' circle 50,50 50,36"
playTri() { echo "fill '$1' stroke none polygon 40,30 40,70 73,50"; }
img pause-start-normal 50 "fill none stroke '$GREEN' stroke-width 5 circle 50,50 50,5 $(playTri "$GREEN")"
img pause-start-hover 50 "fill '$GREEN' stroke none circle 50,50 50,3 $(playTri "$WHITE")"
pauseBars() { echo "fill '$1' stroke none roundrectangle 36,30 46,70 3,3 roundrectangle 54,30 64,70 3,3"; }
img pause-normal 50 "fill none stroke '$GREEN' stroke-width 5 circle 50,50 50,5 $(pauseBars "$GREEN")"
img pause-hover 50 "fill '$GREEN' stroke none circle 50,50 50,3 $(pauseBars "$WHITE")"
stopSquare() { echo "fill '$1' stroke none roundrectangle 35,35 65,65 4,4"; }
img stop-normal 50 "fill none stroke '$RED' stroke-width 5 circle 50,50 50,5 $(stopSquare "$RED")"
img stop-hover 50 "fill '$RED' stroke none circle 50,50 50,3 $(stopSquare "$WHITE")"

# --- recordings list actions (normal grey, hover mint) ---
for state in normal hover; do
    c=$GREY; suffix=""
    if [ $state = hover ]; then c=$MINT; suffix="-hover"; fi
    img "operate-play$suffix" 20 "fill none stroke '$c' stroke-width 7 circle 50,50 50,8 fill '$c' stroke none polygon 40,30 40,70 72,50"
    img "operate-edit$suffix" 18 "fill none stroke '$c' stroke-width 8 stroke-linejoin round polygon 22,78 26,60 66,20 80,34 40,74 fill '$c' stroke none polygon 16,86 22,64 38,80"
    img "operate-dir$suffix" 20 "fill none stroke '$c' stroke-width 7 stroke-linejoin round polygon 10,22 40,22 48,32 90,32 90,80 10,80 line 10,44 90,44"
    img "operate-remove$suffix" 20 "fill none stroke '$c' stroke-width 7 stroke-linejoin round stroke-linecap round line 14,24 86,24 line 38,24 40,12 line 40,12 60,12 line 60,12 62,24 polygon 24,24 30,88 70,88 76,24 line 42,40 42,72 line 58,40 58,72"
done

# --- mode buttons of the main window ---
for state in normal hover; do
    c=$GREY; suffix=""
    if [ $state = hover ]; then c=$MINT; suffix="-hover"; fi
    img "mode-fullscreen$suffix" 40 "fill none stroke '$c' stroke-width 6 roundrectangle 10,18 90,72 6,6 line 36,88 64,88 line 50,72 50,88 stroke-width 5 line 22,30 34,30 line 22,30 22,42 line 78,60 66,60 line 78,60 78,48"
    img "mode-region$suffix" 40 "fill none stroke '$c' stroke-width 6 stroke-dasharray 12,8 rectangle 14,22 86,78 stroke-dasharray none fill '$c' stroke none rectangle 8,16 22,30 rectangle 78,70 92,84"
    img "mode-game$suffix" 40 "fill none stroke '$c' stroke-width 6 stroke-linejoin round roundrectangle 8,30 92,76 22,22 stroke-width 6 line 22,53 38,53 line 30,45 30,61 fill '$c' stroke none circle 68,48 68,42 circle 78,58 78,52"
    img "mode-sound$suffix" 40 "fill none stroke '$c' stroke-width 6 roundrectangle 38,10 62,58 12,12 arc 24,30 76,72 0,180 line 50,72 50,88 line 36,88 64,88"
    img "mode-more$suffix" 40 "fill none stroke '$c' stroke-width 6 circle 50,50 50,10 fill '$c' stroke none circle 32,50 32,44 circle 50,50 50,44 circle 68,50 68,44"
done

# --- "更多录制" popup: window recording (a window with its title bar and a record dot) ---
img mode-window 20 "fill none stroke '$GREY' stroke-width 7 stroke-linejoin round roundrectangle 8,14 92,86 8,8 fill '$GREY' stroke none rectangle 8,14 92,34 fill '$RED' circle 50,60 50,46"
# mouse follow (a frame with the pointer at its corner) and camera (a camera with a red lens)
img mode-follow 20 "fill none stroke '$GREY' stroke-width 7 stroke-linejoin round rectangle 8,10 76,66 fill '$RED' stroke none polygon 50,42 50,96 63,83 73,98 83,93 73,78 92,76"
img mode-camera 20 "fill '$GREY' stroke none roundrectangle 4,26 68,78 10,10 polygon 72,44 96,28 96,76 72,60 fill '$DARK' circle 36,52 36,36 fill '$RED' circle 36,52 36,42"
# instant replay (a circle turning back on itself round a record dot)
img mode-replay 20 "fill none stroke '$GREY' stroke-width 8 stroke-linecap round arc 10,10 90,90 200,500 fill '$GREY' stroke none polygon 2,30 30,30 12,8 fill '$RED' circle 50,50 50,34"

# --- region toolbar ---
img tool-start 16 "fill '$RED' stroke none circle 50,50 50,14"
img tool-pause-start 22 "fill '$GREEN' stroke none polygon 36,26 36,74 76,50"
img tool-pause 22 "$(pauseBars "$GREEN")"
img tool-stop 22 "$(stopSquare "$RED")"
img tool-close 22 "$(cross "$GREY")"

# --- settings and source controls ---
img drop-down-normal 12 "fill '$GREY' stroke none polygon 18,34 82,34 50,72"
img arrow-down-normal 12 "fill none stroke '$GREY' stroke-width 12 stroke-linecap round stroke-linejoin round polyline 20,36 50,66 80,36"
img arrow-down-hover 12 "fill none stroke '$MINT' stroke-width 12 stroke-linecap round stroke-linejoin round polyline 20,36 50,66 80,36"
img check 12 "fill none stroke '$MINT' stroke-width 14 stroke-linecap round stroke-linejoin round polyline 16,52 40,76 86,26"
img settings-folder 20 "fill '$GREY' stroke none polygon 8,20 40,20 48,30 92,30 92,82 8,82 fill '$DARK' rectangle 14,42 86,76"
mic() { echo "fill none stroke '$1' stroke-width 6 roundrectangle 38,12 62,58 12,12 arc 26,32 74,70 0,180 line 50,70 50,86 line 36,86 64,86"; }
img mic-up 36 "$(mic "$GREEN")"
img mic-off 36 "$(mic "$GREY") stroke '$RED' stroke-width 7 stroke-linecap round line 20,16 82,84"
speaker() { echo "fill '$1' stroke none polygon 14,38 30,38 50,20 50,80 30,62 14,62"; }
img sound-up 36 "$(speaker "$GREEN") fill none stroke '$GREEN' stroke-width 6 arc 46,34 70,66 -60,60 arc 46,20 88,80 -60,60"
img sound-off 36 "$(speaker "$GREY") stroke '$RED' stroke-width 7 stroke-linecap round line 62,38 86,62 line 86,38 62,62"

echo "images written to $(pwd)/$out"
