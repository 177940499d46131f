#!/usr/bin/env bash
# What a Windows user gets, checked as the user meets it (scripts/windows.sh
# runs this after its tests):
#
# - the icon and the file properties of build-windows/snakkonet.exe, read back
#   with wrestool and icotool and compared with the icon the build drew and
#   the build's version;
# - the installer in a fresh Wine prefix: a silent installation of an older
#   build, a silent upgrade over it (the data folder stays), the Start-menu
#   shortcut, the entry in the installed programs, the installed program's
#   --version, and a silent uninstall that removes program, shortcut and entry
#   and keeps the data folder; once more installed, a silent uninstall with
#   /SLETDATA (what ticking "Slet også mine data" does) removes the data too.
#
#   scripts/windows-install-test.sh BUILD_DIR INSTALLER OLDER_INSTALLER
#
# OLDER_INSTALLER is the same program packed by the same script under an
# older version number (scripts/windows.sh makes it).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=$1
INSTALLER=$2
OLDER=$3
WINE=${WINE:-/usr/lib/wine/wine64}
WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver}
EXE=$BUILD/snakkonet.exe
VERSION=$(sed -n 's/^!define VERSION "\(.*\)"$/\1/p' "$BUILD/generated/installer/version.nsh")
DESCRIPTION=$(sed -n 's/^!define DESCRIPTION "\(.*\)"$/\1/p' "$BUILD/generated/installer/version.nsh")
[[ -n $VERSION && -n $DESCRIPTION ]] || { echo "no version in $BUILD/generated/installer/version.nsh" >&2; exit 1; }

WORK=$(mktemp -d /tmp/snakkonet-install-test.XXXXXX)
export WINEPREFIX=$WORK/prefix WINEDEBUG=-all WINEARCH=win64
# No menu entries of the host's desktop for the shortcuts the installer makes.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
cleanup() {
  "$WINESERVER" -k 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

. scripts/checks.sh

# ---- the executable's resources -------------------------------------------
echo "== the icon and file properties of $EXE"
wrestool -x -t 14 "$EXE" >"$WORK/snakkonet.ico"
mkdir "$WORK/icons"
icotool -x -o "$WORK/icons" "$WORK/snakkonet.ico"
sizes=$(icotool -l "$WORK/snakkonet.ico" | sed -n 's/.*--width=\([0-9]*\).*/\1/p' | sort -n | tr '\n' ' ')
check "the icon holds 16, 24, 32, 48 and 256 px (has: $sizes)" test "$sizes" = "16 24 32 48 256 "
same_picture() {
  local size=$1 got
  got=$(compgen -G "$WORK/icons/snakkonet_*_${size}x${size}x32.png") || return 1
  # AE: the number of pixels that differ, alpha included.
  [[ $(compare -metric AE "$got" "$BUILD/icons/snakkonet-$size.png" null: 2>&1) == 0 ]]
}
for size in 16 24 32 48 256; do
  check "the ${size} px icon is the built-in mark, pixel for pixel" same_picture "$size"
done

wrestool -x --raw -t 16 "$EXE" >"$WORK/version.bin"
# VS_FIXEDFILEINFO follows its signature FEEF04BD: the structure's version,
# then the file version as two 32-bit words (major << 16 | minor, patch << 16
# | build), little-endian.
hex=$(od -An -tx1 -v "$WORK/version.bin" | tr -d ' \n')
fixed=${hex#*bd04effe}
word() { local w=${fixed:$((8 * $1)):8}; echo $((16#${w:6:2}${w:4:2}${w:2:2}${w:0:2})); }
ms=$(word 1)
ls=$(word 2)
file_version="$((ms >> 16)).$((ms & 0xffff)).$((ls >> 16))"
check "the file version is $VERSION (has: $file_version)" test "$file_version" = "$VERSION"
# The strings are UTF-16, each key followed by its value; before a key stand
# its lengths and its type, 1 (text).
iconv -c -f UTF-16LE -t UTF-8 "$WORK/version.bin" | tr '\000' '\n' | sed 's/.*\x01//' | grep -a -v '^$' \
  >"$WORK/strings.txt" || true
value() { grep -a -x -A1 "$1" "$WORK/strings.txt" | sed -n 2p; }
check "the product name is Snakkonet" test "$(value ProductName)" = "Snakkonet"
check "the product version is $VERSION" test "$(value ProductVersion)" = "$VERSION"
check "the file description is \"$DESCRIPTION\"" test "$(value FileDescription)" = "$DESCRIPTION"
check "the properties are in Danish (0406)" grep -a -q -x -i "040604b0" "$WORK/strings.txt"

# ---- the installer under Wine ----------------------------------------------
echo "== the installer in a fresh Wine prefix"
"$WINE" wineboot -i >/dev/null 2>&1 || true
"$WINESERVER" -w
# The user's folders as Wine names them, as host paths.
windows_folder() {
  local path
  path=$("$WINE" cmd /c echo "%$1%" 2>/dev/null | tr -d '\r')
  "$WINE" winepath -u "$path" 2>/dev/null | tr -d '\r'
}
LOCAL=$(windows_folder LOCALAPPDATA)
ROAMING=$(windows_folder APPDATA)
[[ -d $LOCAL && -d $ROAMING ]] || { echo "no user folders in the Wine prefix" >&2; exit 1; }
INSTDIR=$LOCAL/Programs/Snakkonet
DATA=$LOCAL/Snakkonet
SHORTCUT="$ROAMING/Microsoft/Windows/Start Menu/Programs/Snakkonet.lnk"
UNINSTALL_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Snakkonet'

install() {  # install EXE [ARGUMENT...]: also the uninstaller
  "$WINE" "$@" /S >/dev/null 2>&1
  "$WINESERVER" -w
}
registry() { "$WINE" reg query "$UNINSTALL_KEY" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z]* *//p"; }

install "$OLDER"
older_version=$(registry DisplayVersion)
check "the older build is installed (entry's version $older_version)" test -n "$older_version" -a "$older_version" != "$VERSION"
# What the program keeps: the nick and the local server's store.
mkdir -p "$DATA"
echo Anna >"$DATA/shared-nick.txt"
echo store >"$DATA/snakko.sqlite"

install "$INSTALLER"
check "the program is in %LOCALAPPDATA%\\Programs\\Snakkonet" test -f "$INSTDIR/snakkonet.exe"
check "the installed program is the built one" cmp -s "$INSTDIR/snakkonet.exe" "$BUILD/dist/Snakkonet/snakkonet.exe"
check "the Start-menu shortcut Snakkonet exists" test -f "$SHORTCUT"
check "the uninstall entry names Snakkonet" test "$(registry DisplayName)" = "Snakkonet"
check "the uninstall entry has version $VERSION after the upgrade" test "$(registry DisplayVersion)" = "$VERSION"
check "the uninstall entry has the publisher" test -n "$(registry Publisher)"
size=$(registry EstimatedSize)
check "the uninstall entry has a size ($size KiB)" test -n "$size" -a "$((size))" -gt 1000
check "the upgrade kept the data folder" grep -q -x Anna "$DATA/shared-nick.txt"
printed=$("$WINE" "$INSTDIR/snakkonet.exe" --version 2>/dev/null | tr -d '\r' || true)
"$WINESERVER" -w
check "the installed snakkonet.exe --version prints \"Snakkonet $VERSION\" (printed: \"$printed\")" \
  test "$printed" = "Snakkonet $VERSION"

# The uninstaller runs a copy of itself from the temp folder and returns at
# once; wineserver -w waits for that copy.
install "$INSTDIR/Afinstaller Snakkonet.exe"
check "the uninstall removed the program" test ! -e "$INSTDIR/snakkonet.exe" -a ! -e "$INSTDIR"
check "the uninstall removed the shortcut" test ! -e "$SHORTCUT"
check "the uninstall removed the entry" test -z "$(registry DisplayName)"
check "the uninstall kept the data folder" test -f "$DATA/shared-nick.txt" -a -f "$DATA/snakko.sqlite"

install "$INSTALLER"
install "$INSTDIR/Afinstaller Snakkonet.exe" /SLETDATA
check "the uninstall with /SLETDATA removed the program" test ! -e "$INSTDIR"
check "the uninstall with /SLETDATA removed the data folder" test ! -e "$DATA"
check "it left the rest of %LOCALAPPDATA%" test -d "$LOCAL/Programs"

if [[ $failures -gt 0 ]]; then
  echo "windows-install-test.sh: $failures checks failed" >&2
  exit 1
fi
echo "windows-install-test.sh: every check passed"
