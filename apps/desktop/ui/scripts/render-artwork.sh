#!/bin/sh
# Rasterises the artwork (our own drawings in artwork/, letters drawn as
# paths) into the images the page and the shell use. The outputs are
# committed; run this after changing a drawing. Needs rsvg-convert
# (Debian package librsvg2-bin).
set -eu
cd "$(dirname "$0")/.."
out=src/assets
mkdir -p "$out"
rsvg-convert -w 64 -h 64 artwork/app-icon.svg -o public/icon.png
rsvg-convert -w 256 -h 256 artwork/app-icon.svg -o "$out/app-icon.png"
rsvg-convert -h 109 artwork/logo-light.svg -o "$out/logo-light.png"
cp artwork/logo-dark.svg "$out/logo-dark.svg"
rsvg-convert -w 32 -h 32 artwork/app-icon.svg -o "$out/tray-color.png"
rsvg-convert -w 32 -h 32 artwork/tray-template.svg -o "$out/tray-template.png"
rsvg-convert -w 32 -h 32 artwork/app-icon.svg -o artwork/window-icon-32.png
