# Cross-compiles vindrel for Linux on big-endian IBM Z with Debian's
# g++-s390x-linux-gnu; programs built for the target run under qemu-user.
#   cmake -B build-s390x -S . -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake -DVINDREL_BUILD_TESTS=OFF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Test programs, such as GoogleTest's listing of the tests after a build, run under qemu
# with the target's libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L /usr/s390x-linux-gnu)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE s390x)
