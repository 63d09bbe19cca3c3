#!/usr/bin/env bash
# Draws the maker's logo (resources/BrontaqLogo.png, 180 by 180) and the product icon
# (resources/icon.png, 512 by 512) with ImageMagick, in the installer's dark palette with
# its amber accent. Both are 8-bit RGBA PNG files without time stamps, so the same
# ImageMagick gives the same bytes. Usage: tools/make-art.sh [output folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/resources}"
png=(-define png:exclude-chunk=date,time,tIME -define png:color-type=6 -define png:bit-depth=8 -strip)
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

amber='#dc8931'
amberDim='#8a5218'
well='#0e1011'
raise='#232626'
edge='#343937'
edge2='#414644'

#-------------------------------------------------------------------------------------------
# Logo: an amber bolt on a dark tile with an amber rim, on a transparent ground.
convert -size 180x180 xc:none \
    -fill "$raise" -stroke "$amber" -strokewidth 8 -draw 'roundrectangle 8,8 171,171 34,34' \
    -stroke none -fill "$amber" \
    -draw 'polygon 104,26 52,100 86,100 70,154 130,74 96,74 116,26' \
    "${png[@]}" "PNG32:$out/BrontaqLogo.png"

#-------------------------------------------------------------------------------------------
# Icon: a speaker in a rounded tile, with a swelling waveform across its foot.

# The tile's shape masks everything else; its fill is a soft vertical gradient.
convert -size 512x512 xc:none -fill white -draw 'roundrectangle 16,16 495,495 96,96' "$tmp/mask.png"
convert -size 512x512 gradient:'#2c302f'-'#101213' -alpha set "$tmp/tile.png"

# Rim and amber surround.
convert -size 512x512 xc:none \
    -fill "$well" -stroke "$edge" -strokewidth 6 -draw 'circle 256,222 256,64' \
    -fill none -stroke "$amber" -strokewidth 10 -draw 'circle 256,222 256,86' \
    "$tmp/rim.png"

# Cone: a disc with a radial shade, placed centred on (256, 222).
convert -size 256x256 radial-gradient:'#3a3f3d'-'#141617' \
    \( -size 256x256 xc:black -fill white -draw 'circle 128,128 128,4' \) \
    -alpha off -compose copy_opacity -composite "$tmp/cone.png"

# Dust cap with a dim amber ring.
convert -size 512x512 xc:none \
    -fill "$raise" -stroke "$edge2" -strokewidth 4 -draw 'circle 256,222 256,176' \
    -fill none -stroke "$amberDim" -strokewidth 3 -draw 'circle 256,222 256,160' \
    "$tmp/cap.png"

# Waveform: five and a half periods of a sine under a sin^2 envelope.
wave=$(awk 'BEGIN { for (x = 88; x <= 424; x += 2) { t = (x - 88) / 336; e = sin(3.14159265 * t) ^ 2;
                    printf "%d,%.2f ", x, 432 - 34 * e * sin(t * 6.2831853 * 5.5) } }')
convert -size 512x512 xc:none -fill none -stroke "$amber" -strokewidth 9 \
    -draw "stroke-linecap round stroke-linejoin round polyline $wave" "$tmp/wave.png"

convert "$tmp/tile.png" -alpha set "$tmp/rim.png" -composite \
    "$tmp/cone.png" -geometry +128+94 -composite \
    "$tmp/cap.png" -composite "$tmp/wave.png" -composite \
    "$tmp/mask.png" -compose dst_in -composite \
    -fill none -stroke "$edge2" -strokewidth 3 -compose over -draw 'roundrectangle 17,17 494,494 95,95' \
    "${png[@]}" "PNG32:$out/icon.png"
