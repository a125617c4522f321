#!/usr/bin/env bash
# Cross-builds OpenSSL and libcurl as static libraries for 64-bit Windows (mingw-w64,
# posix threads) from Debian's source packages, into BUILD_DIR/deps (include/, lib/).
#
#   scripts/windows_deps.sh [BUILD_DIR]      (default: <repo>/build-windows)
#
# The versions follow the Linux build: the source versions of the installed libssl-dev and
# libcurl4-openssl-dev when apt can still fetch them, else the versions bookworm offers.
# BUILD_DIR/deps/versions.txt records them; a second run with the same Linux versions does
# nothing. Sources and build trees live in BUILD_DIR/deps-src; the prefix is built there and
# only moved into place once both libraries are built, so BUILD_DIR/deps is never half made.
#
# A finished prefix is also kept outside the clone, in ORVA_CACHE_DIR (default
# ~/.cache/orva-client), under a key made of the Linux versions, the cross compiler's version
# and this script's own text; a fresh clone copies it from there instead of building again.
set -Eeuo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(realpath -m "${1:-$repo/build-windows}")
deps=$build_dir/deps
work=$build_dir/deps-src
stage=$work/stage
host=x86_64-w64-mingw32
jobs=$(nproc)

current_step="start"
trap 'echo "windows_deps.sh: FAILED while: $current_step (see output above)" >&2' ERR
step() {
  current_step=$*
  printf '==> %s\n' "$*"
}

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

# The source version a Linux -dev package was built from, or "none" when it is not installed.
installed_source_version() {
  local v
  v=$(dpkg-query -W -f='${db:Status-Status} ${source:Version}' "$1" 2>/dev/null || true)
  case $v in
    "installed "?*) echo "${v#installed }" ;;
    *) echo none ;;
  esac
}

linux_openssl=$(installed_source_version libssl-dev)
linux_curl=$(installed_source_version libcurl4-openssl-dev)

libs_present() {
  [ -f "$deps/lib/libssl.a" ] && [ -f "$deps/lib/libcrypto.a" ] && [ -f "$deps/lib/libcurl.a" ] &&
    [ -f "$deps/include/openssl/ssl.h" ] && [ -f "$deps/include/curl/curl.h" ]
}
recorded() { sed -n "s/^$1=//p" "$deps/versions.txt" 2>/dev/null; }

# What was built last time depends only on the Linux versions, so those are the cache key.
if libs_present && [ "$(recorded linux-openssl)" = "$linux_openssl" ] &&
  [ "$(recorded linux-curl)" = "$linux_curl" ]; then
  echo "windows deps: up to date in $deps (openssl $(recorded openssl), curl $(recorded curl))"
  exit 0
fi

cache_root=${ORVA_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/orva-client}
cache_key=$(
  {
    echo "linux-openssl=$linux_openssl linux-curl=$linux_curl"
    "$host-gcc-posix" --version 2>/dev/null | head -n1
    cat "$0"
  } | sha256sum | cut -c1-16
)
cached=$cache_root/windows-deps/$cache_key

# Copies prefix $1 to $2 (made beside it, then moved), pointing its pkg-config and libtool
# files at the new place.
copy_prefix() {
  local from=$1 to=$2
  rm -rf "$to.new"
  mkdir -p "$(dirname "$to")"
  cp -a "$from" "$to.new"
  find "$to.new" \( -name '*.pc' -o -name '*.la' \) -exec sed -i "s|$from|$to|g" {} +
  rm -rf "$to.old"
  [ ! -e "$to" ] || mv "$to" "$to.old"
  mv "$to.new" "$to"
  rm -rf "$to.old"
}

if [ -f "$cached/versions.txt" ] && [ -f "$cached/lib/libcurl.a" ]; then
  copy_prefix "$cached" "$deps"
  echo "windows deps: copied from the cache $cached (openssl $(recorded openssl), curl $(recorded curl))"
  exit 0
fi

for tool in "$host-gcc-posix" "$host-ar" "$host-ranlib" apt-get dpkg-source make perl patch; do
  command -v "$tool" >/dev/null || { echo "windows_deps.sh: missing $tool (run scripts/setup.sh)" >&2; exit 1; }
done

step "checking apt's deb-src entries"
# grep reads all of apt-cache's output: -q would stop early and pipefail would see SIGPIPE.
if ! apt-cache showsrc openssl 2>/dev/null | grep '^Package: openssl' >/dev/null; then
  echo "    no deb-src entry: adding /etc/apt/sources.list.d/orva-deb-src.sources"
  "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/orva-deb-src.sources >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  "${sudo_cmd[@]}" apt-get update -qq
fi

mkdir -p "$work/downloads"

# The version of source package $1 that bookworm itself offers (read from apt's lists). Run in
# an empty directory: apt prints no URI for files already downloaded to the current one.
bookworm_version() {
  rm -rf "$work/print-uris" && mkdir -p "$work/print-uris"
  (cd "$work/print-uris" && apt-get source --print-uris "$1/bookworm" 2>/dev/null) |
    sed -n "s/^'[^']*' $1_\(.*\)\.dsc .*/\1/p"
}

# apt-get source into the download directory; its output goes to a log shown when it matters
# (running as root, apt also warns that _apt cannot write there, which is harmless).
download_source() {
  (cd "$work/downloads" && apt-get source --download-only "$1" >"$work/apt-get-source.log" 2>&1)
}

# Downloads source package $1 at the Linux build's version $2 when apt can still fetch it,
# else at bookworm's version; sets $fetched to the version downloaded.
fetch_source() {
  local src=$1 wanted=$2 fallback
  fetched=""
  if [ "$wanted" != none ] && apt-cache showsrc "$src" | grep -xF "Version: $wanted" >/dev/null &&
    download_source "$src=$wanted"; then
    fetched=$wanted
    echo "    $src $fetched (the Linux build's version)"
    return
  fi
  fallback=$(bookworm_version "$src")
  [ -n "$fallback" ] || { echo "windows_deps.sh: apt offers no $src source for bookworm" >&2; return 1; }
  download_source "$src=$fallback" || { cat "$work/apt-get-source.log"; return 1; }
  fetched=$fallback
  if [ "$wanted" = none ]; then
    echo "    $src $fetched (bookworm's version; no Linux -dev package installed)"
  else
    echo "    $src $fetched (bookworm's version; apt cannot fetch the Linux build's $wanted)"
  fi
}

# Unpacks source package $1 version $2 with Debian's patches applied into a fresh $work/$1.
unpack_source() {
  rm -rf "${work:?}/$1"
  # apt checked the files against the signed archive index; dpkg-source's own signature check
  # only warns without Debian's keyring, so its chatter goes to a log shown on failure.
  dpkg-source -x "$work/downloads/$1_$2.dsc" "$work/$1" >"$work/unpack-$1.log" 2>&1 ||
    { cat "$work/unpack-$1.log"; return 1; }
}

step "fetching Debian sources (apt-get source)"
fetch_source openssl "$linux_openssl"
openssl_version=$fetched
fetch_source curl "$linux_curl"
curl_version=$fetched

rm -rf "$stage"
mkdir -p "$stage"

step "building OpenSSL $openssl_version for $host (static libraries only)"
unpack_source openssl "$openssl_version"
(
  cd "$work/openssl"
  # Configure joins the prefix and CC: x86_64-w64-mingw32-gcc-posix, the posix-thread compiler
  # the program itself is built with. no-module links the legacy provider into libcrypto.
  CC=gcc-posix CXX=g++-posix ./Configure mingw64 no-shared no-module no-tests \
    --cross-compile-prefix="$host-" --prefix="$stage" --libdir=lib >configure.log 2>&1 ||
    { tail -n 30 configure.log; exit 1; }
  make -j"$jobs" build_libs >build.log 2>&1 || { tail -n 40 build.log; exit 1; }
  make install_dev >install.log 2>&1 || { tail -n 30 install.log; exit 1; }
)

step "building libcurl $curl_version for $host (static, HTTP/HTTPS with OpenSSL)"
unpack_source curl "$curl_version"
(
  cd "$work/curl"
  # Debian builds its OpenSSL flavour with the GnuTLS and NSS renaming patches taken back off.
  patch -R -p1 -s <debian/patches/99_nss.patch
  patch -R -p1 -s <debian/patches/90_gnutls.patch
  # The shipped configure is used as is (no autoreconf): Debian's configure.ac changes only
  # touch LDAP and GSS-API, both left out here. configure asks pkg-config for OpenSSL without
  # --static, so the Windows libraries static libcrypto needs are passed in LIBS.
  # --disable-pthreads: the threaded resolver uses Windows threads, not winpthreads.
  openssl_private_libs=$(sed -n 's/^Libs.private: *//p' "$stage/lib/pkgconfig/libcrypto.pc")
  ./configure --host="$host" --prefix="$stage" --disable-shared --enable-static \
    --disable-dependency-tracking --disable-manual --disable-pthreads \
    CC="$host-gcc-posix" AR="$host-ar" RANLIB="$host-ranlib" LIBS="$openssl_private_libs" \
    --with-openssl="$stage" --without-ca-bundle --without-ca-path \
    --without-zlib --without-brotli --without-zstd --without-nghttp2 --without-libidn2 \
    --without-libpsl --without-libssh2 --without-librtmp --without-libgsasl \
    --disable-ldap --disable-ldaps --disable-rtsp --disable-dict --disable-telnet \
    --disable-tftp --disable-pop3 --disable-imap --disable-smtp --disable-gopher \
    --disable-mqtt --disable-ftp --disable-file --disable-smb \
    >configure.log 2>&1 || { tail -n 30 configure.log; exit 1; }
  make -j"$jobs" -C lib >build.log 2>&1 || { tail -n 40 build.log; exit 1; }
  { make -C lib install && make -C include install &&
    install -m 644 libcurl.pc "$stage/lib/pkgconfig/"; } >install.log 2>&1 || { tail -n 30 install.log; exit 1; }
)

step "installing the prefix into $deps"
# The pkg-config and libtool files name the staging directory; point them at the final place.
find "$stage" \( -name '*.pc' -o -name '*.la' \) -exec sed -i "s|$stage|$deps|g" {} +
{
  echo "# Debian source packages this prefix was built from (scripts/windows_deps.sh)."
  echo "openssl=$openssl_version"
  echo "curl=$curl_version"
  echo "# Source versions of the Linux build's libssl-dev and libcurl4-openssl-dev."
  echo "linux-openssl=$linux_openssl"
  echo "linux-curl=$linux_curl"
} >"$stage/versions.txt"
rm -rf "$deps.old"
[ ! -e "$deps" ] || mv "$deps" "$deps.old"
mv "$stage" "$deps"
rm -rf "$deps.old"
copy_prefix "$deps" "$cached"
echo "windows deps: built openssl $openssl_version and curl $curl_version into $deps (kept in $cached)"
