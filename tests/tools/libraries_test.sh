#!/usr/bin/env bash
# What each of tvrtool's programs loads, as ldd lists it:
#   libraries_test.sh TVRTOOL PICTURES THUMBNAIL VOICE EXPORT VOICECHECK_MODULE
# tvrtool (the command line and `check`) under 40 shared libraries and none
# of Qt or FFmpeg; the thumbnailer, which a file manager starts once per
# recording, as few and none of them either; the helpers without what their
# commands do not use.
set -euo pipefail
tool=$1 pictures=$2 thumbnail=$3 voice=$4 export=$5 module=$6
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# program, most libraries, a pattern none of them may match
expect() {
  local program=$1 most=$2 refused=$3
  local libraries count
  libraries=$(ldd "$program" | awk '{print $1}')
  count=$(wc -l <<<"$libraries")
  echo "$(basename "$program"): $count libraries"
  ((count <= most)) || fail "$(basename "$program") loads $count shared libraries, more than $most"
  local found
  found=$(grep -E "$refused" <<<"$libraries" || true)
  [ -z "$found" ] || fail "$(basename "$program") loads $(tr '\n' ' ' <<<"$found")"
}

widgets='libQt6(Widgets|Multimedia)'
# libavcodec brings libswresample with it.
media='libav(format|filter|device)|libswscale|libpostproc'
expect "$tool" 39 "libQt6|libav|libsw"
expect "$pictures" 60 "$widgets|libav|libsw"
expect "$thumbnail" 12 "libQt6|libav|libsw"
expect "$voice" 110 "libQt6|$media"
expect "$module" 110 "libQt6|$media"
# The export needs everything but the widgets.
expect "$export" 400 "$widgets"

if ((failed)); then exit 1; fi
echo "tvrtool's programs load only what their commands use"
