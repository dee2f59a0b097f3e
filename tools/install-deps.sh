#!/usr/bin/env bash
# Installs with apt-get whatever the build and the tests need and is missing.
# Idempotent: a second run finds everything and does nothing.
set -euo pipefail

packages=(cmake g++ make libgtest-dev googletest g++-mingw-w64-i686 binutils-mingw-w64-i686
          xvfb xauth imagemagick locales clang llvm libclang-rt-14-dev valgrind python3 gzip time
          zlib1g-dev bc g++-multilib libdeflate-tools osslsigncode openssl)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  need_update=1
fi
dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed' || missing+=(wine wine32:i386)

if [ ${#missing[@]} -gt 0 ] || [ -n "${need_update:-}" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  [ ${#missing[@]} -gt 0 ] && apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# German locale for Wine's message-box buttons, compiled into the build tree (Debian ships none).
locdir="${1:-build/locale}"
if [ ! -d "$locdir/de_DE.UTF-8" ]; then
  mkdir -p "$locdir"
  localedef -i de_DE -f UTF-8 "$locdir/de_DE.UTF-8" || true
fi
