#!/usr/bin/env bash
# A staged install, checked with the desktop's own tools:
#   install_test.sh BUILD_DIR VERSION
# the tree cmake --install makes under a fresh prefix, the desktop entry and
# the metainfo through their validators, the MIME type through a MIME
# database built from the staged files and asked with GIO, the thumbnailer
# through its own command line, and the installed tvrtool; then the whole
# tree moved elsewhere, which must not matter.
set -euo pipefail
build=$1
version=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# The player's files (libtvr's are packages of their own: libtvr_package_test.sh).
cmake --install "$build" --prefix "$prefix" --component player >"$work/install.log"

expected=(
  bin/tevrin-player bin/tevrin-player-r3 bin/tvrtool
  libexec/tevrin-player/tvrtool-pictures libexec/tevrin-player/tvrtool-thumbnail libexec/tevrin-player/tvrtool-voice
  libexec/tevrin-player/tvrtool-export libexec/tevrin-player/tvrtool-voicecheck.so
  share/applications/org.tevrin.Player.desktop
  share/metainfo/org.tevrin.Player.metainfo.xml
  share/mime/packages/tevrin-player.xml
  share/icons/hicolor/scalable/apps/org.tevrin.Player.svg
  share/icons/hicolor/scalable/mimetypes/video-x-tevrin-recording.svg
  share/thumbnailers/tevrin-player.thumbnailer
  share/man/man1/tevrin-player.1.gz share/man/man1/tevrin-player-r3.1.gz share/man/man1/tvrtool.1.gz
  share/doc/tevrin-player/README.md share/doc/tevrin-player/copyright share/doc/tevrin-player/changelog.gz
  share/tevrin-player/demo.tvr
)
for file in "${expected[@]}"; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
for program in bin/tevrin-player bin/tevrin-player-r3 bin/tvrtool \
  libexec/tevrin-player/tvrtool-pictures libexec/tevrin-player/tvrtool-thumbnail libexec/tevrin-player/tvrtool-voice \
  libexec/tevrin-player/tvrtool-export; do
  [ -x "$prefix/$program" ] || fail "$program is not executable"
done
# Nothing but bin/, libexec/ and share/, and the GStreamer plugin (built
# when GStreamer's development files are there) in GStreamer's own folder
# under lib/.
others=$(find "$prefix" -mindepth 1 -maxdepth 1 ! -name bin ! -name libexec ! -name share ! -name lib)
[ -z "$others" ] || fail "installed outside bin/, libexec/ and share/: $others"
if [ -f "$build/gst-plugins/libgsttvr.so" ]; then
  plugins=$(cd "$prefix" && find lib -type f)
  grep -qxE 'lib/([^/]+/)?gstreamer-1\.0/libgsttvr\.so' <<<"$plugins" && [ "$(wc -l <<<"$plugins")" = 1 ] ||
    fail "lib/ holds other than the GStreamer plugin: $plugins"
  # Its voice decoding, loaded when voice is first wanted, beside tvrtool's helpers.
  [ -f "$prefix/libexec/tevrin-player/tvrgst-voice.so" ] || fail "the GStreamer plugin's tvrgst-voice.so is not installed"
elif [ -e "$prefix/lib" ]; then
  fail "lib/ installed without the GStreamer plugin"
fi

echo "== desktop-file-validate"
if ! out=$(desktop-file-validate "$prefix"/share/applications/*.desktop 2>&1) || [ -n "$out" ]; then
  fail "desktop-file-validate: $out"
fi
echo "== appstreamcli validate"
appstreamcli validate --no-net "$prefix"/share/metainfo/*.metainfo.xml || fail "appstreamcli validate"

echo "== MIME type"
# A database of the staged type alone, and nobody's own: GIO reads the
# databases of XDG_DATA_HOME and XDG_DATA_DIRS.
mkdir -p "$work/data/mime/packages" "$work/home"
cp "$prefix/share/mime/packages/tevrin-player.xml" "$work/data/mime/packages/"
cp /usr/share/mime/packages/freedesktop.org.xml "$work/data/mime/packages/"
XDG_DATA_DIRS="$work/data" update-mime-database "$work/data/mime"
type_of() {
  XDG_DATA_HOME="$work/home" XDG_DATA_DIRS="$work/data" gio info -a standard::content-type "$1" |
    sed -n 's/^ *standard::content-type: //p'
}
demo=$prefix/share/tevrin-player/demo.tvr
cp "$demo" "$work/untitled"  # no name to go by: the content rule decides
printf '\x65\x00\x00\x00\x41\x00\x00\x00\x14\x00\x00\x00' >"$work/voice-first"
head -c 65 /dev/urandom >>"$work/voice-first"
for case in "$demo:video/x-tevrin-recording" "$work/untitled:video/x-tevrin-recording"; do
  file=${case%%:*}
  want=${case#*:}
  got=$(type_of "$file")
  [ "$got" = "$want" ] || fail "$(basename "$file") is typed $got, not $want"
done
got=$(type_of "$work/voice-first")
[ "$got" != video/x-tevrin-recording ] || fail "a nameless file starting with a voice record's kind is taken for ours"

echo "== thumbnailer"
exec_line=$(sed -n 's/^Exec=//p' "$prefix/share/thumbnailers/tevrin-player.thumbnailer")
# The width and height of a PNG file, from its header.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}'; }
for size in 128 256; do
  out=$work/thumb-$size.png
  # File managers may hand over an output that exists already, empty.
  : >"$out"
  command=${exec_line//%i/$demo}
  command=${command//%o/$out}
  command=${command//%s/$size}
  # The entry names the program, as file managers find it on their PATH.
  read -r -a argv <<<"$command"
  PATH="$prefix/bin:$PATH" "${argv[@]}" || fail "the thumbnailer's command failed: $command"
  read -r width height < <(png_size "$out")
  larger=$((width > height ? width : height))
  [ "$larger" = "$size" ] || fail "asked for $size, the thumbnail is $width x $height"
done

echo "== the installed tvrtool"
got=$("$prefix/bin/tvrtool" --version)
[ "$got" = "tvrtool $version" ] || fail "tvrtool --version says \"$got\""
"$prefix/bin/tvrtool" check "$demo" >/dev/null || fail "tvrtool check on the installed demo recording"
for program in tevrin-player tevrin-player-r3; do
  got=$(QT_QPA_PLATFORM=offscreen timeout 20 "$prefix/bin/$program" --version 2>/dev/null || true)
  [ "$got" = "$program $version" ] || fail "$program --version says \"$got\""
done

echo "== the tree moved"
mv "$prefix" "$work/moved"
"$work/moved/bin/tvrtool" thumbnail "$work/moved/share/tevrin-player/demo.tvr" "$work/moved.png" --size 64 ||
  fail "tvrtool from the moved tree"

if ((failed)); then exit 1; fi
echo "staged install: validators pass, recordings are typed as ours, thumbnails are made"
