#!/usr/bin/env bash
# Cross-builds vindrel for 64-bit ARM (aarch64, as on a Raspberry Pi or a NAS) and for
# big-endian s390x with Debian's cross compilers and tests both builds under qemu-user:
# the unit tests, the program tests (the native test program runs the cross-built
# vindrel) and the sample, which must be cleaned to the same bytes with the same report
# as by the native build. Builds and checks the Debian package for arm64 as the README
# does. GoogleTest for each target is built from the sources Debian ships in /usr/src.
# Installs the compilers, qemu-user and those sources with apt-get when they are
# missing. Run it from anywhere after the README's test command.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

architectures=(aarch64 s390x)
packages=()
for arch in "${architectures[@]}"; do
  command -v "$arch-linux-gnu-g++" >/dev/null || packages+=("g++-$arch-linux-gnu")
  command -v "qemu-$arch" >/dev/null || packages+=(qemu-user)
done
[ -f /usr/src/googletest/CMakeLists.txt ] || packages+=(googletest)
if ((${#packages[@]})); then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq $(printf '%s\n' "${packages[@]}" | sort -u) >/dev/null
fi
[ -x build/vindrel ] && [ -x build/tests/vindrel_program_tests ] ||
  { cmake -B build -S . -DVINDREL_BUILD_TESTS=ON && cmake --build build -j2 --target vindrel vindrel_program_tests; }

# Program tests that look at the process rather than at what vindrel does, which qemu-user
# cannot show as a native process does: the invocation name (the wrapper below takes it),
# an address space limit or a descriptor limit (qemu needs more room than the limit
# leaves), a real-time signal (qemu keeps those for itself), a run stopped at a system call
# by a tracer (it sees qemu's calls), the mount id of statx (qemu does not pass it on), and
# a signal sent while the run is stopped or waits in a system call: qemu may take it on a
# thread of its own, where the program never sees it (seen in whole runs of the suite
# under load, never when these tests run alone; they run natively and under wine).
left_out=command_line.without_arguments_prints_usage_with_the_invocation_name
left_out+=:failure_safety.lack_of_memory_is_an_error_at_any_limit
left_out+=:signals/interruption.*:signals/interruption_after_the_rename.*
left_out+=:pipeline_source.interruption_ends_the_wait_for_a_fifo_writer
left_out+=:table/refused_target.*/target_mounted_over_another_file
left_out+=:target_identity.fifo_swapped_*:target_identity.descriptor_limit_*:table/name_changed_during_the_run.*

# The report from its summary line on, without the duration, which differs from run to run.
report_of() {
  "$@" | tr '\r' '\n' | sed -n '/^Dateigroesse: /,$p' | sed -E 's/Dauer: [0-9.,]+ s/Dauer: - s/'
}
native_report=$(report_of build/vindrel -v samples/testcard-pal-cbr.m2v build/sample-native.m2v)

for arch in "${architectures[@]}"; do
  echo "== $arch"
  toolchain="$top/cmake/$arch-linux-gnu.cmake"
  qemu="qemu-$arch -L /usr/$arch-linux-gnu"
  gtest="$top/build-$arch-googletest"
  if [ ! -f "$gtest/installed/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S /usr/src/googletest -B "$gtest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest/installed" >/dev/null
    cmake --build "$gtest" -j2 >/dev/null
    cmake --install "$gtest" >/dev/null
  fi
  cmake -B "build-$arch" -S . -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVINDREL_BUILD_TESTS=ON \
    -DGTest_DIR="$gtest/installed/lib/cmake/GTest" >/dev/null
  cmake --build "build-$arch" -j2 --target vindrel vindrel_unit_tests >/dev/null
  $qemu "build-$arch/tests/vindrel_unit_tests" --gtest_brief=1

  # Stands in for vindrel in the program tests.
  wrapper="$top/build-$arch/vindrel_under_qemu.sh"
  printf '#!/bin/sh\nexec %s %s "$@"\n' "$qemu" "$top/build-$arch/vindrel" >"$wrapper"
  chmod +x "$wrapper"
  log="build-$arch/program_tests.log"
  VINDREL_PROGRAM="$wrapper" build/tests/vindrel_program_tests --gtest_filter="-$left_out" >"$log" 2>&1 ||
    { cat "$log"; echo "$arch: the program tests failed"; exit 1; }
  grep -E '^\[ +(PASSED|SKIPPED) +\] [0-9]+ tests' "$log" | sed 's/, listed below:/./'

  cross_report=$(report_of "$wrapper" -v samples/testcard-pal-cbr.m2v "build-$arch/sample.m2v")
  cmp build/sample-native.m2v "build-$arch/sample.m2v"
  [ "$cross_report" = "$native_report" ] ||
    { diff <(echo "$native_report") <(echo "$cross_report") || true; echo "$arch: the report differs"; exit 1; }
  echo "$arch: the sample is cleaned to the same bytes with the same report as natively"
done

echo "== the Debian package for arm64"
cmake -B build-package-arm64 -S . -DCMAKE_TOOLCHAIN_FILE="$top/cmake/aarch64-linux-gnu.cmake" \
  -DVINDREL_BUILD_TESTS=OFF >/dev/null
cmake --build build-package-arm64 -j2 >/dev/null
VINDREL_EMULATOR="qemu-aarch64 -L /usr/aarch64-linux-gnu" tests/package/check_deb.sh build-package-arm64 "$top"
