#!/usr/bin/env bash
# Creates the wine prefix the Windows tests run in, once: `bash tests/wine/wine_prefix.sh PREFIX`.
# Headless (no DISPLAY), without asking for Mono or Gecko. The user's shell folders (Desktop,
# Documents, Downloads, ...) are made real folders inside the prefix: wine links them to the
# Unix home folder, and a test's download would otherwise land in the home folder of whoever
# runs the tests.
set -euo pipefail
prefix=${1:?usage: wine_prefix.sh PREFIX}
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

if [ -f "$prefix/system.reg" ] && [ -f "$prefix/.orva-ready" ]; then exit 0; fi
mkdir -p "$prefix"
wineboot --init >/dev/null 2>&1
wineserver -w

profile="$prefix/drive_c/users/$(id -un)"
for folder in Desktop Documents Downloads Music Pictures Videos; do
  if [ -L "$profile/$folder" ]; then
    rm "$profile/$folder"
    mkdir "$profile/$folder"
  fi
done
touch "$prefix/.orva-ready"
