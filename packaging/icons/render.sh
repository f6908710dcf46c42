#!/usr/bin/env bash
# Renders the PNG sizes of the icon from corvane-programmer.svg (needs
# rsvg-convert, Debian package librsvg2-bin). The PNGs are kept in the
# repository, so a build needs no SVG renderer.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" corvane-programmer.svg -o "corvane-programmer-$size.png"
done
