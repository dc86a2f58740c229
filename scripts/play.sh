#!/usr/bin/env bash
# Sets up, builds and starts the player on the given recording, or on the
# bundled demo recording when none is given.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
file="${1:-}"
if [ -n "$file" ]; then file="$(realpath -m "$file")"; fi
bash "$here/scripts/setup.sh"
cd "$here"
bash scripts/build.sh
if [ -z "$file" ]; then file="$here/build/app/demo.tvr"; fi
exec "$here/build/app/tevrin-player" "$file"
