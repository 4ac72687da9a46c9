#!/usr/bin/env bash
# Packs the already built program as a .deb, checks what the package holds and declares, unpacks
# it into a temporary root and runs the unpacked program through its link on the PATH, from a
# folder without an OCR server, to see that it finds the server beside itself.
#   deb_package_test.sh <cpack> <build folder> <built program>
set -euo pipefail
cpack=$1 build=$2 built_program=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log"
  exit 1
fi
deb="$tmp/out/vellumorix_1.0.0_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "no package at $deb:"; ls "$tmp/out"; exit 1; }

# Contents: every entry belongs to root and lies in one of the package's folders; the program,
# its link, the OCR server, the desktop entry and the icons are there; the server's tests and
# caches are not.
dpkg-deb -c "$deb" >"$tmp/contents"
awk '$2 != "root/root"' "$tmp/contents" | grep . && fail "entries not owned by root"
awk '{ print $6 }' "$tmp/contents" |
  grep -vE '^\./(usr/?|usr/(bin|lib|share|share/applications|share/icons|share/icons/hicolor(/[0-9x]+(/apps)?)?)/?)$' |
  grep -vE '^\./usr/(bin/vellumorix|lib/vellumorix/.*|share/applications/vellumorix\.desktop|share/icons/hicolor/[0-9x]+/apps/vellumorix\.png)$' |
  grep . && fail "entries outside the package's folders"
grep -qE '^l.* \./usr/bin/vellumorix -> \.\./lib/vellumorix/vellumorix$' "$tmp/contents" ||
  fail "no link usr/bin/vellumorix -> ../lib/vellumorix/vellumorix"
grep -qE '^-rwxr-xr-x .* \./usr/lib/vellumorix/vellumorix$' "$tmp/contents" || fail "no executable program"
for entry in usr/lib/vellumorix/sidecar/server.py usr/lib/vellumorix/sidecar/ocr_server/__init__.py \
  usr/lib/vellumorix/sidecar/ocr_server/http_api.py usr/lib/vellumorix/sidecar/requirements-base.txt \
  usr/lib/vellumorix/sidecar/requirements-paddle.txt usr/lib/vellumorix/sidecar/requirements-lama.txt \
  usr/share/applications/vellumorix.desktop usr/share/icons/hicolor/32x32/apps/vellumorix.png \
  usr/share/icons/hicolor/128x128/apps/vellumorix.png usr/share/icons/hicolor/256x256/apps/vellumorix.png; do
  grep -qE " \./$entry\$" "$tmp/contents" || fail "missing $entry"
done
grep -E 'sidecar/tests|__pycache__|\.pyc$' "$tmp/contents" && fail "the OCR server's tests or caches are packed"

# Declared: name, version and what the installed program needs at run time.
[ "$(dpkg-deb -f "$deb" Package)" = vellumorix ] || fail "package name $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = 1.0.0 ] || fail "version $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libwebkit2gtk-4.1-0 libgtk-3-0 libcurl4 libsodium23 libbrotli1 pkexec; do
  [[ ", $depends," =~ ,\ $needed[\ ,] ]] || fail "Depends lacks $needed: $depends"
done

root="$tmp/root"
dpkg-deb -x "$deb" "$root"
root=$(realpath "$root")

# The icons have the sizes their folders name; the desktop entry is valid and starts the program
# on the PATH.
for size in 32 128 256; do
  icon="$root/usr/share/icons/hicolor/${size}x$size/apps/vellumorix.png"
  dims=$(od -An -tu1 -j16 -N8 "$icon" | awk '{ print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8 }')
  [ "$dims" = "${size}x$size" ] || fail "icon ${size}x$size is $dims"
done
desktop-file-validate "$root/usr/share/applications/vellumorix.desktop" || fail "desktop entry is not valid"
grep -qx 'Exec=vellumorix' "$root/usr/share/applications/vellumorix.desktop" || fail "desktop entry runs something else"

# The packed program is marked as shipped in a Debian package; the built one is left unmarked.
[ "$(LC_ALL=C grep -caF 'VELLUMORIX-PACKAGE-KIND=DEB' "$root/usr/lib/vellumorix/vellumorix")" = 1 ] ||
  fail "the packed program is not marked DEB"
LC_ALL=C grep -qaF 'VELLUMORIX-PACKAGE-KIND=???' "$built_program" || fail "the built program lost its unmarked state"

# Run through the link, from a folder with no OCR server of its own and no display.
mkdir -p "$tmp/elsewhere" "$tmp/home"
report=$(cd "$tmp/elsewhere" && env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_DATA_HOME -u XDG_CACHE_HOME \
  HOME="$tmp/home" "$root/usr/bin/vellumorix" --print-folders) || fail "--print-folders failed"
data="$tmp/home/.local/share/com.vellumorix.desktop.beta"
expected="resources: $root/usr/lib/vellumorix
ocr server: $root/usr/lib/vellumorix/sidecar
data: $data
web view storage: $data/webview
presentations: $tmp/home/.cache/com.vellumorix.desktop.beta/pptx
history (unless another is chosen in Settings): $data/History
log: standard error"
[ "$report" = "$expected" ] || fail "the installed program reports
$report
instead of
$expected"

[ "$failures" -eq 0 ] || exit 1
echo "deb package: ok ($(du -h "$deb" | cut -f1))"
