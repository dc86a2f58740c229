#!/usr/bin/env bash
# Checks that every library folder includes only the folders below it, as
# docs/architecture.md draws them. Prints each include that goes the wrong
# way and fails if there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

# folder: the folders it may include besides itself.
declare -A allowed=(
  [core]=""
  [ini]=""
  [testkit]="core"
  [voicedec]="core"
  [image]="pixels core"
  [pixels]="core"
  [export]="voicedec image core"
  [textstore]="core"
  [text]="textstore image pixels core"
  [voiceout]="voicedec core"
  [player]="voiceout image voicedec core"
  [view]="player image pixels core"
  [util]="ini core"
  [demo]="voicedec core"
  [capi]="textstore voicedec pixels core"
  [tools]="text textstore export voicedec image pixels core"
  [gst]="voicedec pixels core"
  [app]="view player util text textstore export voiceout image voicedec ini core"
)

bad=0
for folder in "${!allowed[@]}"; do
  [ -d "$folder" ] || continue
  while IFS=: read -r file line target; do
    dep=${target%%/*}
    [ "$dep" = "$folder" ] && continue
    [ -n "${allowed[$dep]+x}" ] || continue  # not one of ours (a system or Qt header)
    if [[ " ${allowed[$folder]} " != *" $dep "* ]]; then
      echo "$file:$line: $folder/ includes $target, which is not below it"
      bad=1
    fi
  done < <(grep -rnoE '^#include "[^"]+"' --include='*.h' --include='*.cpp' "$folder" |
    sed -E 's/#include "([^"]+)"/\1/')
done
if ((bad)); then exit 1; fi
echo "layers: every include goes downward"
