#!/usr/bin/env bash
# Sets up the machine, builds the program and starts it with the arguments given (image files
# to open, for example).
#   scripts/run.sh [FILE...]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build/plain" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build/plain" --parallel "$(nproc)" --target omrel omrel-screencapture
exec "$root/build/plain/bin/omrel" "$@"
