# Cross-compiles vindrel for 64-bit ARM Linux (such as a Raspberry Pi or a NAS) with Debian's
# g++-aarch64-linux-gnu; programs built for the target run under qemu-user.
#   cmake -B build-aarch64 -S . -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DVINDREL_BUILD_TESTS=OFF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Test programs, such as GoogleTest's listing of the tests after a build, run under qemu
# with the target's libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
