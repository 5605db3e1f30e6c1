#!/bin/sh
# The part views under Xvfb on the xcb platform: four pictures into the screenshot folder, and the
# 2D print of part 1 rasterised by pdftoppm, which must not be a blank page.
#   partviews_xvfb.sh <bin folder> <screenshot folder>
set -e
bin=$1
out=$2
mkdir -p "$out"
export QT_QPA_PLATFORM=xcb
"$bin/partviews" 10 2d --grab "$out/partviews_10_2d.png"
"$bin/partviews" 10 3d --grab "$out/partviews_10_3d.png"
"$bin/partviews" 10 shapes --piece Abzweig --grab "$out/partviews_10_shapes_Abzweig.png"
"$bin/partviews" 6 2d --grab "$out/partviews_06_2d.png"
"$bin/partviews" 1 2d --print "$out/partviews_01_2d.pdf"
if command -v pdftoppm >/dev/null; then
  pdftoppm -gray -r 20 -singlefile "$out/partviews_01_2d.pdf" "$out/partviews_01_2d_page"
  # A PGM page: some pixel darker than white.
  python3 - "$out/partviews_01_2d_page.pgm" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
parts = data.split(b'\n', 3)          # magic, size, maximum, pixels
pixels = parts[3]
dark = sum(1 for b in pixels if b < 128)
print("page pixels darker than grey: %d" % dark)
sys.exit(0 if dark > 50 else 1)
PY
fi
