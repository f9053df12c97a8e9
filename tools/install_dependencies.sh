#!/usr/bin/env bash
# Installs with apt-get what building vindrel needs, where it is missing: CMake, make and
# a C++ compiler. With --tests also what its tests need: GoogleTest, the encoders,
# decoders and the multiplexer that the real-stream checks and the recipes use, the
# recorder whose cutter cuts a cleaned recording, the tools that render and check the
# manual page and the Debian package, and those that set up access control lists and
# trace system calls for the target's tests.
set -euo pipefail

case "${1-}" in
"") tests=false ;;
--tests) tests=true ;;
*)
  echo "usage: $0 [--tests]" >&2
  exit 2
  ;;
esac

packages=()
need() { # command, package
  command -v "$1" >/dev/null 2>&1 || packages+=("$2")
}
need cmake cmake
need make make
need g++ g++
if $tests; then
  need ffmpeg ffmpeg
  need mpeg2dec mpeg2dec
  need mplex mjpegtools
  need vdr vdr
  need mandoc mandoc
  need groff groff-base
  need dpkg-shlibdeps dpkg-dev
  need lintian lintian
  need setfacl acl
  need strace strace
  [ -f /usr/include/gtest/gtest.h ] || packages+=(libgtest-dev)
fi

if ((${#packages[@]} == 0)); then
  exit 0
fi
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "installing: ${packages[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq "${packages[@]}" >/dev/null
