#!/usr/bin/env bash
# Draws the program's picture, parlanda.jpg (70 by 67 pixels): a speech bubble
# over a road that bends to the right, on a sky-blue ground. Run by hand after
# changing the artwork; the JPEG is kept in the repository.
set -euo pipefail
cd "$(dirname "$0")"
convert -size 70x67 gradient:'#5fa8e8-#1d4f91' \
  -fill '#3b7d3b' -draw 'polygon 0,67 70,67 70,44 0,52' \
  -fill '#505050' -draw 'polygon 14,67 40,67 52,46 44,46' \
  -stroke '#f2d43c' -strokewidth 2 -draw 'line 27,66 47,47' -stroke none \
  -fill white -draw 'roundrectangle 8,5 62,33 9,9' \
  -draw 'polygon 20,31 30,31 17,42' \
  -fill '#1d4f91' -draw 'circle 22,19 22,23' -draw 'circle 35,19 35,23' -draw 'circle 48,19 48,23' \
  -quality 92 parlanda.jpg
