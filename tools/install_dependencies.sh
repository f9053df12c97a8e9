#!/usr/bin/env bash
# Installs with apt-get what building vindrel and running its tests need, where it is
# missing: CMake, a C++ compiler, GoogleTest, the encoders, decoders and the multiplexer
# that the real-stream checks use, the tools that check the manual page and the
# Debian package, and those that set up access control lists and trace system calls
# for the target's tests.
set -euo pipefail

packages=()
need() { # command, package
  command -v "$1" >/dev/null 2>&1 || packages+=("$2")
}
need cmake cmake
need g++ g++
need ffmpeg ffmpeg
need mpeg2dec mpeg2dec
need mplex mjpegtools
need mandoc mandoc
need dpkg-shlibdeps dpkg-dev
need lintian lintian
need setfacl acl
need strace strace
[ -f /usr/include/gtest/gtest.h ] || packages+=(libgtest-dev)

if ((${#packages[@]} == 0)); then
  exit 0
fi
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "installing: ${packages[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq "${packages[@]}" >/dev/null
