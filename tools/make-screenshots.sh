#!/bin/sh
# Makes the README's pictures of the update dialog: the real Qt dialog,
# offscreen, on a simulated Orvik2-A at 2.04 that it waits for, updates and
# finds again at 2.05.
#   tools/make-screenshots.sh [BUILD_DIR]   (default: build-screenshots)
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build-screenshots}
# An existing build directory keeps its own settings.
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$BUILD" --target orvik-gui-screenshots -j"$(nproc)" >/dev/null
mkdir -p "$ROOT/docs/images"
QT_QPA_PLATFORM=offscreen "$BUILD/tests/gui/orvik-gui-screenshots" "$ROOT/docs/images"
