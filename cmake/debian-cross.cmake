# Cross-builds for Debian's other release architectures: Debian's cross compiler
# (g++-<triplet>) with its C and C++ runtime in /usr/<triplet>, the target's libraries of Debian
# (libtinfo, GoogleTest) unpacked below MORVIK_CROSS_SYSROOT, and every program of the build,
# the tests among them, run under qemu-user; i386 programs run natively instead, as the amd64
# kernel runs them itself.
#   cmake -S . -B build-cross-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/debian-cross.cmake \
#     -DMORVIK_CROSS_ARCH=arm64 -DMORVIK_CROSS_SYSROOT=build-cross-arm64/sysroot
# MORVIK_CROSS_ARCH is a Debian architecture name: arm64, armhf, s390x or i386. mk/cross.mk
# installs the tools, unpacks the libraries and runs the tests.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MORVIK_CROSS_ARCH MORVIK_CROSS_SYSROOT)

if(MORVIK_CROSS_ARCH STREQUAL "arm64")
  set(CMAKE_SYSTEM_PROCESSOR aarch64)
  set(morvik_triplet aarch64-linux-gnu)
  set(morvik_qemu qemu-aarch64-static)
  set(morvik_loader ld-linux-aarch64.so.1)
elseif(MORVIK_CROSS_ARCH STREQUAL "armhf")
  set(CMAKE_SYSTEM_PROCESSOR arm)
  set(morvik_triplet arm-linux-gnueabihf)
  set(morvik_qemu qemu-arm-static)
  set(morvik_loader ld-linux-armhf.so.3)
elseif(MORVIK_CROSS_ARCH STREQUAL "s390x")
  set(CMAKE_SYSTEM_PROCESSOR s390x)
  set(morvik_triplet s390x-linux-gnu)
  set(morvik_qemu qemu-s390x-static)
  set(morvik_loader ld64.so.1)
elseif(MORVIK_CROSS_ARCH STREQUAL "i386")
  set(CMAKE_SYSTEM_PROCESSOR i686)
  set(morvik_triplet i686-linux-gnu)
  set(morvik_loader ld-linux.so.2)
  # Debian's i386 baseline: no SSE2, so float and double arithmetic happens in the x87's
  # registers.
else()
  message(FATAL_ERROR "MORVIK_CROSS_ARCH must be arm64, armhf, s390x or i386, not "
    "'${MORVIK_CROSS_ARCH}'")
endif()
if(NOT MORVIK_CROSS_SYSROOT)
  message(FATAL_ERROR "MORVIK_CROSS_SYSROOT names the folder of the target's unpacked libraries")
endif()
get_filename_component(MORVIK_CROSS_SYSROOT "${MORVIK_CROSS_SYSROOT}" ABSOLUTE)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${morvik_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${morvik_triplet}-g++)
# Debian's library folder of the architecture (i686's is i386-linux-gnu).
execute_process(COMMAND dpkg-architecture -a${MORVIK_CROSS_ARCH} -qDEB_HOST_MULTIARCH
  OUTPUT_VARIABLE CMAKE_LIBRARY_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)

# Headers and libraries come from the target's trees only; programs (ninja, pkg-config) from
# the host.
set(CMAKE_FIND_ROOT_PATH ${MORVIK_CROSS_SYSROOT} /usr/${morvik_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR}
  "${MORVIK_CROSS_SYSROOT}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig:${MORVIK_CROSS_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${MORVIK_CROSS_SYSROOT}")
set(ENV{PKG_CONFIG_PATH} "")

# The programs find the unpacked libraries by their run path, which names the sysroot's
# folder, and the C and C++ runtime in the cross compiler's tree: each is started by that tree's
# dynamic loader with the tree as its library path, so that loader never meets another C
# library of the architecture (one installed as a multiarch package, of another version, in
# /lib/<triplet>, which the loader's own search would find first). qemu is given the tree as
# its root too; i386 programs need no qemu.
set(morvik_start /usr/${morvik_triplet}/lib/${morvik_loader}
  --library-path /usr/${morvik_triplet}/lib)
if(MORVIK_CROSS_ARCH STREQUAL "i386")
  set(CMAKE_CROSSCOMPILING_EMULATOR ${morvik_start})
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${morvik_qemu} -L /usr/${morvik_triplet} ${morvik_start})
endif()
