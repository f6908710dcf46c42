#!/usr/bin/env bash
# Renders the PNG sizes of the icon from corvane-programmer.svg (needs
# rsvg-convert, Debian package librsvg2-bin), and packs them into the Windows
# icon corvane-programmer.ico (PNG entries, as Windows reads them since Vista).
# The PNGs and the .ico are kept in the repository, so a build needs no SVG
# renderer.
#   render.sh [--ico-only]
set -euo pipefail
cd "$(dirname "$0")"
sizes=(16 22 24 32 48 64 128 256)
if [ "${1:-}" != --ico-only ]; then
  for size in "${sizes[@]}"; do
    rsvg-convert -w "$size" -h "$size" corvane-programmer.svg -o "corvane-programmer-$size.png"
  done
fi
python3 - "${sizes[@]}" <<'PY'
import struct, sys
sizes = [int(s) for s in sys.argv[1:]]
images = [open(f"corvane-programmer-{s}.png", "rb").read() for s in sizes]
# ICONDIR, then one ICONDIRENTRY per image (a size of 256 is written as 0),
# then the images.
out = struct.pack("<HHH", 0, 1, len(images))
offset = 6 + 16 * len(images)
for size, image in zip(sizes, images):
    out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
    offset += len(image)
with open("corvane-programmer.ico", "wb") as f:
    f.write(out + b"".join(images))
PY
