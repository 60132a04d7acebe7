#!/usr/bin/env bash
# Renders the navigation pictures from their SVG sources into the 32x32 PNGs
# that the program embeds. Rendering large and scaling down gives smooth edges.
set -euo pipefail
cd "$(dirname "$0")"
for svg in *.svg; do
  convert -background none -density 768 "$svg" -resize 32x32 "PNG32:${svg%.svg}.png"
done
