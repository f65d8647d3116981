#!/usr/bin/env bash
# Builds the Debian package from the given build folder, unpacks it into a
# temporary root and runs the unpacked programs as an installation: they must
# create the user's folders below a temporary HOME and write nothing below the
# unpacked prefix.
#   package_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail

SRC="$1"
BUILD="$2"
TMP="$(mktemp -d "${TMPDIR:-/tmp}/ondrel-package-test.XXXXXX")"
trap 'rm -rf "$TMP"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# --- the package
if ! ONDREL_BUILD_DIR="$BUILD" bash "$SRC/scripts/package" "$TMP/dist" >"$TMP/package.log" 2>&1; then
  cat "$TMP/package.log" >&2
  echo "FAIL: scripts/package could not build the package" >&2
  exit 1
fi
debs=("$TMP"/dist/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "FAIL: expected one .deb in $TMP/dist, found: ${debs[*]}" >&2
  exit 1
fi
deb="${debs[0]}"
grep -q '^E: ' "$TMP/package.log" && fail "lintian reports errors: $(grep '^E: ' "$TMP/package.log")"

depends="$(dpkg-deb -f "$deb" Depends)"
for dep in libqt6core6 libqt6widgets6 libc6 avrdude; do
  [[ "$depends" == *"$dep"* ]] || fail "Depends lacks $dep: $depends"
done

ROOT="$TMP/root"
dpkg-deb -x "$deb" "$ROOT" || { echo "FAIL: dpkg-deb -x failed" >&2; exit 1; }
for f in usr/bin/OndrelSuite32 usr/bin/ondrel-cli usr/bin/ondrel-sim \
         usr/share/applications/org.ondrelsuite32.OndrelSuite32.desktop \
         usr/share/metainfo/org.ondrelsuite32.OndrelSuite32.metainfo.xml \
         usr/share/icons/hicolor/scalable/apps/org.ondrelsuite32.OndrelSuite32.svg \
         usr/share/icons/hicolor/48x48/apps/org.ondrelsuite32.OndrelSuite32.png \
         usr/share/icons/hicolor/256x256/apps/org.ondrelsuite32.OndrelSuite32.png \
         usr/lib/udev/rules.d/70-ondrelsuite32.rules \
         usr/share/bash-completion/completions/ondrel-cli \
         usr/share/man/man1/ondrel-cli.1.gz usr/share/man/man1/ondrel-sim.1.gz \
         usr/share/ondrelsuite32/Interfaces/AVRDude/AVRDudeProg.ini \
         usr/share/ondrelsuite32/docs/OndrelSuite32.html \
         usr/share/doc/ondrelsuite32/copyright usr/share/doc/ondrelsuite32/changelog.gz; do
  [ -e "$ROOT/$f" ] || fail "the package lacks $f"
done
# The interface firmware built from firmware/: every board of the page's list
# but the ATmega32U4 ones.
compgen -G "$ROOT/usr/share/ondrelsuite32/Interfaces/Arduino4w-if/4wArduino_Nano_16_*.hex" >/dev/null ||
  fail "the package lacks the 4-way firmware of the Nano"
n_onewire=$(find "$ROOT/usr/share/ondrelsuite32/Interfaces/Arduino1Wire" -name 'Arduino1Wire_*.hex' 2>/dev/null | wc -l)
[ "$n_onewire" -eq 21 ] || fail "the package holds $n_onewire 1-wire bridge files, not 21"
zcat "$ROOT/usr/share/man/man1/ondrel-cli.1.gz" 2>/dev/null | grep -q 'settings decode' ||
  fail "the manual page of ondrel-cli does not show its usage"
zcat "$ROOT/usr/share/man/man1/ondrel-cli.1.gz" 2>/dev/null | grep -q 'GNU GPL version 3 or later' ||
  fail "the manual page of ondrel-cli does not name the licence"
zcat "$ROOT/usr/share/man/man1/ondrel-cli.1.gz" 2>/dev/null | grep -q 'Exit codes' ||
  fail "the manual page of ondrel-cli does not list the exit codes"
# The completion offers the commands and the setting names of the installed tool.
completion_words="$(bash -c 'source "$1/usr/share/bash-completion/completions/ondrel-cli"
  COMP_WORDS=("$1/usr/bin/ondrel-cli" --port X set Eep_Pgm_Be); COMP_CWORD=4; _ondrel_cli
  printf "%s\n" "${COMPREPLY[@]}"' _ "$ROOT" 2>&1)"
grep -qx 'Eep_Pgm_Beep_Strength=' <<<"$completion_words" ||
  fail "the bash completion does not offer the setting names: $completion_words"

# --- copyright (machine-readable, GPL-3+ for every file) and changelog
copyright="$ROOT/usr/share/doc/ondrelsuite32/copyright"
head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not machine-readable: $(head -1 "$copyright")"
grep -A2 -x 'Files: \*' "$copyright" | grep -qx 'License: GPL-3+' ||
  fail "the copyright file does not give GPL-3+ for every file"
grep -q '/usr/share/common-licenses/GPL-3' "$copyright" ||
  fail "the copyright file does not point to /usr/share/common-licenses/GPL-3"
maintainer="$(dpkg-deb -f "$deb" Maintainer)"
changelog="$(zcat "$ROOT/usr/share/doc/ondrelsuite32/changelog.gz")"
[ "$(head -1 <<<"$changelog")" = "ondrelsuite32 ($(dpkg-deb -f "$deb" Version)) unstable; urgency=medium" ] ||
  fail "the changelog's first entry is not the package's version: $(head -1 <<<"$changelog")"
grep -q "^ -- $maintainer  " <<<"$changelog" ||
  fail "the changelog's trailer does not name the maintainer '$maintainer'"

desktop-file-validate "$ROOT/usr/share/applications/org.ondrelsuite32.OndrelSuite32.desktop" >"$TMP/desktop.log" 2>&1 ||
  fail "the desktop entry is not valid: $(cat "$TMP/desktop.log")"
appstreamcli validate --no-net "$ROOT/usr/share/metainfo/org.ondrelsuite32.OndrelSuite32.metainfo.xml" \
  >"$TMP/metainfo.log" 2>&1 || fail "the metainfo is not valid: $(cat "$TMP/metainfo.log")"

snapshot() { (cd "$ROOT" && find . -printf '%p %y %s %T@ %m\n' | sort); }
snapshot >"$TMP/prefix.before"

# Runs a command as a user whose HOME is $TMP/home with the XDG folders unset.
as_user() {
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME -u XDG_RUNTIME_DIR \
      -u XDG_CONFIG_DIRS -u XDG_DATA_DIRS HOME="$TMP/home" "$@"
}

check_user_folders() {
  local who="$1"
  for d in .config/OndrelSuite32 .local/share/OndrelSuite32 .local/share/OndrelSuite32/Music \
           .local/share/OndrelSuite32/Screenshots .local/share/OndrelSuite32/Settings/Backups \
           .local/share/OndrelSuite32/Ondrel_HexFiles/Ondrel32; do
    [ -d "$TMP/home/$d" ] || fail "$who did not create ~/$d"
  done
  snapshot >"$TMP/prefix.after"
  if ! diff -u "$TMP/prefix.before" "$TMP/prefix.after" >"$TMP/prefix.diff"; then
    fail "$who wrote below the unpacked prefix:"
    cat "$TMP/prefix.diff" >&2
  fi
}

# --- --version and --help of every executable
version="$(dpkg-deb -f "$deb" Version)"
for exe in OndrelSuite32 ondrel-cli ondrel-sim; do
  out="$(as_user "$ROOT/usr/bin/$exe" --version 2>&1)" || fail "$exe --version failed: $out"
  [ "$(head -1 <<<"$out")" = "$exe $version" ] || fail "$exe --version printed '$out', expected '$exe $version' first"
  grep -qx 'License GPLv3+: GNU GPL version 3 or later (GPL-3.0-or-later) <https://gnu.org/licenses/gpl.html>' \
    <<<"$out" || fail "$exe --version does not name the licence: $out"
  out="$(as_user "$ROOT/usr/bin/$exe" --help 2>&1)" || fail "$exe --help failed: $out"
  [[ "$out" == *"$exe"* ]] || fail "$exe --help does not name the program: $out"
done

# --- ondrel-cli: settings encode and decode
mkdir -p "$TMP/work"
cat >"$TMP/work/esc.ini" <<'INI'
[ESC0]
Eep_Name=Package Test
Eep_ESC_Layout=Test_Board
Eep_ESC_Mode=2
Eep_FW_Main_Revision=32
Eep_FW_Sub_Revision=45
Eep_Layout_Revision=42
Eep_Pgm_Direction=3
Eep_ESC_MCU=GD32F350x6
INI
rm -rf "$TMP/home"
if as_user "$ROOT/usr/bin/ondrel-cli" settings encode "$TMP/work/esc.ini" -o "$TMP/work/esc.bin" \
     >"$TMP/cli.log" 2>&1; then
  as_user "$ROOT/usr/bin/ondrel-cli" settings decode "$TMP/work/esc.bin" >"$TMP/decode.out" 2>>"$TMP/cli.log" ||
    fail "ondrel-cli settings decode failed: $(cat "$TMP/cli.log")"
  grep -q '^Eep_Name=Package Test$' "$TMP/decode.out" && grep -q '^Eep_Pgm_Direction=3$' "$TMP/decode.out" ||
    fail "ondrel-cli settings decode did not give back the name: $(cat "$TMP/decode.out")"
else
  fail "ondrel-cli settings encode failed: $(cat "$TMP/cli.log")"
fi
check_user_folders "ondrel-cli"

# --- the program, offscreen, started and ended
rm -rf "$TMP/home"
if ! as_user QT_QPA_PLATFORM=offscreen timeout 60 "$ROOT/usr/bin/OndrelSuite32" --quit-after-start \
     >"$TMP/gui.log" 2>&1; then
  fail "OndrelSuite32 --quit-after-start failed: $(cat "$TMP/gui.log")"
fi
check_user_folders "OndrelSuite32"
[ -f "$TMP/home/.config/OndrelSuite32/OndrelSuite32.cfg" ] ||
  fail "OndrelSuite32 did not save its settings in ~/.config/OndrelSuite32/OndrelSuite32.cfg"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package test passed: $deb"
