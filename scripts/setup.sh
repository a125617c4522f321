#!/usr/bin/env bash
# Installs everything the build, the program and the tests need on Debian 12.
# Idempotent: packages already present are skipped by apt; safe to run again.
set -euo pipefail
# One set-up at a time: CI's Windows build and its tests each start with one.
exec 9>"${TMPDIR:-/tmp}/orva-setup.lock"
flock 9

packages=(
  build-essential cmake ninja-build pkg-config git
  # A compiler cache outside the clone: a fresh clone reuses the objects an earlier build compiled.
  ccache
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
  libssl-dev libcurl4-openssl-dev libwebkit2gtk-4.1-dev
  # EGL's headers: the window module asks EGL whether a GPU is there.
  libegl-dev
  googletest libgtest-dev libgmock-dev
  xvfb xauth xdotool x11-utils imagemagick xclip wl-clipboard dbus-x11
  libx11-dev xdg-utils libglib2.0-bin
  chromium nginx-light wrk curl openssl procps
  fonts-inter fonts-jetbrains-mono fonts-noto-color-emoji
  # The demo host's encoders (libx264, libx265, MJPEG) and the decoders WebKitGTK's WebCodecs use.
  ffmpeg gstreamer1.0-libav gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  # Drives the real window in end-to-end tests.
  webkit2gtk-driver
  # A window manager that takes Alt+Tab, for the window's keyboard-capture tests.
  openbox
  # Speech for the demo host's microphone.
  espeak-ng
  # The fuzz targets: clang with libFuzzer and the sanitizer run-times.
  clang libclang-rt-14-dev
  # The Windows build (mingw-w64, posix threads), its source packages' tools, and wine to test it.
  mingw-w64 g++-mingw-w64-x86-64-posix dpkg-dev wine wine64
)

need_install=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need_install+=("$p")
done
# Node.js may come from elsewhere on a developer machine; only install Debian's when none is there.
command -v node >/dev/null 2>&1 || need_install+=(nodejs)
command -v npm >/dev/null 2>&1 || need_install+=(npm)

if ((${#need_install[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${need_install[@]}"
fi

# Node packages for the demo gateway and the page tests (versions pinned by package-lock.json).
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -f "$here/package.json" ]; then
  (cd "$here" && { [ -d node_modules ] && npm ls --depth=0 >/dev/null 2>&1 || npm ci --no-audit --no-fund --loglevel=error; })
fi
