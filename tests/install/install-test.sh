#!/usr/bin/env bash
# Installs the build into a temporary prefix (cmake --install) and checks what a
# desktop relies on: the menu entry, the AppStream metadata, the icon sizes, and
# the installed program started from the entry's Exec line showing its window
# with nothing but itself in bin/. Usage (under tests/with-test-env.sh):
#   tests/install/install-test.sh BUILD_DIR
set -euo pipefail
build=$1
app=org.vantorec.Vantorec

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
[ -n "${DISPLAY:-}" ] || fail "no DISPLAY: run under tests/with-test-env.sh"
for tool in desktop-file-validate appstreamcli xdotool xwininfo xprop python3; do
    command -v "$tool" >/dev/null || fail "$tool missing (scripts/install-deps.sh installs it)"
done

tmp=$(mktemp -d /tmp/vantorec-install.XXXXXX)
pid=""
cleanup() {
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT
prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log"; fail "cmake --install"; }
echo "installed:"
sed -n 's/^-- Installing: //p' "$tmp/install.log"

bin_files=$(ls -A "$prefix/bin")
[ "$bin_files" = "Vantorec" ] || fail "bin/ holds more than the program: $bin_files"

desktop=$prefix/share/applications/$app.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
[ "$(sed -n 's/^Icon=//p' "$desktop")" = "$app" ] || fail "Icon= is not $app"
wm_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
[ -n "$wm_class" ] || fail "no StartupWMClass"

metainfo=$prefix/share/metainfo/$app.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate $metainfo"
grep -q "<launchable type=\"desktop-id\">$app.desktop</launchable>" "$metainfo" ||
    fail "metainfo does not launch $app.desktop"

python3 - "$prefix/share/icons/hicolor" "$app" <<'PY'
import struct, sys
import xml.etree.ElementTree as ET
base, app = sys.argv[1:]
for size in (16, 22, 24, 32, 48, 64, 128, 256):
    path = f"{base}/{size}x{size}/apps/{app}.png"
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", f"{path}: not a PNG"
    w, h = struct.unpack(">II", head[16:24])
    assert (w, h) == (size, size), f"{path}: {w}x{h}"
    print(f"icon {size}x{size} ok")
root = ET.parse(f"{base}/scalable/apps/{app}.svg").getroot()
assert root.tag == "{http://www.w3.org/2000/svg}svg", root.tag
print("icon scalable ok")
PY

# Start the program the way a menu does: the Exec line without field codes,
# found on PATH. Its own home, runtime and temporary folders keep it apart
# from any other instance (the single-instance socket lives in TMPDIR).
exec_line=$(sed -n 's/^Exec=//p' "$desktop" | sed 's/ *%[fFuUdDnNickvm]//g')
read -ra command <<<"$exec_line"
export PATH="$prefix/bin:$PATH"
[ "$(command -v "${command[0]}")" = "$prefix/bin/Vantorec" ] ||
    fail "Exec=${command[0]} does not resolve to the installed program"
mkdir -p "$tmp/home" "$tmp/run" "$tmp/tmp"
chmod 700 "$tmp/run"
HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/run TMPDIR=$tmp/tmp XDG_CONFIG_HOME=$tmp/home/.config \
    XDG_DATA_HOME=$tmp/home/.local/share "${command[@]}" >"$tmp/program.log" 2>&1 &
pid=$!

window=""
for _ in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || { cat "$tmp/program.log"; fail "the program exited"; }
    for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null || true); do
        if [ "$(xdotool getwindowname "$w")" = "Orvanta" ]; then
            window=$w
            break 2
        fi
    done
    sleep 0.1
done
[ -n "$window" ] || { cat "$tmp/program.log"; fail "no main window within 30 s"; }
info=$(xwininfo -id "$window")
grep -q "Map State: IsViewable" <<<"$info" || fail "main window not viewable: $info"
width=$(sed -n 's/^ *Width: //p' <<<"$info")
height=$(sed -n 's/^ *Height: //p' <<<"$info")
[ "$width" -gt 100 ] && [ "$height" -gt 100 ] || fail "main window is ${width}x$height"
class=$(xprop -id "$window" WM_CLASS)
grep -q "\"$wm_class\"\$" <<<"$class" || fail "StartupWMClass=$wm_class but the window has $class"
echo "main window $window ${width}x$height, $class"
[ "$(ls -A "$prefix/bin")" = "Vantorec" ] || fail "the program wrote beside itself: $(ls -A "$prefix/bin")"

# The addresses in the package and the metadata come from the build's
# variables: an empty one is left out (the maintainer falls back to a local
# address), a set one appears as given. Each configuration is only configured,
# not built: the files under test are written by the configure step.
src=$(cd "$(dirname "$0")/../.." && pwd)
check_config() {
    local name=$1 home=$2 shot=$3 maintainer=$4
    local dir=$tmp/config-$name
    cmake -S "$src" -B "$dir" -DBUILD_TESTING=OFF -DVANTOREC_HOME_PAGE_URL="$home" \
        -DVANTOREC_SCREENSHOT_URL="$shot" -DVANTOREC_MAINTAINER="$maintainer" >"$dir.log" 2>&1 ||
        { cat "$dir.log"; fail "configure ($name)"; }
    local meta=$dir/$app.metainfo.xml
    appstreamcli validate --no-net "$meta" || fail "appstreamcli validate ($name)"
    python3 - "$meta" "$home" "$shot" <<'PY' || fail "metainfo links ($name)"
import sys
import xml.etree.ElementTree as ET
path, home, shot = sys.argv[1:]
root = ET.parse(path).getroot()
urls = [u.text for u in root.findall("url[@type='homepage']")]
images = [i.text for i in root.findall("screenshots/screenshot/image")]
assert urls == ([home] if home else []), urls
assert images == ([shot] if shot else []), images
print(f"metainfo: homepage {urls}, screenshots {images}")
PY
    local cpack=$dir/CPackConfig.cmake
    local contact
    contact=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_MAINTAINER "\(.*\)")$/\1/p' "$cpack")
    if [ -n "$maintainer" ]; then
        [ "$contact" = "$maintainer" ] || fail "maintainer ($name): $contact"
    else
        [[ "$contact" =~ ^[^\<]+\ \<[^@]+@localhost\>$ ]] || fail "maintainer ($name) not local: $contact"
    fi
    if [ -n "$home" ]; then
        grep -qF "set(CPACK_PACKAGE_HOMEPAGE_URL \"$home\")" "$cpack" || fail "homepage ($name) missing"
    else
        ! grep -q "CPACK_PACKAGE_HOMEPAGE_URL\|CPACK_DEBIAN_PACKAGE_HOMEPAGE" "$cpack" || fail "homepage ($name) set"
    fi
    echo "configuration $name: maintainer $contact"
}
check_config empty "" "" ""
check_config set "https://example.com/rec?a=1&b=2" "https://example.com/shot.png" "Ann Packager <ann@example.com>"
# No address of a domain the project does not hold, in the sources or the installed files.
if grep -rIn "vantorec[.]org" "$src" "$prefix" --exclude-dir=.git --exclude-dir='build*' | grep -v "org[.]vantorec[.]Vantorec"; then
    fail "an address of a domain the project does not hold"
fi
echo "install test passed"
