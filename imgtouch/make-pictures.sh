#!/usr/bin/env bash
# Makes the pictures the calibration screen shows:
#   body.png        320x240 background, dark and plain so the white target square stands out
#   comment.png     the instruction card, drawn at (80, 60); 160x120, so it sits in the middle
#                   of the screen, clear of both target squares (25,25) and (284,204), 10x10
#   comment-ko.png  the same card in Korean; the build installs one of the two as comment.png
#                   (cmake -DTOUCHTEST_CARD=ko)
# Needs ImageMagick, the DejaVu fonts and the Nanum fonts (Debian: imagemagick
# fonts-dejavu-core fonts-nanum). Edit the texts below and run this script
# again; commit the PNGs it writes.
#
# The flat colours are exact in the screen's 5-6-5 format (red and blue multiples
# of 8, green of 4); the text's smoothed edges take what a 16-colour palette gives.
# Nothing here is pure white: on the screen only the target square is. The
# pictures are opaque palette PNGs without metadata, a few KiB each: they are
# decoded at every start on a slow core. The output is the same on every run.
set -euo pipefail
# shellcheck source=scripts/command_line.sh
source "$(dirname "$0")/../scripts/command_line.sh"
answer_help "usage: imgtouch/make-pictures.sh   write body.png, comment.png and comment-ko.png beside this script (no options)" "$@"
no_arguments "$@"

here=$(cd "$(dirname "$0")" && pwd)
convert=${CONVERT:-/usr/bin/convert}
fonts=/usr/share/fonts/truetype
regular=$fonts/dejavu/DejaVuSans.ttf
bold=$fonts/dejavu/DejaVuSans-Bold.ttf
koreanRegular=$fonts/nanum/NanumGothic.ttf
koreanBold=$fonts/nanum/NanumGothicBold.ttf
for need in "$convert" "$regular" "$bold" "$koreanRegular" "$koreanBold"; do
  [ -e "$need" ] || { echo "make-pictures: $need is missing (apt-get install imagemagick fonts-dejavu-core fonts-nanum)" >&2; exit 1; }
done

background='#102030'   # dark slate blue
frame='#203448'        # a faint edge, so the screen's border is visible in the dark
card='#203448'         # the instruction card, a shade lighter than the background
rule='#385470'
title='#f8d070'        # soft amber
text='#d8e0e8'         # light grey

cardWidth=160
cardHeight=120

# Written as the final step so that a failed run leaves the old pictures alone.
save() {  # save OUTPUT COLOURS: opaque palette PNG, no metadata, no timestamps
  "$convert" - -alpha off -dither None -colors "$2" -strip \
    -define png:exclude-chunks=date,time PNG8:"$here/$1.tmp"
  mv "$here/$1.tmp" "$here/$1"
}

"$convert" -size 320x240 "xc:$background" \
  -fill none -stroke "$frame" -strokewidth 1 -draw 'rectangle 2,2 317,237' \
  png:- | save body.png 4

# The card: a title, a rule, then the lines left-aligned below it; an empty
# line is a small gap.
lineHeight=12
gap=5
card() {  # card OUTPUT REGULAR_FONT BOLD_FONT TITLE LINE...
  local output=$1 regularFont=$2 boldFont=$3 heading=$4 line y=34
  shift 4
  local drawText=()
  for line in "$@"; do
    if [ -z "$line" ]; then
      y=$((y + gap))
    else
      drawText+=(-annotate "+6+$y" "$line")
      y=$((y + lineHeight))
    fi
  done
  "$convert" -size "${cardWidth}x${cardHeight}" "xc:$card" \
    -fill none -stroke "$rule" -draw "rectangle 0,0 $((cardWidth - 1)),$((cardHeight - 1))" \
    -stroke none -fill "$title" -font "$boldFont" -pointsize 10 -annotate +6+15 "$heading" \
    -fill "$rule" -draw "line 6,20 $((cardWidth - 7)),20" \
    -fill "$text" -font "$regularFont" -pointsize 10 "${drawText[@]}" \
    png:- | save "$output" 16
}

card comment.png "$regular" "$bold" "Touch screen calibration" \
  "Touch the white square" \
  "with the stylus, then lift." \
  "It then moves: touch it again." \
  "" \
  "Wrong touch? Button 9" \
  "starts over; button 8 quits" \
  "and keeps the old calibration."

# The same in Korean: touch screen calibration / press the white square with
# the stylus and lift / when the square moves, press it again / pressed
# wrongly? button 9 starts over / button 8 quits, keeping the old calibration.
card comment-ko.png "$koreanRegular" "$koreanBold" "터치스크린 보정" \
  "흰 사각형을 스타일러스로" \
  "누른 뒤 떼세요." \
  "사각형이 옮겨 가면 다시 누르세요." \
  "" \
  "잘못 눌렀나요? 9번 버튼은" \
  "처음부터 다시, 8번 버튼은" \
  "이전 보정을 두고 끝냅니다."

ls -l "$here/body.png" "$here/comment.png" "$here/comment-ko.png"
